#include "gl/FontLocator.h"

#include <gtest/gtest.h>

using vexal::FontRequest;
using vexal::LocateFont;

TEST(FontLocator, FindsAReadableFileForEachFamilyAndStyle)
{
    struct Case {
        FontRequest request;
    } cases[] = {
        { { "", vexal::kFontFamilySerif, false, false } },
        { { "", vexal::kFontFamilySans, true, false } },
        { { "", vexal::kFontFamilyMonospace, false, true } },
        { { "Arial", vexal::kFontFamilySans, false, false } },
        { { "No Such Face Anywhere", 7, false, false } },
    };
    for (const Case& c : cases) {
        const vexal::FontFile file = LocateFont(c.request);
        ASSERT_FALSE(file.path.empty()) << c.request.face;
        std::vector<unsigned char> bytes;
        EXPECT_TRUE(vexal::ReadFontFile(file.path, bytes)) << file.path;
        EXPECT_GT(bytes.size(), 1000u);
    }
}

TEST(FontLocator, StylesAndFamiliesGiveDistinctFiles)
{
    const auto regular = LocateFont({ "", vexal::kFontFamilySans, false, false }).path;
    EXPECT_NE(regular, LocateFont({ "", vexal::kFontFamilySans, true, false }).path);
    EXPECT_NE(regular, LocateFont({ "", vexal::kFontFamilyMonospace, false, false }).path);
    EXPECT_EQ(regular, LocateFont({ "", vexal::kFontFamilySans, false, false }).path);
}

TEST(FontLocator, UnreadableFileIsRefused)
{
    std::vector<unsigned char> bytes { 1, 2, 3 };
    EXPECT_FALSE(vexal::ReadFontFile("/nonexistent/font.ttf", bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(vexal::ReadFontFile("/proc/self", bytes));
}
