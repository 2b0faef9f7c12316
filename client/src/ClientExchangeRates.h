// Which minimum rate each exchange of the client's three links keeps (ExchangeBound), in one
// table. The transfers that run behind a dialog keep the transfer rate, as the server holds them:
// Backup, Restore, the two health downloads behind "Save debug data" and the upgrade package. The
// exchanges the UI thread waits for keep the command rate, ReadFile and WriteFile ("Settings.xml")
// included, which the server holds only to the transfer rate: the client is the stricter end, so a
// transfer it accepts is one the server serves.
#ifndef TAVIN_CLIENT_CLIENTEXCHANGERATES_H
#define TAVIN_CLIENT_CLIENTEXCHANGERATES_H

#include <corra/types.h>
#include <cstddef>

enum class ClientLink { kControl, kHealth, kUpgrade };

// The upgrade link's commands (port 3192).
enum : k64u {
    kUpgradeCmdUpgrade = 0,
    kUpgradeCmdGetUpgradeProgress = 1,
    kUpgradeCmdGetLog = 2,
};

struct ClientExchangeRate {
    ClientLink link;
    k64u command;
    k64u minRate_Bps;
};

// Every exchange the client sends, with its rate.
extern const ClientExchangeRate kClientExchangeRates[];
extern const std::size_t kClientExchangeRateCount;

// The rate of an exchange from the table; one the table does not list keeps the command rate.
k64u ClientMinRate(ClientLink link, k64u command);
// Whether an exchange keeps the transfer rate, and with it the link's transfer time-out.
bool IsClientTransfer(ClientLink link, k64u command);

#endif
