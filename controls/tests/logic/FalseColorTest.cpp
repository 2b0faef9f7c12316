/*
 * Maps rows of numbers to colours and compares them with a ramp that runs from black to white
 * through blue, cyan, green, yellow, red and magenta. A helper builds a one-row source and target
 * image, runs the mapping and repacks the target's bytes into integers. The ramp itself is tested
 * on its own first; the later tests rely on its ends and its middle to show which values entered
 * the range.
 */
#include "FalseColor.h"

#include <cmath>
#include <corra/corra.h>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

// Maps one row of values of pixel type `type` and returns the 0x00RRGGBB colours.
template <typename T> std::vector<k32u> MapRow(kType type, std::vector<T> values, kStatus* status = nullptr)
{
    kImage source = nullptr, target = nullptr;
    kImage_Construct(&source, type, values.size(), 1);
    std::memcpy(kImage_Data(source), values.data(), values.size() * sizeof(T));
    kImage_Construct(&target, kTYPE_RGB, values.size(), 1);
    const kStatus s = vexal::FalseColorMap(source, target);
    if (status)
        *status = s;
    // A target pixel takes four bytes, with blue first, then green and red; the fourth is ignored.
    // A single row means that no row stride has to be considered.
    std::vector<k32u> out;
    const k8u* p = static_cast<const k8u*>(kImage_Data(target));
    for (std::size_t i = 0; i < values.size(); ++i)
        out.push_back(p[4 * i] | (p[4 * i + 1] << 8) | (p[4 * i + 2] << 16));
    kObject_Destroy(source);
    kObject_Destroy(target);
    return out;
}

constexpr k32u kBlack = 0, kWhite = 0xFFFFFF;

TEST(FalseColor, RampStopsMatchTheTable)
{
    // The ramp has seven segments of 256 positions, 0 to 1791, and positions outside are clamped
    // to its ends. Neighbouring segments meet in the same colour: 255 and 256 are both pure blue,
    // because green starts the second segment at 0.
    struct Stop {
        int g;
        k32u bgr; // as blue | green << 8 | red << 16
    };
    for (const Stop& s :
        { Stop { -1, 0 }, Stop { 0, 0 }, Stop { 255, 255 }, Stop { 256, 255 }, Stop { 511, 0xFFFF },
            Stop { 767, 0xFF00 }, Stop { 1023, 0xFFFF00 }, Stop { 1279, 0xFF0000 }, Stop { 1535, 0xFF00FF },
            Stop { 1536, 0xFF00FF }, Stop { 1791, 0xFFFFFF }, Stop { 1792, 0xFFFFFF } })
        EXPECT_EQ(vexal::FalseColorRamp(s.g), s.bgr) << s.g;
}

TEST(FalseColor, NullsAndFlatImagesAreBlackAndTheRangeSpansBlackToWhite)
{
    EXPECT_EQ(MapRow<k16u>(kTYPE_16U, { 65535, 65535 }), (std::vector<k32u> { kBlack, kBlack }));
    // The null 65535 is left out of the maximum, so 1000 is the top of the range and becomes
    // white. Had it counted, 1000 would land near the dark end.
    EXPECT_EQ(MapRow<k16u>(kTYPE_16U, { 0, 1000, 65535 }), (std::vector<k32u> { kBlack, kWhite, kBlack }));
    EXPECT_EQ(MapRow<k16s>(kTYPE_16S, { 7, 7 }), (std::vector<k32u> { kBlack, kBlack }))
        << "min not below max";
    EXPECT_EQ(
        MapRow<k32s>(kTYPE_32S, { -2147483647 - 1, -5, 5 }), (std::vector<k32u> { kBlack, kBlack, kWhite }));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(MapRow<k32f>(kTYPE_32F, { nan, 1.f, 2.f, nan }),
        (std::vector<k32u> { kBlack, kBlack, kWhite, kBlack }))
        << "NaN counts as null";
    EXPECT_EQ(MapRow<k32f>(kTYPE_32F, { nan, nan }), (std::vector<k32u> { kBlack, kBlack }));
}

TEST(FalseColor, InfinitiesAreNullAndTakeNoPartInTheRange)
{
    const float inf = std::numeric_limits<float>::infinity();
    // One infinity used to make every position NaN: the whole image black.
    EXPECT_EQ(MapRow<k32f>(kTYPE_32F, { -inf, 1.f, 2.f, 3.f }),
        (std::vector<k32u> { kBlack, kBlack, 0x80FF00, kWhite }));
    EXPECT_EQ(MapRow<k32f>(kTYPE_32F, { 1.f, inf, 3.f }), (std::vector<k32u> { kBlack, kBlack, kWhite }));
    EXPECT_EQ(MapRow<k32f>(kTYPE_32F, { -inf, inf }), (std::vector<k32u> { kBlack, kBlack }));
    const double dinf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(MapRow<k64f>(kTYPE_64F, { 0.0, dinf, -dinf, 2.0 }),
        (std::vector<k32u> { kBlack, kBlack, kBlack, kWhite }));
}

TEST(FalseColor, ExtremeSixtyFourBitValuesDoNotOverflow)
{
    const double big = std::numeric_limits<double>::max();
    // max - min exceeds the largest double; the middle (0) is ramp position 896, red = 128.
    EXPECT_EQ(MapRow<k64f>(kTYPE_64F, { -0.75 * big, 0.0, 0.75 * big }),
        (std::vector<k32u> { kBlack, 0x80FF00, kWhite }));
    // The smallest 64-bit integer is the null, so the lowest usable value is the negated maximum.
    // Their difference of nearly 2^64 does not fit a signed 64-bit integer.
    EXPECT_EQ(
        MapRow<k64s>(kTYPE_64S, { std::numeric_limits<k64s>::max(), -std::numeric_limits<k64s>::max() }),
        (std::vector<k32u> { kWhite, kBlack }));
    // The largest unsigned value is the null and comes out black, while the one just below it is
    // the real maximum and comes out white. The two differ by 1, which a double cannot tell apart
    // at this size, so the null test has to be made on the integer.
    EXPECT_EQ(
        MapRow<k64u>(kTYPE_64U, { 0, ~0ull - 1, ~0ull }), (std::vector<k32u> { kBlack, kWhite, kBlack }));
}

TEST(FalseColor, RefusesOtherPixelTypes)
{
    // Starts as kOK so that the expected error can come only from the mapping; the returned
    // colours mean nothing here.
    kStatus status = kOK;
    MapRow<k32u>(kTYPE_RGB, { 1, 2 }, &status);
    EXPECT_EQ(status, kERROR);
}

} // namespace
