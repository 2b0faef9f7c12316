#include "CMorletApp.h"

#include <QApplication>
#include <csignal>

int main(int argc, char** argv)
{
    // A client that goes away must give a failed write, never end the simulator.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Morlet"));
    CMorletApp morlet;
    return morlet.InitInstance();
}
