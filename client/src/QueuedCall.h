// Hands a call to a window's thread from any thread: `call(window)` runs later on the
// window's thread, and not at all when the window is gone by then.
#ifndef TAVIN_CLIENT_QUEUEDCALL_H
#define TAVIN_CLIENT_QUEUEDCALL_H

#include <QMetaObject>
#include <QPointer>

template <class Window, class Call> void PostToWindow(Window* window, Call call)
{
    QPointer<Window> guard(window);
    QMetaObject::invokeMethod(
        window,
        [guard, call] {
            if (guard)
                call(guard.data());
        },
        Qt::QueuedConnection);
}

#endif
