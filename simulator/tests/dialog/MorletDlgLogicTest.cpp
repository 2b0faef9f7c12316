// The main dialog's button rule and channel texts, case by case.
#include "MorletDlgLogic.h"

#include <gtest/gtest.h>

namespace {

// Requests count from 1, while the server states given to StateLabelText further down count from
// 0, so the two must not be mixed: 2 is a run request here but the paused state there.
constexpr k32u kStop = 1, kRun = 2, kPause = 3;

TEST(MorletButtonStates, FollowManualControlTheUiRequestAndTheServerState)
{
    struct Case {
        bool manual;
        k32u request;
        bool running;
        bool selected;
        // run, pause, stop, step, add, remove, outputStyle enabled; then pressed run, pause, stop
        MorletButtonStates expected;
    };
    // Ten positional bools, in the order the comment on Case::expected lists them. Swapping two
    // still compiles and only shows up as a wrong expectation, so keep this parameter order in
    // step with the rows.
    auto states = [](bool run, bool pause, bool stop, bool step, bool add, bool remove, bool style,
                      bool runPressed, bool pausePressed, bool stopPressed) {
        MorletButtonStates s;
        s.run = run, s.pause = pause, s.stop = stop, s.step = step, s.add = add, s.remove = remove;
        s.outputStyle = style, s.runPressed = runPressed, s.pausePressed = pausePressed,
        s.stopPressed = stopPressed;
        return s;
    };
    // The rows together pin these rules: run, pause and stop are enabled exactly when manual is
    // set; step needs running and a kPause request, whatever manual says; add and outputStyle need
    // running to be false; remove needs that and a selected row as well.
    const Case cases[] = {
        // Without manual control the playback buttons are off; the pressed one still mirrors the request.
        { false, kRun, false, false,
            states(false, false, false, false, true, false, true, true, false, false) },
        { false, kRun, false, true,
            states(false, false, false, false, true, true, true, true, false, false) },
        { true, kRun, false, false, states(true, true, true, false, true, false, true, true, false, false) },
        { true, kStop, false, false, states(true, true, true, false, true, false, true, false, false, true) },
        { true, kPause, false, false,
            states(true, true, true, false, true, false, true, false, true, false) },
        // Step needs the client's run held in pause.
        { true, kPause, true, true, states(true, true, true, true, false, false, false, false, true, false) },
        { true, kRun, true, true, states(true, true, true, false, false, false, false, true, false, false) },
        { false, kPause, true, false,
            states(false, false, false, true, false, false, false, false, true, false) },
    };
    for (const Case& c : cases) {
        // The checks below are the same lines for each row, so the trace is what tells which row
        // failed.
        SCOPED_TRACE(::testing::Message() << "manual " << c.manual << " request " << c.request << " running "
                                          << c.running << " selected " << c.selected);
        const MorletButtonStates s = ComputeButtonStates(c.manual, c.request, c.running, c.selected);
        EXPECT_EQ(c.expected.run, s.run);
        EXPECT_EQ(c.expected.pause, s.pause);
        EXPECT_EQ(c.expected.stop, s.stop);
        EXPECT_EQ(c.expected.step, s.step);
        EXPECT_EQ(c.expected.add, s.add);
        EXPECT_EQ(c.expected.remove, s.remove);
        EXPECT_EQ(c.expected.outputStyle, s.outputStyle);
        EXPECT_EQ(c.expected.runPressed, s.runPressed);
        EXPECT_EQ(c.expected.pausePressed, s.pausePressed);
        EXPECT_EQ(c.expected.stopPressed, s.stopPressed);
    }
}

TEST(MorletChannelTexts, SizeUnitsAndPercentages)
{
    // Sizes round down to whole units: 1048575 is one byte short of 1024 KB and gives 1023 KB. MB
    // is the largest unit tested, so 5 GiB reads 5120 MB.
    const struct {
        k64u size;
        const char* text;
    } sizes[] = { { 0, "0 B" }, { 1023, "1023 B" }, { 1024, "1 KB" }, { 1048575, "1023 KB" },
        { 1048576, "1 MB" }, { 5ull << 30, "5120 MB" } };
    for (const auto& c : sizes)
        EXPECT_EQ(c.text, FormatChannelSize(c.size)) << c.size;

    // Percentages round down too, so 100% appears only at the very end: one byte short of 5 GiB is
    // still 99%. A size of 0 gives a dash, as there is nothing to divide by. The 5 GiB row also
    // exceeds 32 bits.
    const struct {
        k64u position, size;
        const char* text;
    } positions[] = { { 512, 1024, "50%" }, { 0, 1024, "0%" }, { 1024, 1024, "100%" }, { 0, 0, "-" },
        { (5ull << 30) - 1, 5ull << 30, "99%" } };
    for (const auto& c : positions)
        EXPECT_EQ(c.text, FormatChannelPosition(c.position, c.size)) << c.position << "/" << c.size;
}

TEST(MorletStateLabel, NamesTheThreeServerStatesOnly)
{
    // An unknown state gives a null pointer, not an empty text, so a caller must check the result
    // before using it as a string.
    EXPECT_STREQ("Ready (Stopped)", StateLabelText(0));
    EXPECT_STREQ("Running", StateLabelText(1));
    EXPECT_STREQ("Paused", StateLabelText(2));
    EXPECT_EQ(nullptr, StateLabelText(3));
}

} // namespace
