// mkcapture: writes capture files (recorded data for the simulator) deterministically.
//
//   mkcapture fixtures <folder>          the test fixtures
//   mkcapture golden <file>              the golden file of the serialised form
//   mkcapture stream <file> <count> <interval_us> <bytes>
//                                        <count> results of <bytes> bytes, <interval_us> apart
//   mkcapture demo <folder>              the demo's recorded data (Free mode, two sensors)
#include "CaptureWriter.h"

#include <corra/object.h>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

int usage()
{
    std::fprintf(stderr,
        "usage: mkcapture fixtures <folder>\n"
        "       mkcapture golden <file>\n"
        "       mkcapture stream <file> <count> <interval_us> <bytes>\n"
        "       mkcapture demo <folder>\n");
    return 2;
}

bool number(const char* text, unsigned long long& value)
{
    char* end = nullptr;
    value = std::strtoull(text, &end, 10);
    return end && *end == '\0' && end != text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const std::string command = argv[1];
    Corra_Initialize();
    int code = 0;
    try {
        if (command == "fixtures" && argc == 3) {
            capture::WriteFixtures(argv[2]);
        } else if (command == "demo" && argc == 3) {
            capture::WriteDemo(argv[2]);
        } else if (command == "golden" && argc == 3) {
            capture::WriteGolden(argv[2]);
        } else if (command == "stream" && argc == 6) {
            unsigned long long count = 0, interval = 0, bytes = 0;
            if (!number(argv[3], count) || !number(argv[4], interval) || !number(argv[5], bytes)
                || bytes > (1ull << 28))
                code = usage();
            else
                capture::WriteStream(argv[2], count, interval, size_t(bytes));
        } else {
            code = usage();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkcapture: %s\n", e.what());
        code = 1;
    }
    Corra_Terminate();
    return code;
}
