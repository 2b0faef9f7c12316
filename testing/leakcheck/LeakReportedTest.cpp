// The leak check still sees this project's code in a window test binary: each case leaks a
// string made by the platform library after the application and a widget were set up, and
// CTest passes it only when LeakSanitizer reports that leak with the allocating function named.
// A change that silences leak checks for window tests (an option, a suppression, a platform
// that loads the GL driver and hides the stack) makes it fail. A menu or toolbar command runs
// under QAction, which lives in QtGui, so a suppression naming that library would hide every
// leak of a command's slot: the second case leaks there.
#include <QAction>
#include <QApplication>
#include <QWidget>
#include <corra/corra.h>
#include <gtest/gtest.h>

namespace {

kString g_kept = kNULL; // reachable, so not reported

} // namespace

TEST(LeakCheck, LeakOfProjectCodeIsReportedInWindowTest)
{
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    QWidget window;
    window.resize(64, 48);
    window.show();
    ASSERT_GT(kString_Construct(&g_kept, "kept until exit"), 0);
    kString leaked = kNULL;
    ASSERT_GT(kString_Construct(&leaked, "leaked on purpose"), 0);
    leaked = kNULL; // the only reference is gone
}

TEST(LeakCheck, LeakInAnActionsSlotIsReported)
{
    QWidget window;
    window.resize(64, 48);
    window.show();
    QAction action(QStringLiteral("Leak"), &window);
    bool ran = false;
    QObject::connect(&action, &QAction::triggered, &window, [&ran] {
        kString leaked = kNULL;
        ASSERT_GT(kString_Construct(&leaked, "leaked on purpose by a command"), 0);
        ran = true;
    });
    action.trigger();
    EXPECT_TRUE(ran);
}
