#include "CheckStatus.h"
#include "async_operation.h"
#include "safe_klock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <corra/corra.h>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

TEST(SafeKlock, NullHandleDoesNothing)
{
    safe_klock guard(kNULL);
    EXPECT_FALSE(guard.Entered());
}

// A lock held by a guard cannot be taken by another thread until the guard goes.
template <kStatus (*Construct)(kObject*)> void ExpectGuardExcludesOtherThreads()
{
    ObjectHolder lock;
    ASSERT_GT(Construct(lock.HandlePtr()), 0);
    std::atomic<bool> otherEntered { false };
    std::thread other;
    {
        safe_klock guard(lock);
        EXPECT_TRUE(guard.Entered());
        other = std::thread([&] {
            safe_klock inner(lock);
            otherEntered = true;
        });
        // The other thread is blocked for as long as this scope lasts; nothing it does
        // can set the flag before the guard leaves.
        std::this_thread::yield();
        EXPECT_FALSE(otherEntered.load());
    }
    other.join();
    EXPECT_TRUE(otherEntered.load());
}

kStatus ConstructLock(kObject* lock)
{
    return kLock_Construct(lock);
}
kStatus ConstructSemaphore(kObject* lock)
{
    return kSemaphoreLock_Construct(lock);
}

TEST(SafeKlock, GuardsALock)
{
    ExpectGuardExcludesOtherThreads<ConstructLock>();
}
TEST(SafeKlock, GuardsASemaphoreLock)
{
    ExpectGuardExcludesOtherThreads<ConstructSemaphore>();
}

} // namespace

// Outside the anonymous namespace so that its name reads as a window class's would.
class CProbeDlg {
public:
    void Work(void* argument)
    {
        std::unique_lock lock(mutex);
        ++active;
        maxActive = std::max(maxActive, active);
        runs.push_back(static_cast<int>(reinterpret_cast<intptr_t>(argument)));
        started.notify_all();
        released.wait(lock, [this] { return release; });
        --active;
    }
    void Fail(void*) { throw std::runtime_error("reported by the operation itself"); }

    std::mutex mutex;
    std::condition_variable started;
    std::condition_variable released;
    bool release = false;
    int active = 0;
    int maxActive = 0;
    std::vector<int> runs;
};

namespace {

TEST(AsyncOperation, SecondRunWaitsForTheFirst)
{
    CProbeDlg dialog;
    async_operation<CProbeDlg> operation;
    operation.run(&dialog, &CProbeDlg::Work, reinterpret_cast<void*>(1));
    std::thread releaser([&] {
        // Let the first run go only once it has started.
        std::unique_lock lock(dialog.mutex);
        dialog.started.wait(lock, [&] { return !dialog.runs.empty(); });
        dialog.release = true;
        dialog.released.notify_all();
    });
    operation.run(&dialog, &CProbeDlg::Work, reinterpret_cast<void*>(2));
    releaser.join();
    operation.clean();
    EXPECT_EQ(dialog.runs, (std::vector<int> { 1, 2 }));
    EXPECT_EQ(dialog.maxActive, 1);
}

TEST(AsyncOperation, ExceptionInTheOperationIsSwallowed)
{
    CProbeDlg dialog;
    async_operation<CProbeDlg> operation;
    operation.run(&dialog, &CProbeDlg::Fail, nullptr);
    EXPECT_NO_THROW(operation.clean());
    EXPECT_FALSE(operation.IsRunning());
}

TEST(AsyncOperation, NamesTheWindowClassInItsTexts)
{
    EXPECT_EQ(tavin_detail::ClassName<CProbeDlg>(), "CProbeDlg");
}

} // namespace
