/*
 * Builds capture files by pushing stamped messages, and now and then a bare object, through one
 * serializer onto one file. Writer owns that pair, and its scope decides when the file is
 * released. The builders make a result, then hand it to WriteMessage, which takes it over whether
 * or not the write succeeds. Failed library calls become exceptions through check, so handles are
 * released before it is called on a bad status. Content is computed from frame numbers and
 * constants alone, so the same arguments give the same data.
 */
#include "CaptureWriter.h"

#include <algorithm>
#include <cmath>
#include <corra/containers.h>
#include <corra/io.h>
#include <corra/object.h>
#include <corra/result.h>
#include <corra/serializer.h>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace capture {

namespace {

void check(kStatus status, const char* what)
{
    if (!kSUCCESS(status))
        throw std::runtime_error(std::string(what) + " failed (status " + std::to_string(status) + ")");
}

} // namespace

Writer::Writer(const std::string& path)
{
    check(kFile_Construct(&file_, path.c_str(), kFILE_MODE_WRITE), ("creating " + path).c_str());
    kStatus status = kSerializer_Construct(&serializer_, file_);
    if (!kSUCCESS(status)) {
        // The destructor does not run when a constructor throws, so the file has to be released
        // here. The status is already known to be bad, so the check below throws.
        kObject_Destroy(file_);
        check(status, "kSerializer_Construct");
    }
}

Writer::~Writer()
{
    // The serializer was built on the file, so it goes first.
    kObject_Destroy(serializer_);
    kObject_Destroy(file_);
}

void Writer::WriteObject(kObject object)
{
    check(kSerializer_Write(serializer_, object), "kSerializer_Write");
}

void Writer::WriteMessage(k64u time_ticks, kObject data, k64u frame)
{
    kStamp stamp {};
    stamp.frame = frame;
    stamp.time = time_ticks;
    kMsg message = kNULL;
    kStatus status = kMsg_Construct(&message, &stamp, data);
    if (!kSUCCESS(status)) {
        // No message exists to carry the data yet, so it is disposed of here to keep the promise
        // that the caller never gets it back.
        if (data)
            kData_Dispose(data);
        check(status, "kMsg_Construct");
    }
    status = kSerializer_Write(serializer_, message);
    // Disposing of the message comes before the status check, otherwise a failed write would throw
    // past it and leak.
    kData_Dispose(message);
    check(status, "kSerializer_Write");
}

k64u Writer::Position() const
{
    return kFile_Position(file_);
}

kResult MakeResult(k64s id, k64u frame, size_t bytes)
{
    kResult result = kNULL;
    check(kResult_Construct(&result, id, 1, 1), "kResult_Construct");
    kResult_SetAttr(result, 0, k64s(frame));
    kArray1 array = kNULL;
    kStatus status = kArray1_Construct(&array, kTYPE_BYTE, bytes);
    if (kSUCCESS(status)) {
        auto* data = static_cast<k8u*>(kArray1_Data(array));
        // The pattern wraps at a byte: frame 254 with 4 bytes gives 254, 255, 0, 1.
        for (size_t i = 0; i < bytes; ++i)
            data[i] = k8u((frame + i) & 0xFF);
        status = kResult_SetItem(result, 0, array);
        // Once set, the array belongs to the result and goes with it; only a refused array is
        // still ours to destroy.
        if (!kSUCCESS(status))
            kObject_Destroy(array);
    }
    if (!kSUCCESS(status)) {
        kData_Dispose(result);
        check(status, "MakeResult");
    }
    return result;
}

// Stamps are converted from the total offset, not summed step by step, so truncation does not
// build up: at 1 us apart, message 125 gets 128 ticks, where adding one truncated tick each time
// would give 125. Frames count from 0.
void WriteStream(const std::string& path, k64u count, k64u interval_us, size_t bytes, k64s resultId)
{
    Writer writer(path);
    for (k64u i = 0; i < count; ++i)
        writer.WriteMessage(UsToTicks(i * interval_us), MakeResult(resultId, i, bytes), i);
}

void WriteGolden(const std::string& path)
{
    Writer writer(path);
    writer.WriteMessage(0, MakeResult(7, 1, 4), 1);
    kString note = kNULL;
    check(kString_Construct(&note, "golden"), "kString_Construct");
    writer.WriteObject(note);
    kData_Dispose(note);
    // 10000 us become 10240 ticks.
    writer.WriteMessage(UsToTicks(10000), MakeResult(7, 2, 4), 2);
}

void WriteFixtures(const std::string& folder)
{
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    auto at = [&folder](const char* name) { return (fs::path(folder) / name).string(); };

    {
        Writer empty(at("empty.kdat"));
    }

    // Three whole messages, then the first half of a fourth.
    {
        k64u whole = 0;
        k64u end = 0;
        {
            Writer writer(at("three_plus_half.kdat"));
            for (k64u i = 0; i < 4; ++i) {
                writer.WriteMessage(UsToTicks(i * 1000), MakeResult(99, i, 16), i);
                // After the third message (i is 2) the position marks the end of the last whole
                // one.
                if (i == 2)
                    whole = writer.Position();
            }
            end = writer.Position();
        }
        // The inner scope has closed the writer before the file is cut. With whole at 300 and end
        // at 400 the file would keep 350 bytes.
        fs::resize_file(at("three_plus_half.kdat"), whole + (end - whole) / 2);
    }

    // A message, an object that is not a message, a message.
    {
        Writer writer(at("mixed.kdat"));
        writer.WriteMessage(0, MakeResult(1, 1, 8), 1);
        kString text = kNULL;
        check(kString_Construct(&text, "not a message"), "kString_Construct");
        writer.WriteObject(text);
        kData_Dispose(text);
        writer.WriteMessage(1024, MakeResult(1, 2, 8), 2);
    }

    // Stamps in ticks, as the loop and pacing cases state them.
    {
        Writer writer(at("loop3.kdat"));
        // These are raw ticks, 0, 100 and 200, not passed through UsToTicks.
        for (k64u i = 0; i < 3; ++i)
            writer.WriteMessage(i * 100, MakeResult(3, i, 4), i);
    }
    {
        Writer writer(at("single.kdat"));
        // The only stamp is far from 0, about 4.88 s in ticks.
        writer.WriteMessage(5000000, MakeResult(1, 0, 4), 0);
    }
    // Each file's first stamp is its time 0: both start with a message at 0 (frame 100 on b),
    // then a is due at 2, 4, 6, 8 ms and b at 1, 3, 5, 7, 9 ms.
    {
        Writer a(at("interleave_a.kdat"));
        Writer b(at("interleave_b.kdat"));
        b.WriteMessage(0, MakeResult(11, 100, 4), 100);
        for (k64u i = 0; i < 5; ++i) {
            // 2048 ticks are 2 ms, and the 1024 added for b shifts it by 1 ms.
            a.WriteMessage(i * 2048, MakeResult(10, i, 4), i);
            b.WriteMessage(1024 + i * 2048, MakeResult(11, i, 4), i);
        }
    }
    // 20 results 10 ms apart, for the end-to-end pace.
    WriteStream(at("paced.kdat"), 20, 10000, 64, 1);
}

namespace {

// A Free result (id 1) of one batch: a stamp record and a [line][point][x, z] profile in 0.05 mm.
kResult makeFreeResult(k64s device, k64u frame, const std::vector<std::vector<k16s>>& lines)
{
    kResult result = kNULL;
    check(kResult_Construct(&result, 1, 5, 2), "kResult_Construct");
    const k64s attributes[] = { device, 50, 100, 50, -32768 };
    for (kSize i = 0; i < 5; ++i)
        kResult_SetAttr(result, i, attributes[i]);
    kArray1 stamp = kNULL;
    kStatus status = kArray1_Construct(&stamp, kTYPE_STAMP, 1);
    if (kSUCCESS(status)) {
        // The record's second value is not converted to ticks and starts at 10000 for frame 1,
        // while WriteDemo stamps that frame's message 0.
        const kStamp record { frame, frame * 10000, k64s(20 * frame), 25, 5 };
        std::memcpy(kArray1_At(stamp, 0), &record, sizeof(record));
        if (!kSUCCESS(status = kResult_SetItem(result, 0, stamp)))
            kObject_Destroy(stamp);
    }
    kArray3 profile = kNULL;
    // The first line sets the point count for all, two values per point, so 402 values mean 201
    // points. Lines must be equally long, because the copy below packs them back to back without
    // checking.
    const kSize points = lines.empty() ? 0 : lines[0].size() / 2;
    // A failure in an earlier step skips the later ones and falls through to the single cleanup at
    // the end.
    if (kSUCCESS(status))
        status = kArray3_Construct(&profile, kTYPE_16S, lines.size(), points, 2);
    if (kSUCCESS(status)) {
        auto* values = static_cast<k16s*>(kArray3_Data(profile));
        for (const auto& line : lines)
            values = std::copy(line.begin(), line.end(), values);
        if (!kSUCCESS(status = kResult_SetItem(result, 1, profile)))
            kObject_Destroy(profile);
    }
    if (!kSUCCESS(status)) {
        kObject_Destroy(result);
        check(status, "building a Free result");
    }
    return result;
}

// Rounds to the nearest 0.05 mm step: -400 mm becomes -8000. The input must stay within about 1638
// mm either side of 0 to fit 16 bits.
k16s units(double mm)
{
    return k16s(std::lround(mm / 0.05));
}

} // namespace

void WriteDemo(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    // Free mode: the sensors 1001 and 1002 at 100 Hz for 5 s, two lines of 201 points from
    // x = -400 mm to +400 mm, the second line 100 mm below the first. 1001 sees a travelling
    // wave with a gap in it, 1002 a box moving along x.
    constexpr int kFrames = 500;
    constexpr int kPoints = 201;
    constexpr double kPi = 3.14159265358979323846;
    Writer writer((std::filesystem::path(folder) / "free_2sensors.kdat").string());
    for (int f = 1; f <= kFrames; ++f) {
        // Frames start at 1 but time at 0, and both sensors share the frame's stamp.
        const k64u time = UsToTicks(k64u(f - 1) * 10000);
        for (k64s device : { 1001, 1002 }) {
            std::vector<std::vector<k16s>> lines(2);
            for (int p = 0; p < kPoints; ++p) {
                const double x = -400.0 + 4.0 * p;
                double z = 0;
                bool missing = false;
                if (device == 1001) {
                    // The wave is 400 mm long, spans z from 160 to 240 mm, and moves 4 mm towards
                    // negative x per frame, repeating every 100 frames.
                    z = 200.0 + 40.0 * std::sin(2 * kPi * (x / 400.0 + f / 100.0));
                    // On the 4 mm grid this drops five points, x = -48 to -32.
                    missing = x >= -50.0 && x <= -30.0;
                } else {
                    // The centre advances 4 mm per frame from -296 and jumps back to -300 at frame
                    // 150. The strict comparison below raises the 29 points within 56 mm of it to
                    // 230 mm.
                    const double centre = -300.0 + std::fmod(4.0 * f, 600.0);
                    z = 150.0 + (std::fabs(x - centre) < 60.0 ? 80.0 : 0.0);
                }
                for (int n = 0; n < 2; ++n) {
                    // A missing point still pushes its pair of nulls, which keeps both lines at
                    // 201 points as makeFreeResult needs.
                    lines[size_t(n)].push_back(missing ? k16S_NULL : units(x));
                    lines[size_t(n)].push_back(missing ? k16S_NULL : units(z - 100.0 * n));
                }
            }
            writer.WriteMessage(time, makeFreeResult(device, k64u(f), lines), k64u(f));
        }
    }
}

} // namespace capture
