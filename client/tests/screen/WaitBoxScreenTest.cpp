// The main window's boxes as the screen shows them: read back from the X server's root window,
// not from the widget, so a box that draws itself but never reaches the screen (a window with an
// alpha channel that the server keeps off screen when no compositor runs, a box that never
// paints, a UI thread that does not come back to the event loop) fails here.
#include "CIoWaitDlg.h"
#include "CMainFrame.h"
#include "core/CoreTestSupport.h"
#include "frame/FrameTestSupport.h"
#include "link/LinkTestSupport.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <gtest/gtest.h>

using namespace core_test;
using namespace std::chrono_literals;

namespace {

// Where a child of `box` lies in an image of the box's own area.
QRect AreaIn(const QWidget* box, const QWidget* child)
{
    return QRect(child->mapTo(box, QPoint(0, 0)), child->size());
}

// Text drawn in `area` of `shot`: dark pixels (the glyphs) on a light ground.
bool ShowsTextIn(const QImage& shot, const QRect& area)
{
    int dark = 0, light = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const int grey = qGray(shot.pixel(x, y));
            dark += grey < 96 ? 1 : 0;
            light += grey > 192 ? 1 : 0;
        }
    }
    return dark >= 20 && light > area.width() * area.height() / 2;
}

// What the screen showed of the box, and whether it was the box as it draws itself.
struct ScreenRead {
    QImage shot;
    bool sameAsTheBox = false;
    bool textShown = false;
    bool cancelShown = false;
};

ScreenRead ReadTheBoxFromTheScreen(CIoWaitDlg* box)
{
    ScreenRead read;
    const QRect onScreen = box->geometry();
    // Window 0 is the root window: what the X server shows, whoever drew it.
    read.shot = QGuiApplication::primaryScreen()
                    ->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height())
                    .toImage()
                    .convertToFormat(QImage::Format_RGB32);
    const QImage drawn = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
    read.sameAsTheBox = read.shot == drawn;
    auto* text = box->findChild<QLabel*>();
    read.textShown = text && text->text() == QStringLiteral("Working...")
        && ShowsTextIn(read.shot, AreaIn(box, text) & read.shot.rect());
    read.cancelShown = box->CancelButton() && box->CancelButton()->text() == QStringLiteral("Cancel")
        && ShowsTextIn(read.shot, AreaIn(box, box->CancelButton()).adjusted(2, 2, -2, -2) & read.shot.rect());
    return read;
}

} // namespace

TEST(WaitBoxScreen, TheWorkingBoxOfAConnectToASilentServerShowsItsTextAndCancelOnTheScreen)
{
    TempDir dir;
    // A server that takes the connection and never answers its first request.
    fake::FakeServer server;
    server.On(kCmdListDevices, [](const fake::Request&) { return fake::Bytes(); });
    CApplication::Options options;
    options.pluginPath = TAVIN_TEST_PLUGIN_PATH;
    options.configPath = dir.File("Tavin.xml");
    options.control = LinkOptions(server);
    // Far beyond the test's bounds: only the Cancel below ends this connect in time.
    options.control.commandTimeout_us = 120'000'000;
    options.health = FakeHealthFactory(std::make_shared<FakeLinkState>());
    ScriptedChooser* chooser = nullptr;
    std::unique_ptr<CMainFrame> frame = MakeScriptedFrame(0, options, &chooser);
    // Away from the corner where the other window tests of a shared screen open theirs.
    frame->setGeometry(700, 560, 480, 360);
    frame->show();
    ASSERT_TRUE(WaitUntil([&] { return frame->windowHandle() && frame->windowHandle()->isExposed(); }, 30s));

    ScreenRead read;
    bool boxShown = false;
    chooser->connectAnswer = TypeAddress("127.0.0.1");
    chooser->execAnswer = [&](QDialog* dialog) {
        auto* box = qobject_cast<CIoWaitDlg*>(dialog);
        EXPECT_NE(box, nullptr);
        // Read the screen until it shows the box (a window test beside this one may cover it
        // for a while), then cancel; a box that never reaches the screen fails at the bound.
        auto* poll = new QTimer(dialog);
        const auto until = std::chrono::steady_clock::now() + 30s;
        QObject::connect(poll, &QTimer::timeout, dialog, [&, box, poll, until] {
            if (!box || !box->isVisible() || !box->windowHandle() || !box->windowHandle()->isExposed()) {
                if (std::chrono::steady_clock::now() < until)
                    return;
            } else {
                boxShown = true;
                read = ReadTheBoxFromTheScreen(box);
                if (!(read.sameAsTheBox && read.textShown && read.cancelShown)
                    && std::chrono::steady_clock::now() < until)
                    return;
            }
            poll->stop();
            if (box && box->CancelButton())
                box->CancelButton()->click();
        });
        poll->start(50);
        return dialog->exec();
    };
    const TickedRun run
        = RunWhileTicking(frame.get(), [&] { frame->Action(CMainFrame::kCmdConnect)->trigger(); });
    ASSERT_TRUE(run.done);

    EXPECT_EQ(server.Count(kCmdListDevices), 1u) << "the connect waited on the server";
    EXPECT_TRUE(boxShown) << "the box was shown while the connect waited";
    EXPECT_TRUE(read.textShown) << "\"Working...\" on the screen";
    EXPECT_TRUE(read.cancelShown) << "\"Cancel\" on the screen";
    EXPECT_TRUE(read.sameAsTheBox) << "the screen shows the box as it draws itself";
    EXPECT_LT(run.duration, 30s + 15s) << "the Cancel ended the connect";
    EXPECT_FALSE(frame->Application()->IsConnected());
}
