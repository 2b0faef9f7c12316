// kThread, kLock, kSemaphoreLock, kSyncQueue and kTimer.
#include "SysTestSupport.h"

#include <atomic>
#include <corra/object.h>
#include <corra/threads.h>
#include <gtest/gtest.h>
#include <vector>

using corra_test::waitUntil;

namespace {

// ---- kSyncQueue ----

class SyncQueueTest : public ::testing::Test {
protected:
    // Each test body builds its own queue and the fixture destroys it. After the rejection test
    // queue_ is still null, so Destroy is expected to return kOK for null as well.
    void TearDown() override { EXPECT_EQ(kOK, kSyncQueue_Destroy(queue_)); }
    kSyncQueue queue_ = nullptr;
};

TEST_F(SyncQueueTest, FullQueueRefusesWithoutWaitingAndKeepsOrder)
{
    ASSERT_EQ(kOK, kSyncQueue_Construct(&queue_, kTYPE_32U, 100));
    for (k32u i = 0; i < 100; ++i)
        ASSERT_EQ(kOK, kSyncQueue_Add(queue_, &i, 0)) << i;
    // The stored items equal their position, 0 to 99, so 100 would show up in the count or in the
    // drain below if a refused add had stored it after all.
    const k32u extra = 100;
    EXPECT_EQ(kERROR_TIMEOUT, kSyncQueue_Add(queue_, &extra, 0));
    // No other thread removes anything, so a wait with a limit has to end in the same code as the
    // zero wait.
    EXPECT_EQ(kERROR_TIMEOUT, kSyncQueue_Add(queue_, &extra, 500));
    EXPECT_EQ(100u, kSyncQueue_Count(queue_));
    for (k32u i = 0; i < 100; ++i) {
        k32u item = 0;
        ASSERT_EQ(kOK, kSyncQueue_Remove(queue_, &item, 0));
        EXPECT_EQ(i, item);
    }
    k32u item = 0;
    EXPECT_EQ(kERROR_TIMEOUT, kSyncQueue_Remove(queue_, &item, 0));
    EXPECT_EQ(kERROR_TIMEOUT, kSyncQueue_Remove(queue_, &item, 300));
}

TEST_F(SyncQueueTest, NullObjectItemPassesThrough)
{
    ASSERT_EQ(kOK, kSyncQueue_Construct(&queue_, kTYPE_OBJECT, 2));
    kLock lock = nullptr;
    ASSERT_EQ(kOK, kLock_Construct(&lock));
    kObject none = nullptr;
    ASSERT_EQ(kOK, kSyncQueue_Add(queue_, &lock, 0));
    ASSERT_EQ(kOK, kSyncQueue_Add(queue_, &none, 0));
    // Starts as a non-null dummy, so the first Remove has to overwrite it. Before the second
    // Remove it holds the lock's handle, so a null there can only have come out of the queue.
    kObject out = reinterpret_cast<kObject>(0x1);
    ASSERT_EQ(kOK, kSyncQueue_Remove(queue_, &out, 0));
    EXPECT_EQ(lock, out);
    ASSERT_EQ(kOK, kSyncQueue_Remove(queue_, &out, 0));
    EXPECT_EQ(nullptr, out);
    kObject_Destroy(lock);
}

TEST_F(SyncQueueTest, BlockedProducerAndConsumerHandOverEveryItemInOrder)
{
    // With a single slot the producer can't add item 2 before item 1 is taken, so both sides keep
    // running into a full or an empty queue.
    ASSERT_EQ(kOK, kSyncQueue_Construct(&queue_, kTYPE_64U, 1));
    constexpr k64u kCount = 2000;
    std::thread producer([this] {
        // Counting from 1 keeps the consumer's initial 0 from passing for a delivered item.
        for (k64u i = 1; i <= kCount; ++i)
            kSyncQueue_Add(queue_, &i, kINFINITE);
    });
    k64u expected = 1;
    for (; expected <= kCount; ++expected) {
        k64u item = 0;
        // The longest time-out waits like an infinite one instead of overflowing the clock.
        ASSERT_EQ(kOK, kSyncQueue_Remove(queue_, &item, INT64_MAX));
        ASSERT_EQ(expected, item);
    }
    producer.join();
}

TEST_F(SyncQueueTest, RejectsUnknownItemTypeAndZeroCapacity)
{
    // A refused construct has to leave the handle null, because the next construct and TearDown
    // both use the same queue_.
    EXPECT_EQ(kERROR_TYPE, kSyncQueue_Construct(&queue_, 176, 4));
    EXPECT_EQ(nullptr, queue_);
    EXPECT_EQ(kERROR_PARAMETER, kSyncQueue_Construct(&queue_, kTYPE_32U, 0));
    EXPECT_EQ(nullptr, queue_);
}

// ---- kTimer ----

TEST(TimerTest, NeverStartedReportsNothingElapsed)
{
    kTimer timer = nullptr;
    ASSERT_EQ(kOK, kTimer_Construct(&timer));
    EXPECT_EQ(0u, kTimer_ElapsedTime(timer));
    EXPECT_EQ(0u, kTimer_RemainingTime(timer));
    EXPECT_FALSE(kTimer_IsRunning(timer));
    kTimer_Destroy(timer);
}

TEST(TimerTest, TotalZeroIsExpiredAtOnce)
{
    kTimer timer = nullptr;
    ASSERT_EQ(kOK, kTimer_Construct(&timer));
    ASSERT_EQ(kOK, kTimer_Start(timer, 0));
    // Running and expired are independent: a timer past its total still runs until it is stopped.
    EXPECT_TRUE(kTimer_IsRunning(timer));
    EXPECT_TRUE(kTimer_IsExpired(timer));
    EXPECT_EQ(0u, kTimer_RemainingTime(timer));
    kTimer_Destroy(timer);
}

TEST(TimerTest, ExpiresAfterItsTotalAndStopFreezesElapsed)
{
    kTimer timer = nullptr;
    ASSERT_EQ(kOK, kTimer_Construct(&timer));
    // The total is large enough not to run out between these calls. The upper bound on the
    // remaining time would catch an unsigned subtraction that wrapped.
    ASSERT_EQ(kOK, kTimer_Start(timer, 3600000000ull));
    EXPECT_FALSE(kTimer_IsExpired(timer));
    EXPECT_GT(kTimer_RemainingTime(timer), 0u);
    EXPECT_LE(kTimer_RemainingTime(timer), 3600000000ull);

    // Start on a running timer begins again with the new total. If the old 3600000000 still
    // applied, the wait below would not see it expire.
    ASSERT_EQ(kOK, kTimer_Start(timer, 2000));
    EXPECT_TRUE(waitUntil([&] { return kTimer_IsExpired(timer) == kTRUE; }));
    EXPECT_GE(kTimer_ElapsedTime(timer), 2000u);
    // By now the elapsed time may exceed 2000, so the remainder has to stop at 0 instead of
    // wrapping to a huge unsigned value.
    EXPECT_EQ(0u, kTimer_RemainingTime(timer));

    ASSERT_EQ(kOK, kTimer_Stop(timer));
    EXPECT_FALSE(kTimer_IsRunning(timer));
    const k64u frozen = kTimer_ElapsedTime(timer);
    // A second timer proves that time passes while the first is stopped. Its total of 0 does not
    // matter, since elapsed time goes on counting after expiry; were the first still running, it
    // would have grown by about 2000.
    kTimer clock = nullptr;
    ASSERT_EQ(kOK, kTimer_Construct(&clock));
    kTimer_Start(clock, 0);
    ASSERT_TRUE(waitUntil([&] { return kTimer_ElapsedTime(clock) > 2000; }));
    EXPECT_EQ(frozen, kTimer_ElapsedTime(timer));
    kTimer_Destroy(clock);
    kTimer_Destroy(timer);
}

// ---- kThread ----

struct Gate {
    // Atomic because the test opens it while the entry polls it from another thread.
    std::atomic<bool> open { false };
    std::atomic<int> runs { 0 };
};

kStatus gatedEntry(void* context)
{
    auto* gate = static_cast<Gate*>(context);
    // Counted before the wait at the gate, so a test can tell that the entry is running while it
    // is still held there.
    gate->runs++;
    while (!gate->open.load())
        kThread_Sleep(200);
    // Differs from the 0 that the join test puts in its result variable, so reading 42 shows that
    // the join wrote it.
    return 42;
}

TEST(ThreadTest, JoinGivesTheExitCodeAndJoiningTwiceIsHarmless)
{
    Gate gate;
    kThread thread = nullptr;
    ASSERT_EQ(kOK, kThread_Construct(&thread, gatedEntry, &gate, 0));
    ASSERT_TRUE(waitUntil([&] { return gate.runs.load() == 1; })) << "the thread starts at construction";

    kStatus code = 0;
    // The gate is still closed, so both joins time out. They must leave the thread joinable for
    // the infinite join that follows.
    EXPECT_EQ(kERROR_TIMEOUT, kThread_Join(thread, 0, &code));
    EXPECT_EQ(kERROR_TIMEOUT, kThread_Join(thread, 1000, &code));
    gate.open = true;
    ASSERT_EQ(kOK, kThread_Join(thread, kINFINITE, &code));
    EXPECT_EQ(42, code);
    // Cleared so that the second 42 has to come from the second join.
    code = 0;
    ASSERT_EQ(kOK, kThread_Join(thread, kINFINITE, &code));
    EXPECT_EQ(42, code);
    EXPECT_EQ(kOK, kThread_Destroy(thread));
}

TEST(ThreadTest, TwoStepFormStartsAtInitAndDestroyJoins)
{
    Gate gate;
    // Opened in advance because Destroy waits for the entry, which would otherwise poll a closed
    // gate forever.
    gate.open = true;
    kThread thread = nullptr;
    ASSERT_EQ(kOK, kThread_Create(&thread));
    EXPECT_EQ(0, gate.runs.load());
    ASSERT_EQ(kOK, kThread_Init(thread, gatedEntry, &gate, 0));
    // The refused Init must not start the entry again; the final count of 1 rather than 2 confirms
    // it.
    EXPECT_EQ(kERROR_BUSY, kThread_Init(thread, gatedEntry, &gate, 0));
    EXPECT_EQ(kOK, kThread_Destroy(thread)); // joins: the entry has run by now
    EXPECT_EQ(1, gate.runs.load());
}

kStatus selfJoiningEntry(void* context)
{
    // The context is the address of the test's handle variable, not the handle itself, so that
    // variable must be filled before the thread starts.
    kThread self = *static_cast<kThread*>(context);
    return kThread_Join(self, kINFINITE, nullptr);
}

TEST(ThreadTest, ThreadCannotJoinItself)
{
    kThread thread = nullptr;
    // Create stores the handle before Init starts the entry that reads it. With a one-step
    // construct the entry might read the variable too early.
    ASSERT_EQ(kOK, kThread_Create(&thread));
    ASSERT_EQ(kOK, kThread_Init(thread, selfJoiningEntry, &thread, 0));
    kStatus code = kOK;
    // The outer join succeeds; the refusal of the inner one arrives as the thread's exit code.
    ASSERT_EQ(kOK, kThread_Join(thread, kINFINITE, &code));
    EXPECT_EQ(kERROR_PARAMETER, code);
    kThread_Destroy(thread);
}

// ---- kLock and kSemaphoreLock ----

TEST(LockTest, TypesAreDistinct)
{
    kLock lock = nullptr;
    kSemaphoreLock semaphore = nullptr;
    ASSERT_EQ(kOK, kLock_Construct(&lock));
    ASSERT_EQ(kOK, kSemaphoreLock_Construct(&semaphore));
    EXPECT_TRUE(kObject_Is(lock, kTYPE_LOCK));
    EXPECT_FALSE(kObject_Is(lock, kTYPE_SEMAPHORE_LOCK));
    EXPECT_TRUE(kObject_Is(semaphore, kTYPE_SEMAPHORE_LOCK));
    EXPECT_FALSE(kObject_Is(semaphore, kTYPE_LOCK));
    kLock_Destroy(lock);
    kSemaphoreLock_Destroy(semaphore);
}

struct CountingWork {
    kLock lock = nullptr;
    // Deliberately a plain long: only the lock protects it, so a failure to exclude other threads
    // can show up as lost increments.
    long counter = 0;
};

kStatus nestedIncrements(void* context)
{
    auto* work = static_cast<CountingWork*>(context);
    for (int i = 0; i < 5000; ++i) {
        kLock_Enter(work->lock);
        kLock_Enter(work->lock); // re-entered by its owner, as engine operations call one another
        work->counter++;
        kLock_Exit(work->lock);
        // One of the two enters is still open here. If the inner exit released the lock
        // completely, this increment would race with the other threads.
        work->counter++;
        kLock_Exit(work->lock);
    }
    return kOK;
}

TEST(LockTest, ReentrantLockExcludesOtherThreads)
{
    CountingWork work;
    ASSERT_EQ(kOK, kLock_Construct(&work.lock));
    std::vector<kThread> threads(4);
    for (kThread& t : threads)
        ASSERT_EQ(kOK, kThread_Construct(&t, nestedIncrements, &work, 0));
    // Destroy joins each thread, so the counter is final and can be read without the lock.
    for (kThread& t : threads)
        ASSERT_EQ(kOK, kThread_Destroy(t));
    // 4 threads times 5000 rounds times 2 increments gives 40000.
    EXPECT_EQ(4 * 5000 * 2, work.counter);
    kLock_Destroy(work.lock);
}

TEST(LockTest, ExitWithoutHoldingIsRefused)
{
    kLock lock = nullptr;
    ASSERT_EQ(kOK, kLock_Construct(&lock));
    EXPECT_EQ(kERROR_PARAMETER, kLock_Exit(lock));
    ASSERT_EQ(kOK, kLock_Enter(lock));
    kStatus otherExit = kOK;
    // Joined at once, so otherExit is written before it is read. The owner's own exit afterwards
    // must still succeed, which shows that the refused one left the lock held.
    std::thread([&] { otherExit = kLock_Exit(lock); }).join();
    EXPECT_EQ(kERROR_PARAMETER, otherExit);
    EXPECT_EQ(kOK, kLock_Exit(lock));
    kLock_Destroy(lock);

    kSemaphoreLock semaphore = nullptr;
    ASSERT_EQ(kOK, kSemaphoreLock_Construct(&semaphore));
    // A new semaphore lock starts free, so an exit without an enter is refused rather than counted
    // as an extra release.
    EXPECT_EQ(kERROR_PARAMETER, kSemaphoreLock_Exit(semaphore));
    kSemaphoreLock_Destroy(semaphore);
}

TEST(LockTest, SemaphoreLockMayBeReleasedByAnotherThread)
{
    kSemaphoreLock semaphore = nullptr;
    ASSERT_EQ(kOK, kSemaphoreLock_Construct(&semaphore));
    ASSERT_EQ(kOK, kSemaphoreLock_Enter(semaphore));
    std::atomic<bool> entered { false };
    std::thread waiter([&] {
        // The test thread already holds the lock, so this enter can only finish after the exit
        // made by the third thread below.
        kSemaphoreLock_Enter(semaphore);
        entered = true;
    });
    std::thread([&] { kSemaphoreLock_Exit(semaphore); }).join();
    ASSERT_TRUE(waitUntil([&] { return entered.load(); }));
    waiter.join();
    // Gives back the waiter's hold from the test thread, once more from a thread that did not
    // enter.
    EXPECT_EQ(kOK, kSemaphoreLock_Exit(semaphore));
    kSemaphoreLock_Destroy(semaphore);
}

} // namespace
