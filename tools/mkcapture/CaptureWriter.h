// Writes capture files: the serialised stream of stamped messages that the plug-in's capture
// mode records and the simulator plays back. Stamp times are ticks of 1/1.024 us.
#ifndef TOOLS_CAPTUREWRITER_H
#define TOOLS_CAPTUREWRITER_H

#include <corra/types.h>
#include <string>

namespace capture {

// Microseconds to stamp ticks (1.024 ticks per microsecond).
constexpr k64u UsToTicks(k64u us)
{
    return us * 1024 / 1000;
}

class Writer {
public:
    // Creates or replaces the file; throws std::runtime_error when it cannot.
    explicit Writer(const std::string& path);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Writes any object as it stands (the caller keeps it).
    void WriteObject(kObject object);
    // Writes one message with the stamp {frame, time} holding `data`, which it disposes of.
    void WriteMessage(k64u time_ticks, kObject data, k64u frame = 0);
    // Bytes written so far.
    k64u Position() const;

private:
    kFile file_ = kNULL;
    kSerializer serializer_ = kNULL;
};

// A result with the id, attribute 0 = frame and one item: `bytes` bytes of a fixed pattern
// (a byte array, item type 157) that starts with the frame number.
kResult MakeResult(k64s id, k64u frame, size_t bytes);

// The fixture files of the simulator's tests, written into `folder`.
void WriteFixtures(const std::string& folder);
// The small golden file that pins the serialised form of capture files.
void WriteGolden(const std::string& path);
// `count` results of `bytes` bytes each, `interval_us` apart (0: all due at once).
void WriteStream(const std::string& path, k64u count, k64u interval_us, size_t bytes, k64s resultId = 1);

// The demo's recorded data, written into `folder`: "free_2sensors.kdat", Free results of the
// sensors 1001 and 1002 at 100 Hz for 5 s.
void WriteDemo(const std::string& folder);

} // namespace capture

#endif
