#include "ResultLimits.h"

#include <corra/corra.h>
#include <gtest/gtest.h>

namespace {

// The serialised size of a result as the event and health sources build it.
k64u serialisedSize(kSize rows)
{
    kArray2 array = kNULL;
    kResult result = kNULL;
    kMemory memory = kNULL;
    kSerializer serializer = kNULL;
    EXPECT_GT(kArray2_Construct(&array, kTYPE_64S, rows, 3), 0);
    EXPECT_GT(kResult_Construct(&result, 1000, 1, 1), 0);
    EXPECT_GT(kResult_SetItem(result, 0, array), 0);
    EXPECT_GT(kMemory_Construct(&memory, nullptr, 0), 0);
    EXPECT_GT(kSerializer_Construct(&serializer, memory), 0);
    EXPECT_GT(kResult_Format(result, serializer), 0);
    const k64u size = kMemory_Length(memory);
    kObject_Destroy(serializer);
    kObject_Destroy(memory);
    kData_Dispose(result);
    return size;
}

} // namespace

// The limits both ends use are the sizes the serializer really writes.
TEST(ResultLimits, SizesAreThoseOfTheSerialisedResults)
{
    for (kSize rows : { kSize(0), kSize(3), kSize(21), kSize(limits::kMaxEventRows),
             kSize(limits::HealthRows(limits::kMaxDevices)) })
        EXPECT_EQ(serialisedSize(rows), limits::ResultSize(rows, 3)) << rows << " rows";
    EXPECT_EQ(serialisedSize(limits::HealthRows(limits::kMaxDevices)), limits::kMaxHealthResultSize);
    // Far above the 16 KiB that held only about 330 nodes, far below what a peer may announce.
    EXPECT_GT(limits::kMaxHealthResultSize, 190u * 1024);
    EXPECT_LT(limits::kMaxHealthResultSize, 256u * 1024);
}
