/*
 * Sets the minimum rate each client exchange must keep and answers lookups on it. The table is
 * scanned by link and command together, so the same command number on two links can have different
 * rates. ClientMinRate gives the rate, and IsClientTransfer is built on it, so both follow from
 * one table row.
 */
#include "ClientExchangeRates.h"

#include "ExchangeBound.h"
#include "WireProtocol.h"

namespace {
constexpr k64u kCommand = ExchangeBound::kCommandMinRate_Bps;
constexpr k64u kTransfer = ExchangeBound::kTransferMinRate_Bps;
} // namespace

const ClientExchangeRate kClientExchangeRates[] = {
    { ClientLink::kControl, kCmdGetVersion, kCommand },
    { ClientLink::kControl, kCmdStart, kCommand },
    { ClientLink::kControl, kCmdStop, kCommand },
    { ClientLink::kControl, kCmdPause, kCommand },
    { ClientLink::kControl, kCmdResume, kCommand },
    { ClientLink::kControl, kCmdSetMode, kCommand },
    { ClientLink::kControl, kCmdGetMode, kCommand },
    { ClientLink::kControl, kCmdSetParameter, kCommand },
    { ClientLink::kControl, kCmdGetParameter, kCommand },
    { ClientLink::kControl, kCmdWriteFile, kCommand },
    { ClientLink::kControl, kCmdReadFile, kCommand },
    { ClientLink::kControl, kCmdDeleteFile, kCommand },
    { ClientLink::kControl, kCmdEnableData, kCommand },
    { ClientLink::kControl, kCmdDisableData, kCommand },
    { ClientLink::kControl, kCmdStartEvent, kCommand },
    { ClientLink::kControl, kCmdStopEvent, kCommand },
    { ClientLink::kControl, kCmdListDevices, kCommand },
    { ClientLink::kControl, kCmdGetDeviceInfo, kCommand },
    { ClientLink::kControl, kCmdBackup, kTransfer },
    { ClientLink::kControl, kCmdRestore, kTransfer },
    { ClientLink::kControl, kCmdSetWatchdog, kCommand },
    { ClientLink::kControl, kCmdGetTime, kCommand },
    { ClientLink::kHealth, kHealthCmdStart, kCommand },
    { ClientLink::kHealth, kHealthCmdStop, kCommand },
    { ClientLink::kHealth, kHealthCmdDownloadHealthLog, kTransfer },
    { ClientLink::kHealth, kHealthCmdDownloadDumps, kTransfer },
    { ClientLink::kUpgrade, kUpgradeCmdUpgrade, kTransfer },
    { ClientLink::kUpgrade, kUpgradeCmdGetUpgradeProgress, kCommand },
    { ClientLink::kUpgrade, kUpgradeCmdGetLog, kCommand },
};
// The division is done here because the header declares the array without a bound, so other files
// cannot apply sizeof to it. A new row, beyond the present 29, is counted without another edit.
const std::size_t kClientExchangeRateCount = sizeof(kClientExchangeRates) / sizeof(kClientExchangeRates[0]);

k64u ClientMinRate(ClientLink link, k64u command)
{
    // The first match wins, so a second row for the same link and command would have no effect.
    for (const ClientExchangeRate& exchange : kClientExchangeRates)
        if (exchange.link == link && exchange.command == command)
            return exchange.minRate_Bps;
    return kCommand;
}

bool IsClientTransfer(ClientLink link, k64u command)
{
    // Compares rates, not rows, so the answer holds only while kTransfer and kCommand differ. With
    // equal values even an unlisted exchange would count as a transfer.
    return ClientMinRate(link, command) == kTransfer;
}
