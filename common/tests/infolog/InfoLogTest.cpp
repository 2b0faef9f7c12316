/*
 * Drives a live log window through the static logging functions and checks the rows that come out.
 * Logging only queues a line, so the tests run the event loop through WaitFor until the list
 * reaches the expected state, and then read image, date and text from it. The fixture gives each
 * of its tests a fresh window with fading off; the tests of fading shorten the delay and switch it
 * on. The InfoLogInstance tests make their own windows, because they check how the single instance
 * is set and cleared.
 */
#include "LogMessages.h"
#include "kInfoLog.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

// Polls the condition between short runs of the event loop, on the window's own thread, so queued
// lines and fade timers get their turn. The condition is tested before the time, so one that
// already holds returns true without handling an event.
bool WaitFor(const std::function<bool()>& condition, int timeout_ms = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Declared apart from its body because GCC does not accept a format attribute on a function
// definition.
void LevelLine(int level, const char* format, ...) kPRINTF_FORMAT(2, 3);
void LevelLine(int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogLevelMessage(level, format, args);
    va_end(args);
}

class InfoLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        log = std::make_unique<kInfoLog>();
        log->resize(600, 300);
        log->show();
        // The flag belongs to the instance and starts as true, so it can be cleared only once the
        // window exists.
        kInfoLog::EnableItemFading(false);
    }
    // Leaves no instance behind, which the InfoLogInstance tests assert when they start.
    void TearDown() override { log.reset(); }

    // Counts the rows already added; lines still in the queue are not included.
    int Rows() const { return log->List()->topLevelItemCount(); }
    QTreeWidgetItem* Row(int i) const { return log->List()->topLevelItem(i); }
    int Image(int i) const { return Row(i)->data(0, kInfoLog::kImageRole).toInt(); }
    QString Text(int i) const { return Row(i)->text(2); }

    std::unique_ptr<kInfoLog> log;
};

TEST_F(InfoLogTest, FourLevelsShowTheirImagesDateAndText)
{
    kInfoLog::LogError("e");
    kInfoLog::LogInfoF("i %d", 1);
    kInfoLog::LogSuccess("s");
    kInfoLog::LogAlert("a");
    ASSERT_TRUE(WaitFor([&] { return Rows() == 4; }));
    const int images[]
        = { kInfoLog::kLevelError, kInfoLog::kLevelInfo, kInfoLog::kLevelSuccess, kInfoLog::kLevelAlert };
    const char* texts[] = { "e", "i 1", "s", "a" };
    const QRegularExpression date(QStringLiteral("^\\d{4}/\\d{2}/\\d{2}, \\d{2}:\\d{2}:\\d{2}$"));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Image(i), images[i]);
        EXPECT_EQ(Text(i), QString::fromLatin1(texts[i]));
        EXPECT_TRUE(date.match(Row(i)->text(1)).hasMatch()) << Row(i)->text(1).toStdString();
        EXPECT_TRUE(Row(i)->text(0).isEmpty());
    }
    EXPECT_EQ(log->List()->headerItem()->text(0), QStringLiteral("Event Type"));
    EXPECT_EQ(log->List()->headerItem()->text(1), QStringLiteral("Date"));
    EXPECT_EQ(log->List()->headerItem()->text(2), QStringLiteral("Event"));
}

TEST_F(InfoLogTest, LevelFunctionsRouteToTheirLevelsAndUnknownLevelsToInformation)
{
    LogInfoMessage("%s", "info");
    LogSuccessMessage("%s", "success");
    LogAlertMessage("%s", "alert");
    LogErrorMessage("%s", "error");
    // 7 and -1 are no level codes. 7 is also the index of the faded alert image, so using it
    // unmapped would show a grey icon.
    LevelLine(7, "%s", "seven");
    LevelLine(-1, "%s", "minus");
    ASSERT_TRUE(WaitFor([&] { return Rows() == 6; }));
    const int images[] = { kInfoLog::kLevelInfo, kInfoLog::kLevelSuccess, kInfoLog::kLevelAlert,
        kInfoLog::kLevelError, kInfoLog::kLevelInfo, kInfoLog::kLevelInfo };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Image(i), images[i]) << i;
    EXPECT_EQ(Text(4), QStringLiteral("seven"));
}

TEST_F(InfoLogTest, TextsAreShownAsTheyStand)
{
    // The %s must survive: LogInfo takes plain text, and formatting it without an argument would
    // be undefined.
    kInfoLog::LogInfo("<b>not bold</b> %s");
    ASSERT_TRUE(WaitFor([&] { return Rows() == 1; }));
    EXPECT_EQ(Text(0), QStringLiteral("<b>not bold</b> %s"));
}

TEST_F(InfoLogTest, ClearActionEmptiesTheList)
{
    for (int i = 0; i < 5; ++i)
        kInfoLog::LogInfoF("line %d", i);
    ASSERT_TRUE(WaitFor([&] { return Rows() == 5; }));
    auto* clear = log->findChild<QAction*>(QStringLiteral("clearAction"));
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->text(), QStringLiteral("Clear"));
    clear->trigger();
    ASSERT_TRUE(WaitFor([&] { return Rows() == 0; }));
    // Clearing a list that is already empty must leave the window working: the line logged next
    // still becomes a row.
    ClearLogWindow();
    kInfoLog::LogInfo("after");
    ASSERT_TRUE(WaitFor([&] { return Rows() == 1; }));
}

TEST_F(InfoLogTest, RowLimitDropsTheOldestRows)
{
    kInfoLog::SetMaxItemCount(3);
    for (int i = 0; i < 4; ++i)
        kInfoLog::LogInfoF("%d", i);
    ASSERT_TRUE(WaitFor([&] { return Rows() == 3 && Text(2) == QStringLiteral("3"); }));
    EXPECT_EQ(Text(0), QStringLiteral("1"));

    kInfoLog::LogInfo("4");
    // The count is 3 before and after this line, so only the last row's text tells that it has
    // arrived.
    ASSERT_TRUE(WaitFor([&] { return Text(2) == QStringLiteral("4"); }));
    EXPECT_EQ(Rows(), 3);
    EXPECT_EQ(Text(0), QStringLiteral("2"));

    kInfoLog::SetMaxItemCount(2);
    // No wait here: the limit is applied within the call, turning 2, 3, 4 into 3, 4.
    EXPECT_EQ(Rows(), 2) << "a lower limit removes the oldest rows at once";
    EXPECT_EQ(Text(0), QStringLiteral("3"));

    kInfoLog::SetMaxItemCount(0);
    for (int i = 5; i < 10; ++i)
        kInfoLog::LogInfoF("%d", i);
    // Without a limit the two rows left stay, and the five new ones make seven.
    ASSERT_TRUE(WaitFor([&] { return Rows() == 7; }));
}

TEST_F(InfoLogTest, BurstAsLargeAsTheLimitReplacesEveryRow)
{
    kInfoLog::SetMaxItemCount(3);
    for (int i = 0; i < 3; ++i)
        kInfoLog::LogInfoF("old %d", i);
    ASSERT_TRUE(WaitFor([&] { return Rows() == 3; }));
    // Queued without the event loop running, so one drain takes all of them.
    for (int i = 0; i < 5; ++i)
        kInfoLog::LogInfoF("new %d", i);
    ASSERT_TRUE(WaitFor([&] { return Text(Rows() - 1) == QStringLiteral("new 4"); }));
    EXPECT_EQ(Rows(), 3);
    // Five new lines against a limit of three: the old rows, new 0 and new 1 are gone, leaving new
    // 2 to new 4.
    EXPECT_EQ(Text(0), QStringLiteral("new 2"));
}

TEST_F(InfoLogTest, ManyRowsDroppedAtOnceKeepTheSelectedRowAndTheFadesOfThoseThatStay)
{
    log->SetFadeDelay(std::chrono::milliseconds(300));
    kInfoLog::EnableItemFading(true);
    // The ten rows dropped later exceed kTakeOneByOneMax (4), so this test covers removal in one
    // step, where the other row limit tests drop fewer rows.
    kInfoLog::SetMaxItemCount(20);
    for (int i = 0; i < 20; ++i)
        kInfoLog::LogInfoF("%d", i);
    ASSERT_TRUE(WaitFor([&] { return Rows() == 20; }));
    log->List()->setCurrentItem(Row(15));
    // Queued without the event loop running: one drain drops the ten oldest rows.
    for (int i = 20; i < 30; ++i)
        kInfoLog::LogInfoF("%d", i);
    ASSERT_TRUE(WaitFor([&] { return Text(Rows() - 1) == QStringLiteral("29"); }));
    EXPECT_EQ(Rows(), 20);
    EXPECT_EQ(Text(0), QStringLiteral("10"));
    ASSERT_EQ(log->List()->selectedItems().size(), 1);
    // Row 15 moves up by the ten rows removed above it, to index 5, and must still be both
    // selected and current.
    EXPECT_EQ(log->List()->selectedItems().front(), Row(5));
    EXPECT_EQ(log->List()->currentItem(), Row(5));
    EXPECT_EQ(Text(5), QStringLiteral("15"));
    // Row 5 comes from the first batch and row 19 from the second, so fades queued before and
    // after the removal must both find their rows.
    ASSERT_TRUE(WaitFor(
        [&] { return Image(5) == kInfoLog::kLevelInfo + 1 && Image(19) == kInfoLog::kLevelInfo + 1; }));
}

TEST_F(InfoLogTest, LinesFromAnotherThreadArriveInOrder)
{
    constexpr int kLines = 2000;
    std::thread writer([] {
        for (int i = 0; i < kLines; ++i)
            LogInfoMessage("line %d", i);
    });
    // Drains run while the writer is still logging.
    ASSERT_TRUE(WaitFor([&] { return Rows() == kLines; }, 20000));
    writer.join();
    // Each text holds its own row number, so a lost, repeated or swapped line shows at the first
    // row that differs.
    for (int i = 0; i < kLines; ++i)
        ASSERT_EQ(Text(i), QStringLiteral("line %1").arg(i));
}

TEST_F(InfoLogTest, NewRowFadesToItsGreyImage)
{
    log->SetFadeDelay(std::chrono::milliseconds(20));
    kInfoLog::EnableItemFading(true);
    kInfoLog::LogSuccess("fades");
    ASSERT_TRUE(WaitFor([&] { return Rows() == 1; }));
    // No events are handled between the wait and this check, so the fade timer cannot fire in
    // between.
    EXPECT_EQ(Image(0), kInfoLog::kLevelSuccess);
    ASSERT_TRUE(WaitFor([&] { return Image(0) == kInfoLog::kLevelSuccess + 1; }));
    // The fade id goes back to 0, which marks a row with no fade pending.
    EXPECT_EQ(Row(0)->data(0, kInfoLog::kFadeRole).toULongLong(), 0u);
}

TEST_F(InfoLogTest, WithoutFadingRowsKeepTheirColour)
{
    log->SetFadeDelay(std::chrono::milliseconds(1));
    kInfoLog::LogAlert("stays");
    // The flag applies when a row is added, so let the first line become a row first.
    ASSERT_TRUE(WaitFor([&] { return Rows() == 1; }));
    kInfoLog::EnableItemFading(true);
    kInfoLog::LogAlert("fades");
    ASSERT_TRUE(WaitFor([&] { return Rows() == 2 && Image(1) == kInfoLog::kLevelAlert + 1; }));
    // Fades run in the order the rows were added, so had the first row been given one, it would
    // have turned grey before the second.
    EXPECT_EQ(Image(0), kInfoLog::kLevelAlert);
}

TEST_F(InfoLogTest, ClearingWhileRowsWaitToFadeIsHarmless)
{
    log->SetFadeDelay(std::chrono::milliseconds(30));
    kInfoLog::EnableItemFading(true);
    kInfoLog::SetMaxItemCount(2);
    for (int i = 0; i < 4; ++i)
        kInfoLog::LogErrorF("%d", i);
    ASSERT_TRUE(WaitFor([&] { return Rows() == 2; }));
    // The fade list refers to rows by pointer, so removing a row must also forget its fade;
    // otherwise the timer would reach a deleted item. The line logged afterwards shows that fading
    // still works.
    kInfoLog::ClearLog();
    ASSERT_TRUE(WaitFor([&] { return Rows() == 0; }));
    kInfoLog::LogInfo("later");
    ASSERT_TRUE(WaitFor([&] { return Rows() == 1 && Image(0) == kInfoLog::kLevelInfo + 1; }));
}

TEST_F(InfoLogTest, GreyImagesAreLightGrey)
{
    const auto& images = log->Images();
    ASSERT_EQ(images.size(), 8u);
    // Odd indexes hold the faded images, each following its coloured one.
    for (size_t i = 1; i < images.size(); i += 2) {
        const QImage grey = images[i].pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const QRgb p = grey.pixel(x, y);
                // Only fully opaque pixels count. Equal channels make a grey, and 128 or more puts
                // it in the lighter half of the range.
                if (qAlpha(p) == 255) {
                    EXPECT_EQ(qRed(p), qGreen(p));
                    EXPECT_EQ(qGreen(p), qBlue(p));
                    EXPECT_GE(qRed(p), 128);
                }
            }
    }
}

TEST(InfoLogInstance, LinesLoggedWithoutAnInstanceAreLost)
{
    ASSERT_EQ(kInfoLog::GetInfoLogCtrl(), nullptr);
    kInfoLog::LogInfo("lost");
    kInfoLog::ClearLog();
    kInfoLog::SetMaxItemCount(1);
    kInfoLog log;
    EXPECT_EQ(kInfoLog::GetInfoLogCtrl(), &log);
    kInfoLog::LogInfo("kept");
    ASSERT_TRUE(WaitFor([&] { return log.List()->topLevelItemCount() == 1; }));
    // Had the earlier line been kept for a later window, "lost" would be the first row.
    EXPECT_EQ(log.List()->topLevelItem(0)->text(2), QStringLiteral("kept"));
}

TEST(InfoLogInstance, ASecondLogWindowReplacesTheFirst)
{
    auto first = std::make_unique<kInfoLog>();
    {
        kInfoLog second;
        EXPECT_EQ(kInfoLog::GetInfoLogCtrl(), &second);
        // The first window is destroyed while the second is current, so its destructor may clear
        // the instance only if it still points to itself.
        first.reset();
        EXPECT_EQ(kInfoLog::GetInfoLogCtrl(), &second) << "the old one leaves the new instance alone";
    }
    EXPECT_EQ(kInfoLog::GetInfoLogCtrl(), nullptr);
}

} // namespace
