#include "mesh/CGLFont.h"

#include <gtest/gtest.h>

namespace {

TEST(GLFont, MeasuresWithoutAContext)
{
    CGLFont bitmap;
    ASSERT_EQ(bitmap.Create("", 0), 1);
    EXPECT_GT(bitmap.CharWidth('1'), 0);
    EXPECT_EQ(bitmap.GetStringWidth("11"), 2 * bitmap.GetStringWidth("1"));
    EXPECT_EQ(bitmap.GetStringWidth(""), 0.0f);
    EXPECT_GT(bitmap.Height(), 0);
    for (const char* s : { "", "1", "Wg" })
        EXPECT_EQ(bitmap.GetStringHeight(s), static_cast<float>(bitmap.Height())) << s;
    // Codes above 127 (Latin-1) are measured like any other, the last one included.
    EXPECT_GT(bitmap.GetStringWidth("\xE9"), 0.0f);
    EXPECT_GT(bitmap.CharWidth(255), 0);
    EXPECT_EQ(bitmap.ListBase(), 0u); // no lists before the first draw

    CGLFont outline;
    ASSERT_EQ(outline.Create("", 1), 1);
    EXPECT_TRUE(outline.IsOutline());
    EXPECT_FLOAT_EQ(outline.GetStringWidth("11"), 2 * outline.GetStringWidth("1"));
    EXPECT_GT(outline.GetStringWidth("1"), 0.1f); // em units
    EXPECT_LT(outline.GetStringWidth("1"), 1.0f);
    EXPECT_EQ(outline.GetStringHeight(""), 0.0f);
    EXPECT_GT(outline.GetStringHeight("H"), outline.GetStringHeight("."));
}

} // namespace
