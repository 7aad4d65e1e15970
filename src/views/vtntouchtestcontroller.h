#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

class QOpenGLContext;

// Checks the touch test window's OpenGL context when the window makes it.
// The painting of the test needs none (it works on the software renderer
// too); `alertOpenGl` tells of a context too old for the rest of the scene.
class VTNTouchTestController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)

public:
    explicit VTNTouchTestController(QObject* parent = nullptr);

    QWindow* window() const { return m_window; }
    void setWindow(QWindow* window);

    // OpenGL 2.1 or newer passes; a version given as (major, minor) for
    // tests, -1 for an invalid context.
    static bool versionSufficient(int major, int minor);

public slots:
    void checkOpenglContext(QOpenGLContext* context);

signals:
    void windowChanged();
    void alertOpenGl();

private:
    QPointer<QWindow> m_window;
};
