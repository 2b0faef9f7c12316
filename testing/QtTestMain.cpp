#include <QApplication>
#include <QSurfaceFormat>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

void filterQtMessages(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // Offscreen dialogs report this on every show; it says nothing about the code under test.
    if (text.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(text));
    if (type == QtFatalMsg)
        std::abort();
}

void ensurePrivateRuntimeDir()
{
    if (std::getenv("XDG_RUNTIME_DIR"))
        return;
    char pattern[] = "/tmp/tavin-xdg-XXXXXX";
    if (char* dir = mkdtemp(pattern))
        setenv("XDG_RUNTIME_DIR", dir, 1);
}

} // namespace

int main(int argc, char** argv)
{
    // As in the programs: a peer that closes (the X server's connection too, which Qt opens
    // under Xvfb even on the offscreen platform) gives a write error, not the end of the run.
    std::signal(SIGPIPE, SIG_IGN);
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    if (!std::getenv("QT_QPA_PLATFORM")) {
        // As ctest runs them: off screen, and without GLX, which would load the GL driver.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("QT_QPA_OFFSCREEN_NO_GLX", "1", 0);
    }
    ensurePrivateRuntimeDir();
    qInstallMessageHandler(filterQtMessages);

    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    QSurfaceFormat::setDefaultFormat(format);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
