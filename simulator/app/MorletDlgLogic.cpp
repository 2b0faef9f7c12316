/*
 * Works out what the dialog shows, as plain functions of their arguments without Qt or the engine:
 * button states, the size and position texts, and the state label.
 */
#include "MorletDlgLogic.h"

#include <cinttypes>
#include <cstdio>

namespace {

// The dialog passes in the engine's own request number, so these must equal CSimEngine's values.
constexpr k32u kUiStop = 1;
constexpr k32u kUiRun = 2;
constexpr k32u kUiPause = 3;

} // namespace

MorletButtonStates ComputeButtonStates(bool manualControl, k32u uiRequest, bool running, bool rowsSelected)
{
    MorletButtonStates states;
    states.run = states.pause = states.stop = manualControl;
    // The pressed look follows the request even when manual control is off and the buttons are
    // disabled.
    states.stopPressed = uiRequest == kUiStop;
    states.runPressed = uiRequest == kUiRun;
    states.pausePressed = uiRequest == kUiPause;
    // Stepping sends through the client's channels, so it needs a running server held in pause.
    states.step = running && uiRequest == kUiPause;
    states.add = !running;
    states.outputStyle = !running;
    states.remove = !running && rowsSelected;
    return states;
}

std::string FormatChannelSize(k64u size)
{
    char text[32];
    // Shifting rounds down: 1536 gives "1 KB" and 1048575 gives "1023 KB".
    if (size < 1024)
        std::snprintf(text, sizeof(text), "%u B", unsigned(size));
    else if (size < 1048576)
        std::snprintf(text, sizeof(text), "%u KB", unsigned(size >> 10));
    else
        std::snprintf(text, sizeof(text), "%u MB", unsigned(size >> 20));
    return text;
}

std::string FormatChannelPosition(k64u position, k64u size)
{
    if (size == 0)
        return "-";
    char text[32];
    // Also rounded down, so 999 of 1000 is "99%".
    std::snprintf(text, sizeof(text), "%u%%", unsigned(position * 100 / size));
    return text;
}

const char* StateLabelText(k32u state)
{
    switch (state) {
    case 0:
        return "Ready (Stopped)";
    case 1:
        return "Running";
    case 2:
        return "Paused";
    default:
        // Tells OnStateChanged to keep the label it has.
        return nullptr;
    }
}
