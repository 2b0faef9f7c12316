// Which rate each of the client's exchanges keeps, against what the server holds them to.
#include "ClientExchangeRates.h"
#include "ExchangeBound.h"
#include "support/CommandRates.h"

#include <gtest/gtest.h>
#include <set>
#include <utility>

// No exchange is bounded more loosely by the client than by the server, so a transfer the client
// accepts is one the server serves; each exchange is listed once.
TEST(ClientExchangeRates, NoExchangeIsLooserThanTheServerHoldsIt)
{
    std::set<std::pair<ClientLink, k64u>> listed;
    for (std::size_t i = 0; i < kClientExchangeRateCount; ++i) {
        const ClientExchangeRate& exchange = kClientExchangeRates[i];
        SCOPED_TRACE(exchange.command);
        EXPECT_TRUE(listed.insert({ exchange.link, exchange.command }).second) << "listed twice";
        if (exchange.link == ClientLink::kUpgrade)
            continue; // the simulator has no upgrade port
        bool served = false;
        for (const auto& command : command_rates::kEveryCommand) {
            if (command.id != exchange.command)
                continue;
            served = true;
            EXPECT_GE(exchange.minRate_Bps, command_rates::RateOf(command.rate));
        }
        EXPECT_TRUE(served) << "no server command of that id";
    }
}

// The transfers that run behind a dialog keep the transfer rate, as the server holds them; the
// files the UI thread waits for keep the command rate; a command missing from the table does too.
TEST(ClientExchangeRates, TransfersBehindADialogKeepTheTransferRate)
{
    const struct {
        ClientLink link;
        k64u command;
        k64u rate;
    } cases[] = {
        { ClientLink::kControl, kCmdBackup, ExchangeBound::kTransferMinRate_Bps },
        { ClientLink::kControl, kCmdRestore, ExchangeBound::kTransferMinRate_Bps },
        { ClientLink::kHealth, kHealthCmdDownloadHealthLog, ExchangeBound::kTransferMinRate_Bps },
        { ClientLink::kHealth, kHealthCmdDownloadDumps, ExchangeBound::kTransferMinRate_Bps },
        { ClientLink::kUpgrade, kUpgradeCmdUpgrade, ExchangeBound::kTransferMinRate_Bps },
        { ClientLink::kControl, kCmdReadFile, ExchangeBound::kCommandMinRate_Bps },
        { ClientLink::kControl, kCmdWriteFile, ExchangeBound::kCommandMinRate_Bps },
        { ClientLink::kUpgrade, kUpgradeCmdGetLog, ExchangeBound::kCommandMinRate_Bps },
        { ClientLink::kControl, 0x1234, ExchangeBound::kCommandMinRate_Bps },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(c.rate, ClientMinRate(c.link, c.command));
        EXPECT_EQ(c.rate == ExchangeBound::kTransferMinRate_Bps, IsClientTransfer(c.link, c.command));
    }
}
