/*
 * Checks kString as callers use it: editing in place, printf-style formatting, and splitting into
 * a kArrayList of strings. A test constructs its handles, runs one operation after another on the
 * same object so that later results build on earlier ones, and destroys the handles at the end.
 * tokensOf turns a split result into standard strings that can be compared directly.
 */
#include <corra/corra.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// An item slot holds a kString handle, so the pointer from At is cast to kString* and read through
// once. The texts are copied, so the result does not depend on the list staying alive.
std::vector<std::string> tokensOf(kArrayList list)
{
    std::vector<std::string> out;
    for (kSize i = 0; i < kArrayList_Count(list); ++i)
        out.push_back(kString_Chars(*static_cast<kString*>(kArrayList_At(list, i))));
    return out;
}

} // namespace

TEST(String, EditsReplaceAppendAndClear)
{
    kString s = nullptr;
    ASSERT_EQ(kString_Construct(&s, nullptr), kOK);
    EXPECT_STREQ(kString_Chars(s), "");

    EXPECT_EQ(kString_Import(s, "x = 3, value = ", kFALSE), kOK);
    EXPECT_EQ(kString_Import(s, "17", kTRUE), kOK);
    EXPECT_STREQ(kString_Chars(s), "x = 3, value = 17");
    EXPECT_EQ(kString_Length(s), 17u);

    // Appending null succeeds and adds nothing; the length stays 15 + 2 = 17.
    EXPECT_EQ(kString_Import(s, nullptr, kTRUE), kOK);
    EXPECT_EQ(kString_Length(s), 17u);

    kString copy = nullptr;
    ASSERT_EQ(kString_Construct(&copy, "other"), kOK);
    EXPECT_EQ(kString_Assign(copy, s), kOK);
    EXPECT_STREQ(kString_Chars(copy), "x = 3, value = 17");

    // The string's own text as input: appended, then formatted in, without reading freed memory.
    EXPECT_EQ(kString_Import(copy, kString_Chars(copy), kTRUE), kOK);
    EXPECT_EQ(kString_Length(copy), 34u);
    EXPECT_EQ(kString_Setf(copy, "[%s]", kString_Chars(copy)), kOK);
    EXPECT_EQ(kString_Length(copy), 36u);
    // Back to 17 characters, so that clearing s below can show that copy holds its own text.
    EXPECT_EQ(kString_Assign(copy, s), kOK);

    EXPECT_EQ(kString_Clear(s), kOK);
    EXPECT_STREQ(kString_Chars(s), "");
    EXPECT_EQ(kString_Length(s), 0u);
    EXPECT_STREQ(kString_Chars(copy), "x = 3, value = 17");

    kObject_Destroy(copy);
    kObject_Destroy(s);
}

TEST(String, FormatsSixtyFourBitValuesAndLongTexts)
{
    kString s = nullptr;
    ASSERT_EQ(kString_Construct(&s, "old"), kOK);
    const k64s big = -9000000000000000001LL;
    EXPECT_EQ(kString_Setf(s, "Device Id: %" PRId64 "\n", big), kOK);
    EXPECT_STREQ(kString_Chars(s), "Device Id: -9000000000000000001\n");

    EXPECT_EQ(kString_Setf(s, "%.2" PRId64, static_cast<k64s>(7)), kOK);
    EXPECT_STREQ(kString_Chars(s), "07");

    // Addf appends where Setf replaces. Read as signed, this value would print as -1.
    EXPECT_EQ(kString_Addf(s, "/%" PRIu64, static_cast<k64u>(UINT64_MAX)), kOK);
    EXPECT_STREQ(kString_Chars(s), "07/18446744073709551615");

    // Longer than any fixed scratch buffer: nothing is cut.
    const std::string longText(5000, 'a');
    EXPECT_EQ(kString_Setf(s, "%s|%d", longText.c_str(), 5), kOK);
    EXPECT_EQ(std::string(kString_Chars(s)), longText + "|5");

    kObject_Destroy(s);
}

TEST(String, SplitAtAnyDelimiterDropsEmptyParts)
{
    struct Case {
        const char* text;
        const char* delimiters;
        std::vector<std::string> tokens;
    };
    // Leading, trailing and adjacent delimiters give no tokens, so "///" yields an empty list;
    // with no delimiters the text comes back as one token.
    const Case cases[] = {
        { "System/Group A/Sensor 1", "/\\", { "System", "Group A", "Sensor 1" } },
        { "System\\Group", "/\\", { "System", "Group" } },
        { "System/", "/\\", { "System" } },
        { "a//b", "/", { "a", "b" } },
        { "//a\\/\\b//", "/\\", { "a", "b" } },
        { "", "/", {} },
        { "///", "/", {} },
        { "no delimiter", "/", { "no delimiter" } },
        { "a,b;c", ",;", { "a", "b", "c" } },
        { "kept whole", "", { "kept whole" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        kString s = nullptr;
        ASSERT_EQ(kString_Construct(&s, c.text), kOK);
        kArrayList tokens = nullptr;
        ASSERT_EQ(kString_Split(s, c.delimiters, &tokens), kOK);
        // tokensOf casts the items to kString, which is valid only for this item type.
        EXPECT_EQ(kArrayList_ItemType(tokens), kTYPE_STRING);
        EXPECT_EQ(tokensOf(tokens), c.tokens);
        EXPECT_EQ(kData_Dispose(tokens), kOK);
        kObject_Destroy(s);
    }
}
