/*
 * Drives the tab control's tear-off drag, the event hooks, the grey icon and the theme wrapper
 * through their public calls. Mouse and user events go through QApplication::sendEvent, which
 * returns only once they are handled, so each expectation can follow its event directly. The tab
 * tests share a fixture that records what the control asks its owner and what it emits. The hook
 * tests count one event type at both the hook and the window, which shows who saw an event and
 * whether it got through.
 */
#include "CHookWnd.h"
#include "CTabCtrlEx.h"
#include "CTheme.h"
#include "Utils.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Built anew for each test, so the recorded calls start empty and tear-off starts out refused.
class TabCtrlEx : public ::testing::Test {
protected:
    void SetUp() override
    {
        tabs.addTab(QStringLiteral("First view"));
        tabs.addTab(QStringLiteral("Second view"));
        tabs.resize(400, 30);
        tabs.show();
        // The answer is read from `allow` at the time of the query, so a test may change it after
        // SetUp.
        tabs.SetTearOffQuery([this](int tab, const QPoint& screenPos) {
            queries.push_back(tab);
            lastQueryPos = screenPos;
            return allow;
        });
        QObject::connect(
            &tabs, &CTabCtrlEx::tearOff, [this](int tab, const QPoint&) { tornOff.push_back(tab); });
    }

    void Send(QEvent::Type type, const QPoint& pos, Qt::MouseButtons buttons)
    {
        // Qt gives a move no button of its own; the button held during the drag is passed in
        // `buttons` instead.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(
            type, QPointF(pos), QPointF(tabs.mapToGlobal(pos)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&tabs, &event);
    }
    void Press(const QPoint& pos) { Send(QEvent::MouseButtonPress, pos, Qt::LeftButton); }
    void Move(const QPoint& pos) { Send(QEvent::MouseMove, pos, Qt::LeftButton); }
    // The state after a release no longer holds the released button, hence NoButton here while
    // Send still names the left one as the cause.
    void Release(const QPoint& pos) { Send(QEvent::MouseButtonRelease, pos, Qt::NoButton); }

    QPoint LabelOf(int tab) const { return tabs.tabRect(tab).center(); }

    CTabCtrlEx tabs;
    bool allow = false;
    std::vector<int> queries;
    std::vector<int> tornOff;
    QPoint lastQueryPos;
};

TEST_F(TabCtrlEx, MoveOfFivePixelsIsAClickAndSixAsksTheOwner)
{
    const QPoint start = LabelOf(1);
    Press(start);
    Move(start + QPoint(3, 4)); // exactly 5 pixels away
    // Again 5 pixels from the press, although the pointer has travelled more than 9 in all: the
    // distance counts from the press point, not along the path.
    Move(start + QPoint(5, 0));
    EXPECT_TRUE(queries.empty());
    Move(start + QPoint(6, 0));
    ASSERT_EQ(queries, (std::vector<int> { 1 }));
    EXPECT_EQ(lastQueryPos, tabs.mapToGlobal(start + QPoint(6, 0)));
    Release(start);
}

TEST_F(TabCtrlEx, RefusedTearOffShowsTheNoEntryCursorUntilRelease)
{
    // Read before the press, since the refusal replaces the cursor and the release must bring this
    // one back.
    const Qt::CursorShape before = tabs.cursor().shape();
    const QPoint start = LabelOf(0);
    Press(start);
    Move(start + QPoint(10, 0));
    EXPECT_EQ(queries.size(), 1u);
    EXPECT_TRUE(tabs.IsDragStarted());
    EXPECT_EQ(tabs.cursor().shape(), Qt::ForbiddenCursor);
    Move(start + QPoint(40, 0));
    EXPECT_EQ(queries.size(), 1u) << "the owner is asked once per press";
    Release(start + QPoint(40, 0));
    EXPECT_EQ(tabs.cursor().shape(), before);
    EXPECT_FALSE(tabs.IsPressed());
    EXPECT_TRUE(tornOff.empty());
}

TEST_F(TabCtrlEx, GrantedTearOffEndsThePressAndTearsTheTabOff)
{
    allow = true;
    const QPoint start = LabelOf(1);
    Press(start);
    Move(start + QPoint(0, 20));
    EXPECT_EQ(tornOff, (std::vector<int> { 1 }));
    EXPECT_FALSE(tabs.IsPressed());
    // The grant has already ended the press, so this longer move must not ask the owner again.
    Move(start + QPoint(0, 40));
    EXPECT_EQ(queries.size(), 1u);
}

TEST_F(TabCtrlEx, PressOutsideTheTabsOrOnTheIconStartsNoDrag)
{
    // Level with the tabs, so only the horizontal position puts the point outside them.
    const QPoint outside(tabs.tabRect(1).right() + 20, tabs.tabRect(1).center().y());
    Press(outside);
    Move(outside + QPoint(30, 0));
    Release(outside);
    EXPECT_TRUE(queries.empty());

    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    tabs.setTabIcon(0, QIcon(pixmap));
    // Taken after the icon is set, because an icon can change the tab's width.
    const QRect rect = tabs.tabRect(0);
    // Three pixels inside the tab's left edge: within its rectangle, yet the 30 pixel move from
    // there must not ask the owner.
    const QPoint icon(rect.left() + 3, rect.center().y());
    Press(icon);
    Move(icon + QPoint(30, 0));
    Release(icon);
    EXPECT_TRUE(queries.empty());
}

// Counts the events of one type that reach it and optionally consumes them.
class CountingHook : public CHookWnd {
public:
    explicit CountingHook(bool consume = false)
        : consume_(consume)
    {
    }
    int seen = 0;

protected:
    // Only QEvent::User is counted, so events Qt sends by itself cannot disturb the numbers.
    // Returning true keeps the event from the window.
    bool WindowProc(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return false;
        ++seen;
        return consume_;
    }

private:
    bool consume_;
};

class Target : public QWidget {
public:
    int seen = 0;

protected:
    // Counts the events that get past the hooks, then leaves the normal handling to QWidget.
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            ++seen;
        return QWidget::event(e);
    }
};

void Poke(QWidget* widget)
{
    // May live on the stack: sendEvent delivers before it returns and does not take ownership.
    QEvent event(QEvent::User);
    QApplication::sendEvent(widget, &event);
}

TEST(HookWnd, TwoHooksRemovedInCreationOrderLeaveTheWindowWorking)
{
    Target window;
    CountingHook first;
    CountingHook second;
    first.HookWindow(&window);
    second.HookWindow(&window);
    Poke(&window);
    EXPECT_EQ(first.seen, 1);
    EXPECT_EQ(second.seen, 1);
    EXPECT_EQ(window.seen, 1);
    // The older hook goes first, while the newer one is still in place. Of the three pokes the
    // first hook sees one, the second sees two and the window sees all three.
    first.Unhook();
    Poke(&window);
    EXPECT_EQ(first.seen, 1);
    EXPECT_EQ(second.seen, 2);
    second.Unhook();
    Poke(&window);
    EXPECT_EQ(second.seen, 2);
    EXPECT_EQ(window.seen, 3);
}

TEST(HookWnd, HookSeesTheEventFirstAndMayConsumeIt)
{
    Target window;
    CountingHook hook(true);
    hook.HookWindow(&window);
    Poke(&window);
    EXPECT_EQ(hook.seen, 1);
    EXPECT_EQ(window.seen, 0);
}

TEST(HookWnd, WindowDestroyedBeforeItsHook)
{
    // Held by pointer so that it outlives the window and the test chooses when it is destroyed.
    auto hook = std::make_unique<CountingHook>();
    {
        Target window;
        hook->HookWindow(&window);
        EXPECT_TRUE(hook->IsHooked());
    }
    EXPECT_FALSE(hook->IsHooked());
    // Unhooking and then destroying the hook must both cope with a window that is already gone.
    hook->Unhook();
    hook.reset();
}

TEST(GreyIcon, EveryOpaquePixelBecomesTheLightGreyOfItsColour)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(qRgba(255, 0, 0, 255));
    // One fully transparent pixel and one dark one; the remaining 14 stay opaque red.
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    image.setPixel(1, 0, qRgba(10, 20, 30, 255));
    const QIcon grey = Utils::GreyIcon(QIcon(QPixmap::fromImage(image)));
    ASSERT_FALSE(grey.isNull());
    // Converted back to a fixed format, since a pixmap may store its pixels differently, so the
    // values compare exactly.
    const QImage out = grey.pixmap(4, 4).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(out.pixel(0, 0)), 0) << "the mask is kept";
    EXPECT_EQ(out.pixel(1, 0), qRgba(138, 138, 138, 255)); // (10 + 20 + 30 + 768) / 6
    EXPECT_EQ(out.pixel(2, 2), qRgba(170, 170, 170, 255)); // (255 + 768) / 6
    EXPECT_TRUE(Utils::GreyIcon(QIcon()).isNull());
}

TEST(Theme, OpensNoThemeSoCallersDrawPlainly)
{
    CTheme theme;
    QWidget window;
    EXPECT_FALSE(theme.Open(&window, QStringLiteral("BUTTON")));
    EXPECT_FALSE(theme.IsOpen());
    // A null painter will do, as the call returns false without using its arguments.
    EXPECT_FALSE(theme.DrawBackground(nullptr, 1, 1, QRect(), nullptr));
}

} // namespace
