#include "CaptureWriter.h"

#include <corra/containers.h>
#include <corra/io.h>
#include <corra/object.h>
#include <corra/result.h>
#include <corra/serializer.h>
#include <filesystem>
#include <stdexcept>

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
        kObject_Destroy(file_);
        check(status, "kSerializer_Construct");
    }
}

Writer::~Writer()
{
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
        if (data)
            kData_Dispose(data);
        check(status, "kMsg_Construct");
    }
    status = kSerializer_Write(serializer_, message);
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
        for (size_t i = 0; i < bytes; ++i)
            data[i] = k8u((frame + i) & 0xFF);
        status = kResult_SetItem(result, 0, array);
        if (!kSUCCESS(status))
            kObject_Destroy(array);
    }
    if (!kSUCCESS(status)) {
        kData_Dispose(result);
        check(status, "MakeResult");
    }
    return result;
}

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
                if (i == 2)
                    whole = writer.Position();
            }
            end = writer.Position();
        }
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
        for (k64u i = 0; i < 3; ++i)
            writer.WriteMessage(i * 100, MakeResult(3, i, 4), i);
    }
    {
        Writer writer(at("single.kdat"));
        writer.WriteMessage(5000000, MakeResult(1, 0, 4), 0);
    }
    // Each file's first stamp is its time 0: both start with a message at 0 (frame 100 on b),
    // then a is due at 2, 4, 6, 8 ms and b at 1, 3, 5, 7, 9 ms.
    {
        Writer a(at("interleave_a.kdat"));
        Writer b(at("interleave_b.kdat"));
        b.WriteMessage(0, MakeResult(11, 100, 4), 100);
        for (k64u i = 0; i < 5; ++i) {
            a.WriteMessage(i * 2048, MakeResult(10, i, 4), i);
            b.WriteMessage(1024 + i * 2048, MakeResult(11, i, 4), i);
        }
    }
    // 20 results 10 ms apart, for the end-to-end pace.
    WriteStream(at("paced.kdat"), 20, 10000, 64, 1);
}

} // namespace capture
