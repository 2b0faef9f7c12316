// Feeds arbitrary bytes to what the simulator's engine reads at start from its program folder:
// the settings file "Morlet.xml" (CSettings::Load and what the engine makes of it: storage
// folder, modes, nodes, playback options) and the id file "Id.xml" in the storage folder. Each
// input is written to a folder of this run's own and an engine is built on it, asked what a
// client would ask, and destroyed (which saves the settings back). Whatever the files hold, the
// engine starts on what it could read, or on defaults, and never crashes or leaks.
//
// Input: two bytes give the length of the settings file's part, the rest is the id file.
#include "SimEngine.h"

#include <corra/corra.h>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

struct Folder {
    std::filesystem::path path;
    Folder()
    {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); // the engine logs on stdout
        if (null >= 0) {
            ::dup2(null, 1);
            ::close(null);
        }
        char pattern[] = "/tmp/fuzz-engine-files-XXXXXX";
        if (!::mkdtemp(pattern))
            std::abort();
        path = pattern;
        std::atexit([] { std::filesystem::remove_all(instance()->path); });
    }
    static Folder* instance()
    {
        static Folder* folder = new Folder; // lives for the whole run
        return folder;
    }
};

void write(const std::filesystem::path& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::filesystem::path& folder = Folder::instance()->path;
    if (size < 2)
        return 0;
    const size_t settingsSize = std::min(size - 2, size_t(data[0]) | size_t(data[1]) << 8);
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    std::filesystem::create_directories(folder / "storage");
    write(folder / "Morlet.xml", data + 2, settingsSize);
    write(folder / "storage" / "Id.xml", data + 2 + settingsSize, size - 2 - settingsSize);

    CSimEngine::Options options;
    options.programFolder = folder.string();
    options.consumerPort = 0;
    try {
        CSimEngine engine(options);
        std::vector<k32u> ids;
        engine.GetDeviceIds(ids);
        (void)engine.Model();
        engine.Stop();
    } catch (const std::exception&) {
        // a consumer port that cannot be built is reported so
    }
    return 0;
}
