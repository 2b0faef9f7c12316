/*
 * Checks that a text view shows the newest object offered through SetData and disposes of the ones
 * it replaces. Queued objects are taken up by the running event loop or by a direct call to
 * ProcessDataQueue. Allocation counts around the view's lifetime reveal what it still holds.
 */
#include "HeapCount.h"
#include "common/SampleData.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vexal/kTextView.h>

namespace {

TEST(TextView, ShowsOnlyTheNewestOfThreeStringsAndDisposesTheOthers)
{
    HeapCount heap;
    // Measured on the text expected to survive, so the later comparison does not rely on all three
    // strings costing the same.
    const long long cost = StringCost("third");
    {
        kTextView view;
        view.resize(300, 200);
        const long long viewCost = heap.Live();
        // All three arrive before the timer can run: one hand-over.
        ASSERT_EQ(view.SetData(sample::String("first")), kOK);
        ASSERT_EQ(view.SetData(sample::String("second")), kOK);
        ASSERT_EQ(view.SetData(sample::String("third")), kOK);
        QTRY_COMPARE_WITH_TIMEOUT(view.toPlainText(), QStringLiteral("third"), 5000);
        EXPECT_EQ(heap.Live() - viewCost, cost) << "only the shown string is alive";
    }
    EXPECT_EQ(heap.Live(), 0) << "the shown string dies with the view";
}

TEST(TextView, AcceptsAnyObjectAndNamesItsType)
{
    kTextView view;
    ASSERT_EQ(view.SetData(sample::Values16u({ 1, 2 })), kOK);
    QTRY_VERIFY_WITH_TIMEOUT(view.toPlainText().startsWith(QStringLiteral("Data Type: ")), 5000);
    EXPECT_GT(view.toPlainText().size(), QStringLiteral("Data Type: ").size());
}

TEST(TextView, CurrentDataIsNullBeforeDataAndACloneAfter)
{
    kTextView view;
    // Starts as a non-null dummy, so the null found afterwards must have been written by
    // CurrentData.
    void* data = reinterpret_cast<void*>(1);
    ASSERT_EQ(view.CurrentData(&data), kOK);
    EXPECT_EQ(data, nullptr);

    view.SetData(sample::String("saved"));
    // Processing the queue directly makes the text current at once, with no event loop or wait.
    ASSERT_EQ(view.ProcessDataQueue(), kOK);
    ASSERT_EQ(view.CurrentData(&data), kOK);
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(kString_Chars(static_cast<kString>(data)), "saved");
    kData_Dispose(static_cast<kObject>(data));
    EXPECT_EQ(view.Type(), kVISUALIZER_TEXT_VIEW);
    EXPECT_TRUE(view.isReadOnly());
}

TEST(TextView, SetDataFromAnotherThreadWhileTheWindowShows)
{
    HeapCount heap;
    const long long cost = StringCost("text 199");
    {
        kTextView view;
        const long long viewCost = heap.Live();
        std::thread producer([&view] {
            for (int i = 0; i < 200; ++i)
                view.SetData(sample::String(("text " + std::to_string(i)).c_str()));
        });
        // The window keeps taking items while the producer offers them.
        QElapsedTimer waited;
        waited.start();
        // A plain loop reaches join() even on a timeout. A QTRY macro would return early, and
        // destroying a thread that is still joinable terminates the program.
        while (view.toPlainText() != QStringLiteral("text 199") && waited.elapsed() < 10000)
            QTest::qWait(10);
        // The producer uses view by reference, so it must finish before the scope destroys the
        // view.
        producer.join();
        EXPECT_EQ(view.toPlainText(), QStringLiteral("text 199"));
        EXPECT_EQ(heap.Live() - viewCost, cost);
    }
    EXPECT_EQ(heap.Live(), 0);
}

TEST(TextView, KeepsTheFocusWhenTextArrives)
{
    QWidget window;
    kTextView* view = new kTextView(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    view->setFocus();
    // Focus arrives asynchronously after activation. It has to be there before the data is
    // offered, or the last check would prove nothing about keeping it.
    QTRY_VERIFY_WITH_TIMEOUT(view->hasFocus(), 2000);
    view->SetData(sample::String("news"));
    QTRY_COMPARE_WITH_TIMEOUT(view->toPlainText(), QStringLiteral("news"), 5000);
    EXPECT_TRUE(view->hasFocus());
}

} // namespace
