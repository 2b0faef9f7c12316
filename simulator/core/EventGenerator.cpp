#include "EventGenerator.h"

#include "CheckStatus.h"
#include "ResultLimits.h"

#include <chrono>
#include <corra/containers.h>
#include <corra/object.h>
#include <corra/result.h>
#include <corra/values.h>

// The client reads past a larger event unread.
static_assert(EventGenerator::kRowCount <= limits::kMaxEventRows);
static_assert(limits::ResultSize(EventGenerator::kRowCount, 3) <= limits::kMaxEventResultSize);

EventGenerator::~EventGenerator()
{
    Stop();
}

void EventGenerator::Start(k32u address, k32u port, k64u period_us)
{
    static const char* const where = "EventGenerator::Start";
    // One connection, thread and result at a time: a client that starts events again after
    // the previous one left (the generator outlives control connections) gets a fresh start.
    Stop();
    period_us_ = period_us ? period_us : kDefaultPeriod_us;
    failed_ = false;
    try {
        kArray2 rows = kNULL;
        CheckStatus(kArray2_Construct(&rows, kTYPE_64S, kRowCount, 3), where, __LINE__);
        kStatus status = kResult_Construct(&result_, 1001, 1, 1);
        if (kSUCCESS(status))
            status = kResult_SetItem(result_, 0, rows);
        if (!kSUCCESS(status))
            kObject_Destroy(rows);
        CheckStatus(status, where, __LINE__);
        CheckStatus(kResult_SetAttr(result_, 0, 0), where, __LINE__);
        link_.Start(address, port, where, [this] { threadMain(); });
    } catch (...) {
        releaseResult();
        throw;
    }
}

void EventGenerator::Stop()
{
    link_.Stop();
    releaseResult();
}

void EventGenerator::releaseResult()
{
    if (result_)
        kData_Dispose(result_);
    result_ = kNULL;
}

kStatus EventGenerator::SendEvent(k64u t_us)
{
    kArray2 rows = kResult_Item(result_, 0);
    const k64s values[3][3] = {
        { 3003, 0, k64s(t_us / 500) },
        { 3004, 0, k64s(t_us / 1000000) },
        { 3005, 0, 0 },
    };
    for (kSize row = 0; row < 3; ++row)
        for (kSize column = 0; column < 3; ++column)
            *static_cast<k64s*>(kArray2_At(rows, row, column)) = values[row][column];
    return kResult_Format(result_, link_.Serializer());
}

void EventGenerator::threadMain()
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    k64u t = 0;
    while (link_.Continues()) {
        k64u elapsed
            = k64u(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
        k64u d = elapsed >= t ? elapsed - t : 0;
        k64u n = d / period_us_;
        if (n == 0) {
            link_.Wait(std::chrono::microseconds(period_us_ - d));
            continue;
        }
        if (n > kMaxCatchUp) {
            t += (n - 1) * period_us_;
            n = 1;
        }
        for (k64u i = 0; i < n; ++i, t += period_us_) {
            // A client that closed its event socket or stopped reading: the stream is out of
            // step, so nothing more is sent until the events are stopped.
            if (!failed_ && !kSUCCESS(SendEvent(t)))
                failed_ = true;
        }
    }
}
