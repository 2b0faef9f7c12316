// The client's application object: start-up and exit in a fixed order around the
// main window. The platform is initialised before anything of it is used and
// terminated after the main window (and everything it owns) is gone; the debug log
// is open for the whole of that span.
#ifndef TAVIN_CLIENT_CTAVINAPP_H
#define TAVIN_CLIENT_CTAVINAPP_H

#include "CAboutDlg.h"
#include "CCmdParser.h"

#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

class CMainFrame;

class CTavinApp : public QObject {
    Q_OBJECT
public:
    CTavinApp();
    ~CTavinApp() override;

    // Platform, debug log, command line, main window (shown). False when the main
    // window cannot be created.
    bool InitInstance(const QStringList& arguments);
    // Main window, platform, debug log, in that order. Safe to call more than once.
    int ExitInstance();

    CMainFrame* MainWindow() const { return mainWindow_.get(); }
    const CCmdParser& CommandLine() const { return cmdInfo_; }

public slots:
    // ID_APP_ABOUT: the about box, modal, with the processing application of the main
    // window's engine when one is loaded.
    void OnAppAbout();

protected:
    // The steps of start-up and exit, in the order InitInstance and ExitInstance take them.
    virtual void InitializePlatform();
    virtual void OpenLog();
    virtual void ParseCommandLine(const QStringList& arguments);
    virtual std::unique_ptr<CMainFrame> CreateMainFrame(int advanced);
    virtual void DestroyMainFrame();
    virtual void TerminatePlatform();
    virtual void CloseLog();

private:
    CCmdParser cmdInfo_;
    std::unique_ptr<CMainFrame> mainWindow_;
    bool initialized_ = false;
};

#endif
