/*
 * Starts the platform, runs the main dialog modally and shuts the platform down after it. A
 * termination signal travels as one byte through a pipe to a socket notifier, whose slot calls the
 * dialog's OnExit on the UI thread. InitInstance keeps that route open just for the duration of
 * exec, and gives 1 when the dialog cannot be built, otherwise 0.
 */
#include "CMorletApp.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <corra/object.h>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = { -1, -1 };

// A handler may call just async-signal-safe functions, which write is and Qt's are not. If the
// pipe is full the write fails at once, which loses nothing: unread bytes already wake the
// notifier.
void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(g_signalPipe[1], &byte, 1);
}

// Turns termination signals into the dialog's "&Exit" on the UI thread, so a stopped simulator
// still closes its servers and saves its settings.
class TerminationSignals {
public:
    explicit TerminationSignals(CMorletDlg* dialog)
    {
        if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        notifier_ = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read);
        QPointer<CMorletDlg> target(dialog);
        QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [target] {
            char drained[16];
            // Emptied completely, or the notifier would fire again; several signals so become one
            // exit.
            while (::read(g_signalPipe[0], drained, sizeof(drained)) > 0) { }
            if (target)
                target->OnExit();
        });
        struct sigaction action { };
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signal : { SIGTERM, SIGINT, SIGHUP })
            ::sigaction(signal, &action, nullptr);
    }
    ~TerminationSignals()
    {
        // Default handling returns before the pipe closes, so a later signal does not write to a
        // closed descriptor.
        for (int signal : { SIGTERM, SIGINT, SIGHUP })
            std::signal(signal, SIG_DFL);
        delete notifier_;
        for (int& fd : g_signalPipe) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }

private:
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace

int CMorletApp::InitInstance(CMorletDlg::Options options)
{
    Corra_Initialize();
    CMorletDlg* dialog = nullptr;
    try {
        dialog = new CMorletDlg(std::move(options));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Morlet could not start - %s\n", e.what());
        QMessageBox::critical(nullptr, QStringLiteral("Sorvane Server Simulator"),
            QStringLiteral("The simulator could not start.\n%1").arg(QString::fromLocal8Bit(e.what())));
        Corra_Terminate();
        return 1;
    }
    {
        TerminationSignals termination(dialog);
        dialog->exec();
    }
    Corra_Terminate();
    delete dialog;
    return 0;
}
