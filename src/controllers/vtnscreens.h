#pragma once

#include <QObject>
#include <QRect>

// The screens a calibration can be made on: how many, where each lies on
// the desktop and how far it is turned from its native orientation. The
// window asks the desktop (QScreen); tests give screens of their own.
class VTNScreens : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual int count() const = 0;
    // An empty rectangle for an index that is not a screen.
    virtual QRect geometry(int index) const = 0;
    // Quarter turns (0..3) between the screen's native and current
    // orientation; 0 for an index that is not a screen.
    virtual int orientation(int index) const = 0;
    // The screen that holds a desktop point, -1 when none does.
    int screenAt(const QPoint& point) const;

    // The desktop's screens (QGuiApplication); follows screens added and
    // removed. Owned by the application object.
    static VTNScreens* desktop();

signals:
    // A screen was added or removed.
    void countChanged();
};
