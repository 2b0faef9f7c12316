// Feeds arbitrary bytes to the start-up recovery as the record of a Restore stopped part-way, in a
// storage folder laid out as such a Restore leaves it: old files kept aside (one of them still
// linked at its name), staged copies, a staged name that is a link to a file outside, and a link
// among the stored files. Whatever the record says, the file outside is never changed, nothing
// appears beside the storage folder, and a record that reads, of either form, is the same bytes
// written again.
// Half of the mutations set the closing CRC-32 to what the bytes now hold, so the checks past it
// are reached. The seeds (tools/fuzzseeds) name the files laid out here.
#include "Crc32.h"
#include "RestoreRecord.h"
#include "StorageReplace.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const char* const kOutsideBytes = "outside";

// The run's folder: "outside.txt" and the storage folder, laid out again for every input.
const std::string& root()
{
    static const std::string folder = [] {
        // In memory where the machine has it: every input syncs the folder a few times.
        static char name[] = "/dev/shm/fuzz-restore-XXXXXX";
        static char onDisk[] = "/tmp/fuzz-restore-XXXXXX";
        if (!::mkdtemp(name) && !::mkdtemp(std::strcpy(name, onDisk)))
            std::abort();
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(name, ignored);
        });
        return std::string(name);
    }();
    return folder;
}

void write(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void layOut(const std::string& storage, const uint8_t* record, size_t size)
{
    const std::string aside = storage + "/_restore-old.f6g7h8";
    fs::create_directories(aside);
    write(storage + "/A.xml", "old A");
    write(storage + "/B.xml", "new B");
    write(storage + "/Keep.txt", "stays");
    write(storage + "/_restore.a1b2c3", "new A");
    write(storage + "/_restore.c3d4e5", "new C");
    fs::create_symlink("../outside.txt", storage + "/_restore.link01");
    fs::create_symlink("../outside.txt", storage + "/link.xml");
    // A is still linked at its name; B's old file was moved aside.
    if (::link((storage + "/A.xml").c_str(), (aside + "/0").c_str()) != 0)
        std::abort();
    write(aside + "/1", "old B");
    write(aside + "/" RESTORE_RECORD_NAME, std::string(reinterpret_cast<const char*>(record), size));
}

} // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    size = LLVMFuzzerMutate(data, size, maxSize);
    if ((seed & 1) || size < 20)
        return size;
    const k32u crc = Crc32(data, size - 4);
    std::memcpy(data + size - 4, &crc, 4);
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RestoreRecord record;
    if (kSUCCESS(RestoreRecord_Parse(data, size, record))) {
        const std::vector<k8u> again = RestoreRecord_Format(record);
        if (again.size() != size || std::memcmp(again.data(), data, size) != 0)
            std::abort();
    }

    const std::string& folder = root();
    const std::string storage = folder + "/storage";
    write(folder + "/outside.txt", kOutsideBytes);
    layOut(storage, data, size);
    StorageReplace_Recover(storage);
    if (read(folder + "/outside.txt") != kOutsideBytes)
        std::abort();
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != "outside.txt" && name != "storage")
            std::abort();
        ++entries;
    }
    if (entries != 2)
        std::abort();
    fs::remove_all(storage);
    return 0;
}
