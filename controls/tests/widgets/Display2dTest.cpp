/*
 * Checks a two-dimensional plot display from the outside: data offered from another thread has to
 * turn up in its summary text, and mode changes have to reach a callback. Each test builds a
 * Display, asserts its status and then works through the raw pointer, which the destructor
 * releases. The summary is polled while events run, so a test can't expect it straight after
 * SetData.
 */
#include "HeapCount.h"
#include "common/SampleData.h"

#include <QTest>
#include <gtest/gtest.h>
#include <thread>
#include <vexal/kDisplay2dMfc.h>
#include <vexal/kTextView.h>

namespace {

struct Display {
    kDisplay2dMfc* d = nullptr;
    Display()
    {
        const kRect32s rect { 0, 0, 300, 200 };
        status = kDisplay2dMfc::Construct(&d, 0, 0, &rect, nullptr, 0);
    }
    ~Display()
    {
        // Construct may fail and leave d null, and then there is nothing to destroy.
        if (d)
            d->Destroy();
    }
    kStatus status;
};

class ModeRecorder : public kVisualizerCallback {
public:
    kStatus CursorUpdated(kVisualizer*) override { return kOK; }
    kStatus ProfileUpdated(kVisualizer*) override { return kOK; }
    kStatus ProfileModeChanged(kVisualizer* sender) override
    {
        modes.push_back(kDisplay2dMfc::FromVisualizer(sender)->ProfilingType());
        return kOK;
    }
    std::vector<int> modes;
};

std::string profileInfo(kVisualizer* v)
{
    kString text = nullptr;
    // Starts as "old" so that a ProfileInfo which writes nothing can't pass for the empty text of
    // mode 4.
    kString_Construct(&text, "old");
    v->ProfileInfo(text);
    std::string s = kString_Chars(text);
    kData_Dispose(text);
    return s;
}

TEST(Display2d, AcceptsDataFromAnyThreadAndShowsItAsText)
{
    // Declared outside the inner block, so the display is gone before Live is read.
    HeapCount heap;
    {
        Display display;
        ASSERT_EQ(display.status, kOK);
        EXPECT_EQ(display.d->objectName(), QStringLiteral("Vantorix::kDisplay2d::kDisplay2dMfc"));
        std::thread([&display] {
            for (int i = 0; i < 10; ++i)
                EXPECT_EQ(display.d->SetData(sample::Values16u({ 5, 65535, 7 })), kOK);
        }).join();
        QTRY_VERIFY_WITH_TIMEOUT(display.d->SummaryText().contains(QStringLiteral("[1] NaN")), 5000);
        void* data = nullptr;
        ASSERT_EQ(display.d->CurrentData(&data), kOK);
        ASSERT_NE(data, nullptr);
        kData_Dispose(static_cast<kObject>(data));
    }
    EXPECT_EQ(heap.Live(), 0) << "replaced and shown objects are disposed of";
}

TEST(Display2d, SwitchesProfilesAndTheChecksOfItsType)
{
    Display display;
    ASSERT_EQ(display.status, kOK);
    ModeRecorder recorder;
    display.d->SetCallback(&recorder);
    display.d->EnableTitles(1);
    display.d->EnableAxes(1);
    display.d->EnableLegend(1);
    // The 5 reads back as 1: the setting is kept as a flag.
    display.d->MaintainAspect(5);
    EXPECT_EQ(display.d->TitlesEnabled(), 1);
    EXPECT_EQ(display.d->AxesEnabled(), 1);
    EXPECT_EQ(display.d->LegendEnabled(), 1);
    EXPECT_EQ(display.d->AspectMaintained(), 1);

    const char* names[] = { "None", "Horizontal", "Vertical", "Area", "" };
    // Mode 4 has no name and gives an empty text, yet the callback hears of it like the rest.
    for (int mode = 0; mode <= 4; ++mode) {
        display.d->SetProfilingType(mode);
        EXPECT_EQ(profileInfo(display.d), names[mode]) << mode;
    }
    EXPECT_EQ(recorder.modes, (std::vector<int> { 0, 1, 2, 3, 4 }));

    void* profile = reinterpret_cast<void*>(1);
    EXPECT_EQ(display.d->Profile(&profile), kOK);
    EXPECT_EQ(profile, nullptr);

    kTextView text;
    EXPECT_EQ(kDisplay2dMfc::FromVisualizer(&text), nullptr);
    EXPECT_EQ(kDisplay2dMfc::FromVisualizer(display.d), display.d);
    EXPECT_EQ(kDisplay2dMfc::FromVisualizer(nullptr), nullptr);
}

} // namespace
