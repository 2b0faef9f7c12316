#include "CTavinApp.h"
#include "HeapReuse.h"

#include <QApplication>
#include <csignal>

int main(int argc, char** argv)
{
    // A server that goes away must give a failed write, never end the program.
    std::signal(SIGPIPE, SIG_IGN);
    KeepFreedHeapForReuse();
    // OpenGL views keep their lists and textures when a view moves to another window.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavin"));

    CTavinApp tavin;
    if (!tavin.InitInstance(QApplication::arguments())) {
        tavin.ExitInstance();
        return 1;
    }
    const int result = QApplication::exec();
    tavin.ExitInstance();
    return result;
}
