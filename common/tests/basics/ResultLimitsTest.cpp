#include "ResultLimits.h"

#include <corra/corra.h>
#include <gtest/gtest.h>
#include <string>

namespace {

// The serialised size of a result of `rows` rows of three 64-bit values, with `attributes`
// attributes and labels of the given lengths on the result and on its array.
k64u serialisedSize(kSize rows, kSize attributes = 1, size_t resultLabel = 0, size_t arrayLabel = 0)
{
    kArray2 array = kNULL;
    kResult result = kNULL;
    kMemory memory = kNULL;
    kSerializer serializer = kNULL;
    EXPECT_GT(kArray2_Construct(&array, kTYPE_64S, rows, 3), 0);
    EXPECT_GT(kResult_Construct(&result, 1000, attributes, 1), 0);
    EXPECT_GT(kResult_SetItem(result, 0, array), 0);
    if (resultLabel)
        EXPECT_GT(kData_SetLabel(result, std::string(resultLabel, 'r').c_str()), 0);
    if (arrayLabel)
        EXPECT_GT(kData_SetLabel(array, std::string(arrayLabel, 'a').c_str()), 0);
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

// The limits both ends use are the sizes the serializer really writes, labels and attributes
// included.
TEST(ResultLimits, SizesAreThoseOfTheSerialisedResults)
{
    for (kSize rows : { kSize(0), kSize(3), kSize(21), kSize(80), kSize(limits::kMaxEventRows),
             kSize(limits::kMaxHealthRows) })
        EXPECT_EQ(serialisedSize(rows), limits::ResultSize(rows, 3)) << rows << " rows";
    EXPECT_EQ(serialisedSize(64, 5, 10, 7), limits::ResultSize(64, 3, 5, 10, 7));
    EXPECT_EQ(serialisedSize(limits::kMaxHealthRows, limits::kMaxAttributes, limits::kMaxLabelBytes,
                  limits::kMaxLabelBytes),
        limits::kMaxHealthResultSize);
    EXPECT_EQ(serialisedSize(limits::kMaxEventRows, limits::kMaxAttributes, limits::kMaxLabelBytes,
                  limits::kMaxLabelBytes),
        limits::kMaxEventResultSize);
}

// What a server may send fits, whatever our simulator sends: a master's table of the largest
// system with all eight system indicators (two of them per node) and every indicator of its
// own, and events with more rows than the three the client shows, labelled or not.
TEST(ResultLimits, TheLargestResultsAServerMaySendFit)
{
    const k64u nodes = limits::kMaxDevices;
    const k64u masterRows = 15 + 8 + 2 * (nodes - 1);
    EXPECT_GE(limits::kMaxHealthResultSize, serialisedSize(masterRows + 2));
    EXPECT_GE(limits::kMaxHealthResultSize, serialisedSize(197'200 / 24));
    EXPECT_GE(limits::kMaxHealthRows, limits::kNodeIndicators + 8 * nodes);
    EXPECT_GE(limits::kMaxEventResultSize, serialisedSize(80, 1, 0, 0));
    EXPECT_GE(limits::kMaxEventResultSize, serialisedSize(64, 1, 64, 64));
    EXPECT_GE(limits::kMaxEventResultSize, serialisedSize(3 * nodes, 1, 0, 0));
    // Still far below what a hostile peer may announce.
    EXPECT_LT(limits::kMaxHealthResultSize, 1u << 20);
    EXPECT_LT(limits::kMaxEventResultSize, 1u << 20);
}
