// scripts/test-env.sh, as a developer reruns one binary with an option of their own: the options
// given are merged into the defaults, each replacing only the default of its key.
#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace {

// The three option variables as test-env.sh hands them to the command it runs, given `settings`
// (shell assignments) in an environment that has none of them.
std::string OptionsSeen(const std::string& settings)
{
    const std::string command = "env -u ASAN_OPTIONS -u LSAN_OPTIONS -u UBSAN_OPTIONS " + settings
        + " " TAVIN_SOURCE_DIR "/scripts/test-env.sh sh -c "
          "'printf \"%s\\n%s\\n%s\" \"$ASAN_OPTIONS\" \"$LSAN_OPTIONS\" \"$UBSAN_OPTIONS\"'";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    std::array<char, 512> chunk {};
    for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;)
        output.append(chunk.data(), n);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return output;
}

TEST(TestEnvironment, OptionsGivenAreMergedIntoTheDefaults)
{
    const std::string suppressions = "suppressions=" TAVIN_SOURCE_DIR "/scripts/lsan.supp";
    struct Case {
        std::string settings, expected;
    } const cases[] = {
        { "",
            "detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0\n" + suppressions
                + ":print_suppressions=0\nprint_stacktrace=1:halt_on_error=1" },
        { "ASAN_OPTIONS=fast_unwind_on_malloc=0",
            "detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0:fast_unwind_on_malloc=0\n"
                + suppressions + ":print_suppressions=0\nprint_stacktrace=1:halt_on_error=1" },
        { "ASAN_OPTIONS=detect_leaks=0:fast_unwind_on_malloc=0 LSAN_OPTIONS=print_suppressions=1 "
          "UBSAN_OPTIONS=halt_on_error=0:report_error_type=1",
            "detect_leaks=0:abort_on_error=0:intercept_tls_get_addr=0:fast_unwind_on_malloc=0\n"
                + suppressions
                + ":print_suppressions=1\nprint_stacktrace=1:halt_on_error=0:report_error_type=1" },
        { "LSAN_OPTIONS=suppressions=/elsewhere.supp ASAN_OPTIONS=:",
            "detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0\n"
            "suppressions=/elsewhere.supp:print_suppressions=0\nprint_stacktrace=1:halt_on_error=1" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(OptionsSeen(c.settings), c.expected) << c.settings;
}

} // namespace
