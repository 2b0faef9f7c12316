#include "HealthGenerator.h"

#include "CheckStatus.h"
#include "ResultLimits.h"

#include <chrono>
#include <corra/containers.h>
#include <corra/object.h>
#include <corra/result.h>
#include <corra/values.h>

namespace {

struct Row {
    k64s id;
    k64s instance; // -1: the node id
    k64s value;
};

// The indicators in the order the client lists them; versions hold one byte per part, major first.
constexpr Row kRows[HealthGenerator::kRowCount] = {
    { 3000, 0, 84148224 }, // App Version 5.4.0.0
    { 3001, 0, 84148481 }, // Sorvane Version 5.4.1.1
    { 3002, 0, 1000000 }, // Memory Usage
    { 3003, 0, 1000000000 }, // Memory Capacity
    { 3004, 0, 1000 }, // Storage Usage
    { 3005, 0, 1000000 }, // Storage Capacity
    { 3006, 0, 50 }, // CPU Usage
    { 3007, 0, 0 }, // Net Out Usage
    { 3008, 0, 1000000000 }, // Net Out Capacity
    { 3009, 0, 0 }, // Net In Usage
    { 3010, 0, 1000000000 }, // Net In Capacity
    { 3011, 0, 2 }, // State
    { 3012, 0, 0 }, // Message In Drops
    { 3013, 0, 0 }, // Message Out Drops
    { 3014, 0, 0 }, // Uptime
    { 1000, 0, 2 }, // System State
    { 1001, -1, 1 }, // Node Comm Status
    { 1002, -1, 0 }, // Node Comm Errors
    { 1003, 0, 0 }, // Encoder Value
    { 1004, 0, 0 }, // Encoder Index
    { 1005, 0, 0 }, // Encoder Frequency
};

} // namespace

// The client reads past a larger health result unread.
static_assert(HealthGenerator::kRowCount <= limits::kMaxHealthRows);
static_assert(limits::ResultSize(HealthGenerator::kRowCount, 3) <= limits::kMaxHealthResultSize);

HealthGenerator::~HealthGenerator()
{
    Stop();
}

k64s HealthGenerator::Uptime_us()
{
    // 64-bit milliseconds, so the value does not wrap as a 32-bit tick count would.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return k64s(ms.count()) * 1000;
}

void HealthGenerator::Start(Endpoint endpoint, k32u nodeId)
{
    static const char* const where = "HealthGenerator::Start";
    // One connection, thread and result at a time: a second Start begins afresh.
    Stop();
    endpoint_ = endpoint;
    nodeId_ = nodeId;
    try {
        InitIndicators();
        link_.Start(endpoint.address, endpoint.port, where, [this] { threadMain(); });
    } catch (...) {
        releaseResult();
        throw;
    }
}

void HealthGenerator::Stop()
{
    link_.Stop();
    releaseResult();
}

void HealthGenerator::releaseResult()
{
    if (result_)
        kData_Dispose(result_);
    result_ = kNULL;
}

void HealthGenerator::InitIndicators()
{
    static const char* const where = "HealthGenerator::InitIndicators";
    if (result_) {
        kData_Dispose(result_);
        result_ = kNULL;
    }
    kArray2 rows = kNULL;
    CheckStatus(kArray2_Construct(&rows, kTYPE_64S, kRowCount, 3), where, __LINE__);
    for (kSize i = 0; i < kRowCount; ++i) {
        const k64s values[3]
            = { kRows[i].id, kRows[i].instance < 0 ? k64s(nodeId_) : kRows[i].instance, kRows[i].value };
        for (kSize column = 0; column < 3; ++column)
            *static_cast<k64s*>(kArray2_At(rows, i, column)) = values[column];
    }
    kStatus status = kResult_Construct(&result_, kResultId, 1, 1);
    if (kSUCCESS(status))
        status = kResult_SetItem(result_, 0, rows);
    if (!kSUCCESS(status))
        kObject_Destroy(rows);
    CheckStatus(status, where, __LINE__);
    CheckStatus(kResult_SetAttr(result_, 0, k64s(nodeId_)), where, __LINE__);
}

void HealthGenerator::SetIndicator(k64s id, k64s instance, k64s value)
{
    kArray2 rows = result_ ? kResult_Item(result_, 0) : kNULL;
    if (!rows)
        return;
    for (kSize i = 0; i < kArray2_Length(rows, 0); ++i) {
        auto* row = static_cast<k64s*>(kArray2_At(rows, i, 0));
        if (row[0] == id && row[1] == instance) {
            row[2] = value;
            return;
        }
    }
}

void HealthGenerator::refresh()
{
    const k32u state = state_;
    if (state == kStateReady || state == kStateRunning || state == kStatePaused)
        SetIndicator(3011, 0, state);
    SetIndicator(1000, 0, state);
    SetIndicator(3014, 0, Uptime_us());
}

void HealthGenerator::threadMain()
{
    bool failed = false;
    while (link_.Continues()) {
        // A failed or timed-out write leaves the stream out of step, so nothing more is sent
        // until the client stops or leaves; the simulator itself goes on.
        if (!failed) {
            refresh();
            failed = !kSUCCESS(kResult_Format(result_, link_.Serializer()));
        }
        link_.Wait(std::chrono::microseconds(kPeriod_us));
    }
}
