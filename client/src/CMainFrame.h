// The client's top-level window: the log window and the menus whose commands need
// nothing else (Exit, About).
#ifndef TAVIN_CLIENT_CMAINFRAME_H
#define TAVIN_CLIENT_CMAINFRAME_H

#include <QMainWindow>

class QAction;
class kInfoLog;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    // The row limit of the log window, so that a long run cannot grow it without bound.
    static constexpr int kMaxLogRows = 10000;

    explicit CMainFrame(int advanced, QWidget* parent = nullptr);
    ~CMainFrame() override;

    int Advanced() const { return advanced_; }
    kInfoLog* InfoLog() const { return infoLog_; }
    QAction* AboutAction() const { return aboutAction_; }

signals:
    // ID_APP_ABOUT: the application shows the about box.
    void aboutRequested();

private:
    int advanced_;
    kInfoLog* infoLog_ = nullptr;
    QAction* aboutAction_ = nullptr;
};

#endif
