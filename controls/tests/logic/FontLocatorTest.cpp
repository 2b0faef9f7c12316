/*
 * Looks up font files through fontconfig and reads them, using the fonts installed on the machine
 * that runs the tests. Requests are answered from a cache, whose effect is observed through a
 * counter of configuration loads. One test points fontconfig at an empty configuration and
 * therefore has to restore the environment before it ends.
 */
#include "gl/FontLocator.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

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

// On a machine where fontconfig finds no font (here: a configuration naming no font folder), a
// request that found nothing is answered from the cache the next time, without loading the whole
// configuration again.
TEST(FontLocator, ARequestThatFindsNothingIsNotLookedUpAgain)
{
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/fontlocator-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string configFile = std::string(folder) + "/fonts.conf";
    {
        // The inner scope closes the stream, so the text is on disk before fontconfig opens the
        // file.
        std::ofstream config(configFile);
        config << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
    }
    const char* previous = std::getenv("FONTCONFIG_FILE");
    // The text is copied because setenv may invalidate the pointer that getenv returned; later
    // that pointer is just tested for null.
    const std::string kept = previous ? previous : "";
    setenv("FONTCONFIG_FILE", configFile.c_str(), 1);

    const FontRequest request { "A Face No Other Test Asks For", vexal::kFontFamilySerif, true, true };
    // Earlier tests in the same process may have loaded configurations, so the counts are compared
    // with this starting value. The face is unique for a similar reason: a cached answer would
    // hide the first load.
    const std::size_t loads = vexal::FontConfigurationLoads();
    EXPECT_TRUE(LocateFont(request).path.empty()) << "no font folder, no font";
    EXPECT_EQ(vexal::FontConfigurationLoads(), loads + 1);
    EXPECT_TRUE(LocateFont(request).path.empty());
    EXPECT_TRUE(LocateFont(request).path.empty());
    EXPECT_EQ(vexal::FontConfigurationLoads(), loads + 1) << "the failure answered from the cache";

    previous ? setenv("FONTCONFIG_FILE", kept.c_str(), 1) : unsetenv("FONTCONFIG_FILE");
    // The file goes first, since rmdir removes only empty folders.
    std::remove(configFile.c_str());
    rmdir(folder);
}

TEST(FontLocator, UnreadableFileIsRefused)
{
    // Starts with content to show that a failed read empties the buffer and does not leave old
    // bytes behind.
    std::vector<unsigned char> bytes { 1, 2, 3 };
    EXPECT_FALSE(vexal::ReadFontFile("/nonexistent/font.ttf", bytes));
    EXPECT_TRUE(bytes.empty());
    // This path leads to a directory, which exists but cannot be read as a file.
    EXPECT_FALSE(vexal::ReadFontFile("/proc/self", bytes));
}
