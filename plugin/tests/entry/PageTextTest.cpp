// The pages' number reading and entry texts, apart from the widgets.
#include "PageText.h"

#include <climits>
#include <gtest/gtest.h>

namespace {

TEST(PageText, DecimalsAreReadAsACConversionDoesButNeverCut)
{
    struct Case {
        const char* text;
        bool ok;
        k64s value;
    };
    // 2147483648 is one past INT_MAX, and the last text does not even fit in 64 bits; both are
    // refused, not wrapped.
    const Case cases[] = {
        { "25", true, 25 },
        { "  7 sensors", true, 7 },
        { "abc", true, 0 }, // no digits: 0
        { "", true, 0 },
        { "-2147483648", true, INT_MIN },
        { "2147483647", true, INT_MAX },
        { "2147483648", false, 0 },
        { "99999999999", false, 0 },
        { "-99999999999999999999999", false, 0 },
    };
    for (const Case& c : cases) {
        // Starting at -1 shows that the 0 for "abc" was really written.
        k64s value = -1;
        EXPECT_EQ(ParseDecimal(c.text, INT_MIN, INT_MAX, &value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    EXPECT_FALSE(ParseDecimal("26", 0, 25, nullptr));
    EXPECT_FALSE(ParseDecimal("-1", 0, 25, nullptr));
}

TEST(PageText, VertexLinesKeepTheirColumns)
{
    // Each number is right-aligned in ten places after a space. INT_MIN needs eleven characters,
    // so it widens its column and is not cut.
    EXPECT_EQ(VertexEntryText(2, 150, -2), "2:        150         -2");
    EXPECT_EQ(VertexEntryText(11, INT_MIN, INT_MAX), "11: -2147483648 2147483647");
}

} // namespace
