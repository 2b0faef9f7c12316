/*
 * Attaches itself as a Qt event filter to one window at a time and routes that window's events
 * into the overridable WindowProc.
 */
#include "CHookWnd.h"

void CHookWnd::HookWindow(QWidget* window)
{
    Unhook();
    window_ = window;
    if (window)
        window->installEventFilter(this);
}

void CHookWnd::Unhook()
{
    if (window_)
        window_->removeEventFilter(this);
    window_.clear();
}

bool CHookWnd::WindowProc(QEvent*)
{
    return false;
}

bool CHookWnd::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_)
        return false;
    return WindowProc(event);
}
