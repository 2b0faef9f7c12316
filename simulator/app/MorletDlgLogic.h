// The main dialog's rules without the widgets: which buttons are enabled and pressed for the
// engine's state, and the texts of the channel list and the state label.
#ifndef MORLET_MORLETDLGLOGIC_H
#define MORLET_MORLETDLGLOGIC_H

#include <corra/types.h>
#include <string>

struct MorletButtonStates {
    // Enabled.
    bool run = false;
    bool pause = false;
    bool stop = false;
    bool step = false;
    bool add = false;
    bool remove = false;
    bool outputStyle = false;
    // Pressed: exactly one of the three mirrors the UI request.
    bool runPressed = false;
    bool pausePressed = false;
    bool stopPressed = false;
};

// `uiRequest` is the engine's (1 stop, 2 run, 3 pause); `running` is 1 while the client runs the
// simulator; `rowsSelected` is true when a row of the channel list is selected.
MorletButtonStates ComputeButtonStates(bool manualControl, k32u uiRequest, bool running, bool rowsSelected);

// "%u B" below 1024 bytes, "%u KB" below 1 MiB, else "%u MB".
std::string FormatChannelSize(k64u size);
// "%u%%" of position in size; "-" for an empty file, which has no percentage.
std::string FormatChannelPosition(k64u position, k64u size);
// The state label for a server state (0 stopped, 1 running, 2 paused); null for any other value.
const char* StateLabelText(k32u state);

#endif
