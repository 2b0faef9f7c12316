/*
 * Checks the line FormatError builds from an operation, two optional details and a status, and
 * that the logging calls return their text even when no window exists to show it.
 */
#include "kInfoLog.h"

#include <gtest/gtest.h>

namespace {

struct FormatCase {
    const char* first;
    const char* second;
    kStatus status;
    const char* text;
};

TEST(InfoLogFormatError, NamesTheStatusOrGivesItsHexForm)
{
    // A status without a name prints as its 32 bits unsigned: -986 is 0x100000000 - 0x3da =
    // 0xfffffc26. One detail is enough to bring in both places, so an empty one leaves its comma.
    const FormatCase cases[] = {
        { "", "", kOK, "Open failed!  kStatus = kOK" },
        { "", "", kERROR, "Open failed!  kStatus = kERROR" },
        { "", "", kERROR_HANDLE, "Open failed!  kStatus = kERROR_HANDLE" },
        { "", "", kERROR_TIMEOUT, "Open failed!  kStatus = kERROR_TIMEOUT" },
        { "", "", kERROR_INVALID_GENERATION, "Open failed!  kStatus = kERROR_INVALID_GENERATION" },
        { "", "", -986, "Open failed!  kStatus = 0xfffffc26" },
        { "", "", -984, "Open failed!  kStatus = 0xfffffc28" },
        { "", "", 2, "Open failed!  kStatus = 0x00000002" },
        { "a", "b", kERROR_MEMORY, "Open failed!  a, b, kStatus = kERROR_MEMORY" },
        { "a", "", kERROR_OS, "Open failed!  a, , kStatus = kERROR_OS" },
        { "", "b", kERROR_OS, "Open failed!  , b, kStatus = kERROR_OS" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(kInfoLog::FormatError(c.first, c.second, "Open", c.status), c.text);
}

TEST(InfoLogFormatError, WithoutLogWindowTheLineIsDroppedButReturned)
{
    // A live window would receive the lines logged below.
    ASSERT_EQ(kInfoLog::GetInfoLogCtrl(), nullptr);
    EXPECT_EQ(kInfoLog::LogAlert("Text", "one", "two"), "Text (one, two)");
    EXPECT_EQ(kInfoLog::LogError("x", "y", "Save", kERROR), "Save failed!  x, y, kStatus = kERROR");
}

} // namespace
