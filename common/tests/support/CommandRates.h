// Every command id of the control and health ports with the minimum rate the server holds its
// request and reply to (ExchangeBound::MinRateFor), for the tests of both ends: those that move
// packages and files keep the transfer rate, every other the command rate.
#ifndef TAVIN_COMMON_TESTS_COMMANDRATES_H
#define TAVIN_COMMON_TESTS_COMMANDRATES_H

#include "ExchangeBound.h"
#include "WireProtocol.h"

namespace command_rates {

enum class Rate { kCommand, kTransfer };

struct CommandRate {
    k64u id;
    Rate rate;
};

inline constexpr CommandRate kEveryCommand[] = {
    { kCmdGetVersion, Rate::kCommand },
    { kCmdStart, Rate::kCommand },
    { kCmdStop, Rate::kCommand },
    { kCmdPause, Rate::kCommand },
    { kCmdResume, Rate::kCommand },
    { kCmdSetMode, Rate::kCommand },
    { kCmdGetMode, Rate::kCommand },
    { kCmdSetParameter, Rate::kCommand },
    { kCmdGetParameter, Rate::kCommand },
    { kCmdWriteFile, Rate::kTransfer },
    { kCmdReadFile, Rate::kTransfer },
    { kCmdDeleteFile, Rate::kCommand },
    { kCmdEnableData, Rate::kCommand },
    { kCmdDisableData, Rate::kCommand },
    { kCmdStartEvent, Rate::kCommand },
    { kCmdStopEvent, Rate::kCommand },
    { kCmdListDevices, Rate::kCommand },
    { kCmdGetDeviceInfo, Rate::kCommand },
    { kCmdBackup, Rate::kTransfer },
    { kCmdRestore, Rate::kTransfer },
    { kCmdSetWatchdog, Rate::kCommand },
    { kCmdGetTime, Rate::kCommand },
    { kCmdQuery101C, Rate::kCommand },
    { kCmdAck101E, Rate::kCommand },
    { kCmdGetSystemValue, Rate::kCommand },
    { kCmdSetSystemValue, Rate::kCommand },
    { kHealthCmdGetVersion, Rate::kCommand },
    { kHealthCmdStart, Rate::kCommand },
    { kHealthCmdStop, Rate::kCommand },
    { kHealthCmdSetWatchdog, Rate::kCommand },
    { kHealthCmdDownloadHealthLog, Rate::kTransfer },
    { kHealthCmdDownloadDumps, Rate::kTransfer },
};

inline k64u RateOf(Rate rate)
{
    return rate == Rate::kTransfer ? ExchangeBound::kTransferMinRate_Bps : ExchangeBound::kCommandMinRate_Bps;
}

} // namespace command_rates

#endif
