/*
 * Turns Qt events on display windows and their parents into messages for the registered displays.
 * One shared watcher object is created by the first registration, filters the events, and is
 * deleted when its list becomes empty. The functions share it through a plain pointer without
 * locking, so they belong on the UI thread. Messages are posted rather than sent, so their
 * handlers run later from the event loop and can't change the list while it is being walked.
 */
#include "DisplayHook.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <vector>
#include <vexal/kDisplay.h>
#include <vexal/kVisualizerMessages.h>

namespace {

// These are the Windows numbers of WM_MOVE and WM_SHOWWINDOW, passed on as the message's
// parameter.
constexpr int kWM_MOVE = 0x0003;
constexpr int kWM_SHOWWINDOW = 0x0018;

class DisplayWatcher : public QObject {
public:
    DisplayWatcher()
    {
        // Activation is followed just when a GUI application object exists at this point;
        // otherwise the cast gives null and nothing is connected.
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
                for (kDisplay* display : displays)
                    QCoreApplication::postEvent(display,
                        new vexal::kMessageEvent(
                            kDisplay::WM_APP_ACTIVE, state == Qt::ApplicationActive ? 1 : 0));
            });
    }

    void Watch(kDisplay* display)
    {
        // The walk starts at the display itself. Qt keeps a single installation per filter and
        // object, so repeating it over a partly watched chain doesn't duplicate events.
        for (QWidget* w = display; w; w = w->parentWidget())
            w->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        int message = 0;
        switch (event->type()) {
        case QEvent::Move:
            message = kWM_MOVE;
            break;
        case QEvent::Show:
        case QEvent::Hide:
            message = kWM_SHOWWINDOW;
            break;
        case QEvent::ParentChange:
            // A new parent brings ancestors that have no filter yet, so the chain is walked again;
            // no message is posted for this event.
            for (kDisplay* display : displays)
                if (isSelfOrAncestor(watched, display))
                    Watch(display);
            return false;
        default:
            return false;
        }
        // Former ancestors keep the filter, but this check drops their events because they no
        // longer lead to a display.
        for (kDisplay* display : displays)
            if (isSelfOrAncestor(watched, display))
                QCoreApplication::postEvent(
                    display, new vexal::kMessageEvent(kDisplay::WM_DISPLAY_STATE, message));
        return false;
    }

    // Plain pointers that are not owned: a display must be unregistered before it is destroyed.
    std::vector<kDisplay*> displays;

private:
    static bool isSelfOrAncestor(QObject* watched, kDisplay* display)
    {
        for (QWidget* w = display; w; w = w->parentWidget())
            if (w == watched)
                return true;
        return false;
    }
};

// Owned by the UI thread that registered the first display.
DisplayWatcher* watcher = nullptr;

} // namespace

void kDisplay_RegisterWindow(kDisplay* display)
{
    if (!display)
        return;
    if (!watcher)
        watcher = new DisplayWatcher();
    watcher->displays.push_back(display);
    watcher->Watch(display);
}

void kDisplay_UnregisterWindow(kDisplay* display)
{
    if (!watcher)
        return;
    auto& list = watcher->displays;
    list.erase(std::remove(list.begin(), list.end(), display), list.end());
    if (list.empty()) {
        delete watcher; // its event filters go with it
        watcher = nullptr;
    }
}

void kDisplay_WatchAncestors(kDisplay* display)
{
    if (watcher
        && std::find(watcher->displays.begin(), watcher->displays.end(), display) != watcher->displays.end())
        watcher->Watch(display);
}

bool kDisplay_HookInstalled()
{
    return watcher != nullptr;
}

int kDisplay_RegisteredCount()
{
    return watcher ? static_cast<int>(watcher->displays.size()) : 0;
}
