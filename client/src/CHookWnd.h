// Sees the events of a window that belongs to somebody else (a plug-in's page) before
// that window does. Any number of hooks may watch one window and be removed in any
// order; a hook whose window is destroyed first simply finds no window later.
#ifndef TAVIN_CLIENT_CHOOKWND_H
#define TAVIN_CLIENT_CHOOKWND_H

#include <QObject>
#include <QPointer>
#include <QWidget>

class CHookWnd : public QObject {
    Q_OBJECT
public:
    CHookWnd() = default;
    ~CHookWnd() override { Unhook(); }

    void HookWindow(QWidget* window);
    void Unhook();
    bool IsHooked() const { return !window_.isNull(); }
    QWidget* Window() const { return window_; }

protected:
    // Called for every event of the hooked window; true consumes it, false passes it on
    // to the next hook and finally to the window itself.
    virtual bool WindowProc(QEvent* event);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
};

#endif
