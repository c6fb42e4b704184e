/*
 * Puts close and key events into Qt's window-system queue, so that a test reaches a window the way
 * real input does. Where the QPA header is not there to include, the queueing functions do nothing
 * and return false, which haveWindowSystemEvents tells beforehand.
 */
#include "testutil_windowsystem.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#if __has_include(<qpa/qwindowsysteminterface.h>)
#include <qpa/qwindowsysteminterface.h>
#define HAVE_WINDOW_SYSTEM_EVENTS 1
#endif

bool queueWindowSystemClose(QWidget* window)
{
#ifdef HAVE_WINDOW_SYSTEM_EVENTS
    // A widget has no window handle until its native window is made, so one not yet shown is
    // usually refused here.
    if (!window || !window->windowHandle())
        return false;
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(window->windowHandle());
    return true;
#else
    Q_UNUSED(window);
    return false;
#endif
}

bool queueWindowSystemKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
#ifdef HAVE_WINDOW_SYSTEM_EVENTS
    if (!window || !window->windowHandle())
        return false;
    QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::AsynchronousDelivery>(window->windowHandle(),
                                                                                              Qt::ActiveWindowFocusReason);
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(window->windowHandle(), type,
                                                                                           key, modifiers);
    return true;
#else
    Q_UNUSED(window);
    Q_UNUSED(key);
    Q_UNUSED(modifiers);
    return false;
#endif
}

bool haveWindowSystemEvents()
{
#ifdef HAVE_WINDOW_SYSTEM_EVENTS
    return true;
#else
    return false;
#endif
}

bool closeWhileBoxStands(QWidget* window, QMessageBox* box, int times)
{
    // The box may be deleted while events are handled; the guard then turns null, where the bare
    // pointer would dangle.
    const QPointer<QMessageBox> guard = box;
    for (int i = 0; i < times; ++i)
        if (!queueWindowSystemClose(window))
            return false;
    // The closes are taken from the queue, then what they asked for runs.
    for (int i = 0; i < 4 && guard && guard->isVisible(); ++i)
        QCoreApplication::processEvents();
    // A box deleted and a box merely hidden both count as gone; one still visible after the four
    // turns gives false.
    return !guard || !guard->isVisible();
}
