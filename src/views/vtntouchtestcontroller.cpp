/*
 * Watches the window set on the controller and checks its OpenGL context, emitting alertOpenGl
 * when the context is null, invalid or older than 2.1. setWindow moves the openglContextCreated
 * connection from the old window to the new one. It also checks a context the window already has,
 * so a context made before the window was set is still checked.
 */
#include "vtntouchtestcontroller.h"

#include <QOpenGLContext>
#include <QQuickWindow>

VTNTouchTestController::VTNTouchTestController(QObject* parent)
    : QObject(parent)
{
}

void VTNTouchTestController::setWindow(QWindow* window)
{
    if (window == m_window)
        return;
    if (auto* old = qobject_cast<QQuickWindow*>(m_window))
        disconnect(old, &QQuickWindow::openglContextCreated, this, &VTNTouchTestController::checkOpenglContext);
    m_window = window;
    if (auto* quick = qobject_cast<QQuickWindow*>(window)) {
        // Queued: the context is made on the render thread.
        connect(quick, &QQuickWindow::openglContextCreated, this, &VTNTouchTestController::checkOpenglContext,
                Qt::QueuedConnection);
        if (QOpenGLContext* context = quick->openglContext())
            checkOpenglContext(context);
    }
    emit windowChanged();
}

// For example, (2,0) fails, (2,1) passes, (3,0) passes and (-1,-1) fails.
bool VTNTouchTestController::versionSufficient(int major, int minor)
{
    return major > 2 || (major == 2 && minor >= 1);
}

void VTNTouchTestController::checkOpenglContext(QOpenGLContext* context)
{
    // A null or invalid context raises the same alert as a version that is too old.
    if (!context || !context->isValid()) {
        emit alertOpenGl();
        return;
    }
    // The version the context really has, not the one asked for.
    const QSurfaceFormat format = context->format();
    if (!versionSufficient(format.majorVersion(), format.minorVersion()))
        emit alertOpenGl();
}
