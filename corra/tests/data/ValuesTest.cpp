/*
 * Checks the small value types: packed colours and versions, IPv4 addresses, and running sample
 * statistics. The packed types are tested from parts to a word and from the word back to parts or
 * text, and the text functions also with buffers that just fit and buffers one byte short. The
 * distribution is fed samples and then asked for its figures, and Init starts it afresh.
 */
#include <corra/corra.h>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

TEST(Color, ChannelsAndTheRedLowOrder)
{
    // With no alpha given the colour is opaque: 120 is 0x78 and the top byte becomes 0xFF.
    const kColor grey = kColor_FromRgb(120, 120, 120);
    EXPECT_EQ(grey, 0xFF787878u);
    const kColor c = kColor_FromArgb(0x80, 0x11, 0x22, 0x33);
    EXPECT_EQ(c, 0x80112233u);
    EXPECT_EQ(kColor_A(c), 0x80);
    EXPECT_EQ(kColor_R(c), 0x11);
    EXPECT_EQ(kColor_G(c), 0x22);
    EXPECT_EQ(kColor_B(c), 0x33);
    // Alpha is dropped and red moves to the low byte: 0x11 | 0x22 << 8 | 0x33 << 16.
    EXPECT_EQ(kColor_ToRgb(c), 0x00332211u);
    // Stored little-endian the word reads b, g, r, a.
    kArgb bytes;
    std::memcpy(&bytes, &c, sizeof(bytes));
    EXPECT_EQ(bytes.b, 0x33);
    EXPECT_EQ(bytes.a, 0x80);
}

TEST(Version, PartsAreBytesAndPrintDotted)
{
    struct Case {
        k32u major, minor, release, build;
        kVersion word;
        const char* text;
    };
    const Case cases[] = {
        { 5, 4, 0, 0, 84148224u, "5.4.0.0" }, { 5, 4, 1, 1, 84148481u, "5.4.1.1" },
        { 0, 0, 0, 0, 0u, "0.0.0.0" }, { 255, 255, 255, 255, 0xFFFFFFFFu, "255.255.255.255" },
        { 0x105, 0x204, 0x300, 0xFFFF, 0x050400FFu, "5.4.0.255" }, // parts above 255 are masked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const kVersion v = kVersion_Create(c.major, c.minor, c.release, c.build);
        EXPECT_EQ(v, c.word);
        char text[32];
        ASSERT_EQ(kVersion_ToString(v, text, sizeof(text)), kOK);
        EXPECT_STREQ(text, c.text);
        ASSERT_EQ(kVersion_ToString(v, text, std::strlen(c.text) + 1), kOK);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(kVersion_ToString(v, text, std::strlen(c.text)), kERROR_PARAMETER);
    }
    EXPECT_EQ(kVersion_Major(84148481u), 5u);
    EXPECT_EQ(kVersion_Build(84148481u), 1u);
    EXPECT_EQ(kVersion_ToString(1, nullptr, 10), kERROR_PARAMETER);
}

TEST(IpAddress, TextRoundTripsForDottedIpv4Only)
{
    struct Good {
        const char* text;
        k32u address;
        const char* printed;
    };
    const Good good[] = {
        { "0.0.0.0", 0u, "0.0.0.0" }, { "127.0.0.1", 0x7F000001u, "127.0.0.1" },
        { "192.168.1.10", 0xC0A8010Au, "192.168.1.10" },
        { "255.255.255.255", 0xFFFFFFFFu, "255.255.255.255" },
        { "010.001.000.009", 0x0A010009u, "10.1.0.9" }, // leading zeroes are decimal
    };
    for (const Good& g : good) {
        SCOPED_TRACE(g.text);
        // Zeroed first, so the version 4 checked below must come from the parser.
        kIpAddress a = {};
        ASSERT_EQ(kIpAddress_FromText(g.text, &a), kOK);
        EXPECT_EQ(a.version, 4u);
        EXPECT_EQ(a.address, g.address);
        char text[16];
        ASSERT_EQ(kIpAddress_ToText(a, text, sizeof(text)), kOK);
        EXPECT_STREQ(text, g.printed);
        ASSERT_EQ(kIpAddress_Format(a, text, sizeof(text)), kOK);
        EXPECT_STREQ(text, g.printed);
    }

    // Refused are wrong part counts, empty parts, values above 255, signs, spaces, trailing text,
    // and a part of four digits even when its value is small, as in 0004.
    const char* bad[] = { "", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.256", "1.2.3.4 ", " 1.2.3.4",
        "1..2.3", "1.2.3.", ".1.2.3", "a.b.c.d", "localhost", "1.2.3.-4", "+1.2.3.4", "1.2.3.0004",
        "1.2.3.4x", "99999999999.1.1.1", "::1" };
    for (const char* text : bad) {
        kIpAddress a = kIpAddress_Ipv4(0x01020304u);
        EXPECT_EQ(kIpAddress_FromText(text, &a), kERROR_PARAMETER) << '"' << text << '"';
        EXPECT_EQ(a.address, 0x01020304u) << "a failed parse leaves the address alone";
    }
    kIpAddress a = {};
    EXPECT_EQ(kIpAddress_FromText(nullptr, &a), kERROR_PARAMETER);

    char small[15]; // one short of "255.255.255.255"
    EXPECT_EQ(kIpAddress_ToText(kIpAddress_Ipv4(0xFFFFFFFFu), small, sizeof(small)), kERROR_PARAMETER);
    EXPECT_EQ(kIpAddress_ToText(kIpAddress_Ipv4(0x7F000001u), small, sizeof(small)), kOK);
}

TEST(Distribution, StatisticsOfSamples)
{
    kDistribution d;
    ASSERT_EQ(kDistribution_Init(&d, "Profile Process"), kOK);
    // Start at -1, so the zeros expected of an empty distribution must have been written by the
    // call.
    k64s count = -1, min = -1, max = -1, avg = -1, sd = -1;
    ASSERT_EQ(kDistribution_Statistics(&d, &count, &min, &max, &avg, &sd), kOK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 0);
    EXPECT_EQ(avg, 0);
    EXPECT_EQ(sd, 0);

    // The sum is 40, so the mean is 40 / 8 = 5; the squared deviations sum to 32, and the root of
    // 32 / 8 is 2.
    for (k64s v : { 2, 4, 4, 4, 5, 5, 7, 9 })
        ASSERT_EQ(kDistribution_AddSample(&d, v), kOK);
    EXPECT_STREQ(d.name, "Profile Process");
    EXPECT_EQ(d.last, 9);
    ASSERT_EQ(kDistribution_Statistics(&d, &count, &min, &max, &avg, &sd), kOK);
    EXPECT_EQ(count, 8);
    EXPECT_EQ(min, 2);
    EXPECT_EQ(max, 9);
    EXPECT_EQ(avg, 5);
    EXPECT_EQ(sd, 2);
    // The output pointers are optional.
    EXPECT_EQ(kDistribution_Statistics(&d, nullptr, nullptr, nullptr, nullptr, nullptr), kOK);

    // Extreme samples saturate instead of overflowing.
    ASSERT_EQ(kDistribution_Init(&d, std::string(200, 'n').c_str()), kOK);
    EXPECT_EQ(std::strlen(d.name), sizeof(d.name) - 1);
    // Two such samples exceed a 64-bit sum. Wrapped, it would be -2 and the average -1, which the
    // check for a positive average catches.
    ASSERT_EQ(kDistribution_AddSample(&d, INT64_MAX), kOK);
    ASSERT_EQ(kDistribution_AddSample(&d, INT64_MAX), kOK);
    ASSERT_EQ(kDistribution_Statistics(&d, &count, &min, &max, &avg, &sd), kOK);
    EXPECT_EQ(max, INT64_MAX);
    EXPECT_GT(avg, 0);
}
