// The main window's command states, address resolution and throughput texts.
#include "MainFrameLogic.h"

#include "CancelToken.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>

using namespace MainFrameLogic;

namespace {

// The numbers these tests put in CommandFacts::state. Nothing here ties them to the engine's own
// constants, so if the engine's values change, these have to change with them.
constexpr int kRunning = 0;
constexpr int kStopped = 1;
constexpr int kPaused = 2;

// Sets only the four facts that the table below varies. The others keep CommandFacts' defaults,
// which the second test relies on for its start: no view, no events and no health link.
CommandFacts Facts(bool connected, int state, bool run, bool record)
{
    CommandFacts facts;
    facts.connected = connected;
    facts.state = state;
    facts.runEnabled = run;
    facts.recordEnabled = record;
    return facts;
}

TEST(CommandStates, FollowTheConnectionTheEngineAndThePagesEnables)
{
    // One row of facts with the states expected from it. The rows are filled by position, so the
    // order of the flags here is the order of the values in each row. Restore has no column of its
    // own.
    struct Case {
        const char* what;
        CommandFacts facts;
        bool start, record, standby, stop, open, connect, disconnect, backup, upgrade;
    };
    // Stop follows the engine's state and start and record also need their page enables: paused
    // with both enabled gives start, record and stop together, while running gives stop but
    // neither start nor record. Standby needs running with the run enable, so recording alone
    // leaves it off.
    const Case cases[] = {
        { "not connected", Facts(false, kStopped, false, false), false, false, false, false, true, true,
            false, false, true },
        { "connected, no page enabled yet", Facts(true, kStopped, false, false), false, false, false, false,
            false, false, true, true, true },
        { "a page enabled running", Facts(true, kStopped, true, false), true, false, false, false, false,
            false, true, true, true },
        { "a page enabled recording", Facts(true, kStopped, false, true), false, true, false, false, false,
            false, true, true, true },
        { "running", Facts(true, kRunning, true, true), false, false, true, true, false, false, false, true,
            false },
        { "recording only", Facts(true, kRunning, false, true), false, false, false, true, false, false,
            false, true, false },
        { "paused", Facts(true, kPaused, true, true), true, true, false, true, false, false, false, true,
            false },
    };
    for (const Case& c : cases) {
        const CommandStates s = ComputeCommandStates(c.facts);
        EXPECT_EQ(s.start, c.start) << c.what;
        EXPECT_EQ(s.record, c.record) << c.what;
        EXPECT_EQ(s.standby, c.standby) << c.what;
        EXPECT_EQ(s.stop, c.stop) << c.what;
        EXPECT_EQ(s.open, c.open) << c.what;
        EXPECT_EQ(s.connect, c.connect) << c.what;
        EXPECT_EQ(s.disconnect, c.disconnect) << c.what;
        EXPECT_EQ(s.backup, c.backup) << c.what;
        // Restore is expected to follow backup exactly, so it is checked against the same column.
        EXPECT_EQ(s.restore, c.backup) << c.what;
        EXPECT_EQ(s.upgrade, c.upgrade) << c.what;
        EXPECT_TRUE(s.exit) << c.what;
        EXPECT_TRUE(s.addressSettings) << c.what;
    }
}

TEST(CommandStates, EventsSaveAndDebugDataNeedTheirOwnFacts)
{
    // Already connected and stopped, so the missing health link is the one thing left to hold
    // saveDebugData back.
    CommandFacts facts = Facts(true, kStopped, false, false);
    EXPECT_FALSE(ComputeCommandStates(facts).save) << "no visualizer tab";
    EXPECT_FALSE(ComputeCommandStates(facts).events);
    EXPECT_FALSE(ComputeCommandStates(facts).saveDebugData) << "no health link";
    facts.viewCount = 1;
    facts.eventsAvailable = true;
    facts.eventsStarted = true;
    facts.healthLink = true;
    CommandStates s = ComputeCommandStates(facts);
    EXPECT_TRUE(s.save);
    EXPECT_TRUE(s.events);
    EXPECT_TRUE(s.eventsChecked);
    EXPECT_TRUE(s.saveDebugData);
    // Only the state differs from the facts that just allowed saving, so the refusal comes from
    // the engine running.
    facts.state = kRunning;
    EXPECT_FALSE(ComputeCommandStates(facts).saveDebugData) << "only while stopped";
}

TEST(ServerAddress, DottedAddressesStandAndNamesGoToTheResolver)
{
    // Records each name handed to the resolver, in order, so that the test can also prove when no
    // lookup took place.
    std::vector<std::string> asked;
    HostResolver resolver = [&](const std::string& name, k32u* address) {
        asked.push_back(name);
        if (name != "server-host")
            return false;
        *address = 0x0A000005;
        return true;
    };
    k32u address = 0;
    ASSERT_TRUE(ResolveServerAddress("192.168.1.20", resolver, &address));
    // The first number lands in the top byte: 192 is C0, 168 is A8, 1 is 01 and 20 is 14, which
    // gives 0xC0A80114.
    EXPECT_EQ(address, 0xC0A80114u);
    // All ones is also the value inet_addr returns for a failure, so success has to be told by the
    // return value and not by the address.
    ASSERT_TRUE(ResolveServerAddress("255.255.255.255", resolver, &address))
        << "a valid address, not a failure";
    EXPECT_EQ(address, 0xFFFFFFFFu);
    EXPECT_TRUE(asked.empty());
    ASSERT_TRUE(ResolveServerAddress("server-host", resolver, &address));
    EXPECT_EQ(address, 0x0A000005u);
    EXPECT_FALSE(ResolveServerAddress("bad host", resolver, &address));
    EXPECT_FALSE(ResolveServerAddress("", resolver, &address));
    // "bad host" reached the resolver and was refused there, while the empty name was refused
    // before any lookup and left no entry.
    EXPECT_EQ(asked, (std::vector<std::string> { "server-host", "bad host" }));
    // This one asks the system's real resolver. Any address in 127.x.x.x is loopback, so only the
    // top byte is compared.
    ASSERT_TRUE(ResolveHostName("localhost", &address));
    EXPECT_EQ(address >> 24, 127u);
}

// A name server that never answers: each lookup waits until the test ends (or a minute passes).
// What the lookups use is shared with them, as an abandoned lookup outlives the caller's wait.
class SilentNameServer {
public:
    // Wakes the waiting lookups but does not wait for them to finish. Their own share of the state
    // keeps the mutex and the condition alive until the last one has left.
    ~SilentNameServer()
    {
        std::lock_guard<std::mutex> guard(state_->mutex);
        state_->released = true;
        state_->release.notify_all();
    }
    HostResolver Resolver() const
    {
        // Captures a copy of the shared pointer and not `this`, so the resolver may still run
        // after the SilentNameServer is gone.
        return [state = state_](const std::string&, k32u*) {
            std::unique_lock<std::mutex> lock(state->mutex);
            ++state->asked;
            // Lookups and WaitUntilAsked wait on the same condition, so each change has to wake
            // all waiters. Waking just one could reach another lookup and leave the test waiting.
            state->release.notify_all();
            state->release.wait_for(lock, std::chrono::minutes(1), [&] { return state->released; });
            return false;
        };
    }

    // The count covers all lookups since construction, so a test with an earlier lookup has to
    // include it. Gives false if the count is not reached within 20 seconds.
    bool WaitUntilAsked(int count) const
    {
        std::unique_lock<std::mutex> lock(state_->mutex);
        return state_->release.wait_for(
            lock, std::chrono::seconds(20), [&] { return state_->asked >= count; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable release;
        bool released = false;
        int asked = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

TEST(ServerAddress, BoundedLookupEndsAtTheBoundOrOnCancelWhenTheNameServerIsSilent)
{
    using Clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    SilentNameServer silent;
    k32u address = 0;

    Clock::time_point start = Clock::now();
    // The bound is in microseconds, so 200'000 is 0.2 seconds. The lookup itself would hold on for
    // a minute; returning within 20 seconds shows that the caller did not wait for it.
    EXPECT_EQ(ResolveServerAddressWithin("silent-host", silent.Resolver(), 200'000, nullptr, &address),
        Lookup::kTimedOut);
    EXPECT_LT(Clock::now() - start, 20s);

    CancelToken cancel;
    std::thread canceller([&] {
        // The abandoned first lookup counts as one, so a count of two means that the second has
        // begun and the cancel meets a lookup under way.
        EXPECT_TRUE(silent.WaitUntilAsked(2));
        cancel.Cancel();
    });
    start = Clock::now();
    EXPECT_EQ(ResolveServerAddressWithin("silent-host", silent.Resolver(), 120'000'000, &cancel, &address),
        Lookup::kCancelled);
    EXPECT_LT(Clock::now() - start, 20s) << "the bound is 2 minutes";
    // The thread uses `silent` and `cancel` by reference, and destroying a thread that was not
    // joined ends the program.
    canceller.join();
}

TEST(ServerAddress, BoundedLookupGivesTheResolversAnswer)
{
    HostResolver resolver = [](const std::string& name, k32u* address) {
        if (name != "server-host")
            return false;
        *address = 0x0A000005;
        return true;
    };
    k32u address = 0;
    EXPECT_EQ(
        ResolveServerAddressWithin("server-host", resolver, 60'000'000, nullptr, &address), Lookup::kFound);
    EXPECT_EQ(address, 0x0A000005u);
    // A resolver that answers no gives kNotFound, distinct from the kTimedOut of one that does not
    // answer in time.
    EXPECT_EQ(
        ResolveServerAddressWithin("other-host", resolver, 60'000'000, nullptr, &address), Lookup::kNotFound);
    EXPECT_EQ(ResolveServerAddressWithin("", resolver, 60'000'000, nullptr, &address), Lookup::kNotFound);
    // A dotted address stands, with no lookup and whatever the bound.
    SilentNameServer silent;
    EXPECT_EQ(
        ResolveServerAddressWithin("192.168.1.20", silent.Resolver(), 0, nullptr, &address), Lookup::kFound);
    EXPECT_EQ(address, 0xC0A80114u);
}

TEST(Throughput, PanesReadKilobytes)
{
    EXPECT_EQ(RateText(0), "0.0 KB/s");
    EXPECT_EQ(TotalText(0), "0 KB");
    EXPECT_EQ(RateText(1536), "1.5 KB/s");
    // Totals are cut down to whole kilobytes, not rounded: 2047 / 1024 is just under 2 and reads
    // 1. Rates keep one decimal, so 1536 / 1024 reads 1.5.
    EXPECT_EQ(TotalText(2047), "1 KB");
    // 5 * 2^40 bytes are 5 * 2^30 KB, a count that no longer fits in 32 bits.
    EXPECT_EQ(TotalText(5ull << 40), "5368709120 KB");
}

} // namespace
