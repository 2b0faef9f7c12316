// The leak check sees this project's code in a gl test binary, where the GL driver is loaded:
// a widget's paintGL leaks a string made by the platform library while it draws, and CTest passes
// the case only when LeakSanitizer reports that leak with the allocating function named. A
// change that silences leak checks for gl tests (an option, a suppression naming the driver's
// callers, a driver unloaded before the check so that stacks end in unmapped memory) makes it
// fail.
#include <QApplication>
#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <corra/corra.h>
#include <gtest/gtest.h>

namespace {

class LeakingGlWidget : public QOpenGLWidget {
public:
    int paints = 0;

protected:
    void paintGL() override
    {
        QOpenGLFunctions* gl = context()->functions();
        gl->glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        kString leaked = kNULL;
        if (kString_Construct(&leaked, "leaked on purpose while drawing") > 0)
            ++paints;
    }
};

} // namespace

TEST(LeakCheckGl, LeakInPaintGlIsReported)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    LeakingGlWidget widget;
    widget.resize(64, 48);
    widget.show();
    QElapsedTimer waited;
    waited.start();
    while (widget.paints == 0 && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_GT(widget.paints, 0) << "the widget was never painted";
    ASSERT_TRUE(widget.context() && widget.context()->isValid());
}
