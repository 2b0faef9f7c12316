// A chooser whose answers the test scripts: files from a queue, modal dialogs through a
// handler (the dialog's own modal loop when unset), message boxes recorded.
#ifndef TAVIN_TESTS_FRAMETESTSUPPORT_H
#define TAVIN_TESTS_FRAMETESTSUPPORT_H

#include "CConnectSingleDlg.h"
#include "CMainFrame.h"
#include "DialogChooser.h"

#include <QDialog>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ScriptedChooser : public CDialogChooser {
public:
    QString ChooseFile(QWidget*, const FileRequest& request) override
    {
        requests.push_back(request);
        if (files.empty())
            return QString();
        QString file = files.front();
        files.pop_front();
        return file;
    }
    int Exec(QDialog* dialog) override
    {
        if (auto* connect = qobject_cast<CConnectSingleDlg*>(dialog)) {
            if (!connectAnswer)
                return QDialog::Rejected;
            return connectAnswer(connect);
        }
        if (execAnswer)
            return execAnswer(dialog);
        return dialog->exec();
    }
    void Message(QWidget*, const QString& text, const QString&) override { messages.push_back(text); }

    std::deque<QString> files;
    std::vector<FileRequest> requests;
    std::vector<QString> messages;
    // Answers the connect dialog; unset: Cancel.
    std::function<int(CConnectSingleDlg*)> connectAnswer;
    // Answers every other modal dialog; unset: the dialog's own modal loop.
    std::function<int(QDialog*)> execAnswer;
};

// Types `address` into the connect dialog and presses OK.
inline std::function<int(CConnectSingleDlg*)> TypeAddress(const std::string& address)
{
    return [address](CConnectSingleDlg* dialog) {
        dialog->AddressEdit()->setText(QString::fromStdString(address));
        dialog->accept();
        return int(QDialog::Accepted);
    };
}

// How a step run from the event loop went: the longest time between two ticks of a 20 ms timer
// of the UI thread (how long the window went unserved) and how long the step itself took.
struct TickedRun {
    std::chrono::steady_clock::duration longestFreeze {};
    std::chrono::steady_clock::duration duration {};
    bool done = false;
};

// Runs `step` from the event loop, on `context`'s thread, while the timer ticks, and returns a
// few ticks after it ended.
inline TickedRun RunWhileTicking(QObject* context, const std::function<void()>& step)
{
    using Clock = std::chrono::steady_clock;
    QEventLoop loop;
    QTimer ticker;
    ticker.setInterval(20);
    Clock::time_point last = Clock::now();
    TickedRun run;
    int ticksAfter = 0;
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        const Clock::time_point now = Clock::now();
        run.longestFreeze = std::max(run.longestFreeze, now - last);
        last = now;
        if (run.done && ++ticksAfter >= 3)
            loop.quit();
    });
    QTimer::singleShot(0, context, [&] {
        const Clock::time_point start = Clock::now();
        step();
        run.duration = Clock::now() - start;
        run.done = true;
    });
    ticker.start();
    loop.exec();
    return run;
}

// A main frame whose dialogs a new `Chooser` answers; `*chooser` is set to it, the frame owns it.
template <class Chooser = ScriptedChooser>
std::unique_ptr<CMainFrame> MakeScriptedFrame(int advanced, CApplication::Options options, Chooser** chooser)
{
    auto frame = std::make_unique<CMainFrame>(advanced, std::move(options));
    auto owned = std::make_unique<Chooser>();
    *chooser = owned.get();
    frame->SetChooser(std::move(owned));
    return frame;
}

#endif
