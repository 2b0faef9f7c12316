// Feeds arbitrary bytes to the capture file reader as a recorded file, both read into memory
// and read as it plays. Opening either fails cleanly or finds a usable size within the file;
// playing then gives only whole messages, up to that size, and rewinds to the same ones.
#include "CheckStatus.h"
#include "DataFile.h"

#include <corra/corra.h>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Plays the file to its end and returns the number of messages.
size_t play(CDataFile& file)
{
    size_t messages = 0;
    CRecordedMessage message;
    while (file.NextRecorded(message)) {
        if (file.Position() > file.Size() || (message.length > 0 && !message.bytes))
            std::abort();
        ++messages;
    }
    return messages;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = ::memfd_create("capture", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    for (size_t written = 0; written < size;) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0) {
            ::close(fd);
            return 0;
        }
        written += size_t(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    size_t counts[2] = {};
    for (int streamed = 0; streamed < 2; ++streamed) {
        try {
            CDataFile file(path, streamed ? 0 : CDataFile::kInMemoryLimit);
            if (file.Size() > size)
                std::abort();
            counts[streamed] = play(file);
            file.Rewind();
            if (play(file) != counts[streamed])
                std::abort(); // a rewound file plays the same messages
        } catch (const corra_exception&) {
            counts[streamed] = 0;
        }
    }
    if (counts[0] != counts[1])
        std::abort(); // in memory or streamed, the same file plays the same
    ::close(fd);
    return 0;
}
