// Runs the processing application through the real pipe engine, with a client-object table whose
// user data the test sets, and builds the results that the modes read.
#ifndef TAVINAPP_TESTS_HALVOHARNESS_H
#define TAVINAPP_TESTS_HALVOHARNESS_H

#include "HalvoApp.h"

#include <ClientObject.h>
#include <corra/corra.h>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

// What one engine call produced; disposes of it when it goes.
class EngineOutput {
public:
    // Puts the record into its empty state before an engine call can write to it or the destructor
    // disposes of it.
    EngineOutput() { kPipeOutput_Clear(&output_); }
    ~EngineOutput() { kPipeOutput_Dispose(&output_); }
    // A copy would dispose of the same objects a second time.
    EngineOutput(const EngineOutput&) = delete;
    EngineOutput& operator=(const EngineOutput&) = delete;

    kPipeOutput* Record() { return &output_; }
    // A missing list counts as empty, so the loops below need no null check. Only the first
    // display is looked at.
    kSize Count() const { return output_.display[0] ? kArrayList_Count(output_.display[0]) : 0; }
    // The list returns the address of its element, which is itself a handle, hence the extra
    // dereference. The index must be below Count(), and the object lives only as long as this
    // output.
    kObject At(kSize index) const { return *static_cast<kObject*>(kArrayList_At(output_.display[0], index)); }
    std::vector<std::string> Labels() const
    {
        std::vector<std::string> labels;
        for (kSize i = 0; i < Count(); ++i)
            labels.push_back(kData_Label(At(i)));
        return labels;
    }
    // The sent object labelled `label`, or null.
    kObject Find(const std::string& label) const
    {
        // With equal labels the first one sent wins.
        for (kSize i = 0; i < Count(); ++i) {
            if (label == kData_Label(At(i)))
                return At(i);
        }
        return kNULL;
    }
    // No text and an empty text look the same to the caller.
    std::string Text() const { return output_.text ? kString_Chars(output_.text) : ""; }

private:
    kPipeOutput output_ {};
};

// Base fixture with one engine per test. Derived fixtures call this SetUp first and this TearDown
// before they release what they parked as user data, because the engine is stopped and destroyed
// here.
class HalvoHarness : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The callbacks are plain function pointers and cannot capture, so they find the fixture
        // through the context.
        table_.context = this;
        table_.SetUserData = [](void* context, void* data) -> kStatus {
            static_cast<HalvoHarness*>(context)->userData_ = data;
            return kOK;
        };
        table_.GetUserData
            = [](void* context) -> void* { return static_cast<HalvoHarness*>(context)->userData_; };
        // The application is not kept in a member, and the harness does not destroy it after
        // handing it to the engine. Start asks the engine for it again.
        kPipeApp app = kNULL;
        ASSERT_EQ(DescribePipeApp(&app), kOK);
        ASSERT_EQ(kPipeEngine_Create(&engine_), kOK);
        ASSERT_EQ(kPipeEngine_Init(engine_, &table_, kNULL), kOK);
        ASSERT_EQ(kPipeEngine_SetPipeApp(engine_, app), kOK);
    }

    // Stops the engine even when a test has already done so or never started it, and ignores the
    // status for that reason. The null check covers a SetUp that failed early. engine_ is not
    // cleared here.
    void TearDown() override
    {
        if (engine_) {
            EngineOutput out;
            kPipeEngine_Stop(engine_, out.Record());
            kPipeEngine_Destroy(engine_);
        }
    }

    // Goes through the client-object table, the same way the engine side sees it. Null takes back
    // what was parked.
    void SetUserData(void* data) { ClientObject_SetUserData(&table_, data); }

    // Selects the mode by name and starts it; the start's status.
    kStatus Start(const std::string& mode, EngineOutput* out = nullptr)
    {
        kPipeApp app = kPipeEngine_PipeApp(engine_);
        for (kSize i = 0; i < kPipeApp_ModeCount(app); ++i) {
            if (mode == kPipeMode_Name(kPipeApp_ModeAt(app, i))) {
                // The position in the application's mode list is the number that selects the mode.
                EXPECT_EQ(kPipeEngine_SetMode(engine_, static_cast<k32s>(i)), kOK);
                // Collects the output when the caller passes none, so that it is still disposed
                // of.
                EngineOutput local;
                return kPipeEngine_Start(engine_, out ? out->Record() : local.Record());
            }
        }
        // A misspelt name fails the test by itself, so a test that expects kERROR cannot pass by
        // accident.
        ADD_FAILURE() << "no mode " << mode;
        return kERROR;
    }

    kStatus Stop(EngineOutput* out = nullptr)
    {
        EngineOutput local;
        return kPipeEngine_Stop(engine_, out ? out->Record() : local.Record());
    }

    // Runs the inputs (taken over and disposed of) through the current mode.
    void Process(std::vector<kObject> inputs, EngineOutput& out)
    {
        kArrayList list = kNULL;
        // The list is declared as holding results, but tests also put strings into it to see how a
        // mode reacts.
        ASSERT_EQ(kArrayList_Construct(&list, kTYPE_RESULT, inputs.size()), kOK);
        for (kObject& input : inputs)
            ASSERT_EQ(kArrayList_Add(list, &input), kOK);
        kStatus status = kPipeEngine_Process(engine_, list, out.Record());
        // Input that a mode drops must still give a positive status, so this holds for malformed
        // objects as well.
        EXPECT_GT(status, 0);
        // Disposes of the inputs along with the list; the caller must not touch them afterwards.
        kData_Dispose(list);
    }
    void Process(kObject input, EngineOutput& out) { Process(std::vector<kObject> { input }, out); }

    kPipeEngine engine_ = kNULL;
    ClientObject table_ {};
    // Not owned: the test that parks something also destroys it, after the engine has gone.
    void* userData_ = nullptr;
};

// The items belong to the result from here on, and callers dispose only of the result. An item may
// be null, which the malformed cases use.
inline kResult MakeResult(k64s id, std::vector<k64s> attributes, std::vector<kObject> items)
{
    kResult result = kNULL;
    EXPECT_EQ(kResult_Construct(&result, id, attributes.size(), items.size()), kOK);
    for (kSize i = 0; i < attributes.size(); ++i)
        kResult_SetAttr(result, i, attributes[i]);
    for (kSize i = 0; i < items.size(); ++i)
        EXPECT_EQ(kResult_SetItem(result, i, items[i]), kOK);
    return result;
}

// A height x width array of 8-bit pixels, pixel (y, x) = y * 16 + x.
inline kArray2 MakePixels(kSize width, kSize height, kType type = kTYPE_8U)
{
    kArray2 pixels = kNULL;
    // The height comes first here although the parameters start with the width: MakePixels(3, 2)
    // makes 2 rows of 3 pixels.
    EXPECT_EQ(kArray2_Construct(&pixels, type, height, width), kOK);
    // Wider types get the shape but no values. In a byte array pixel (1, 2) is 18, and rows from
    // 16 on wrap around.
    if (kArray2_ItemSize(pixels) == 1) {
        auto* data = static_cast<k8u*>(kArray2_Data(pixels));
        for (kSize y = 0; y < height; ++y)
            for (kSize x = 0; x < width; ++x)
                data[y * width + x] = static_cast<k8u>(y * 16 + x);
    }
    return pixels;
}

inline kArray1 MakeArray1(kType type, std::vector<k64u> values)
{
    kArray1 array = kNULL;
    EXPECT_EQ(kArray1_Construct(&array, type, values.size()), kOK);
    const kSize size = kType_Size(type);
    // Copies the leading bytes of each value, which are the low ones on a little-endian machine;
    // an element larger than 8 bytes is filled only in part.
    for (kSize i = 0; i < values.size(); ++i)
        std::memcpy(kArray1_At(array, i), &values[i], size < 8 ? size : 8);
    return array;
}

// One element of the record type itself, unlike the stamps that MakeArray1 builds from separate
// 64-bit words.
inline kArray1 MakeStampRecord(const kStamp& stamp)
{
    kArray1 array = kNULL;
    EXPECT_EQ(kArray1_Construct(&array, kTYPE_STAMP, 1), kOK);
    std::memcpy(kArray1_At(array, 0), &stamp, sizeof(stamp));
    return array;
}

using ProfileLine = std::vector<std::pair<k16s, k16s>>;

// A [line][point][x, z] profile; every line must have the same number of points.
inline kArray3 MakeProfile(const std::vector<ProfileLine>& lines)
{
    // The first line sets the length for all of them. No lines at all give 0 x 0 x 2.
    const kSize points = lines.empty() ? 0 : lines[0].size();
    kArray3 profile = kNULL;
    EXPECT_EQ(kArray3_Construct(&profile, kTYPE_16S, lines.size(), points, 2), kOK);
    for (kSize n = 0; n < lines.size(); ++n) {
        for (kSize p = 0; p < points; ++p) {
            *static_cast<k16s*>(kArray3_At(profile, n, p, 0)) = lines[n][p].first;
            *static_cast<k16s*>(kArray3_At(profile, n, p, 1)) = lines[n][p].second;
        }
    }
    return profile;
}

// A Free result of one batch with a stamp record {frame, 10000 * frame, 20 * frame, 25, 5}.
inline kResult MakeFreeResult(
    k64s device, k64u frame, const std::vector<ProfileLine>& lines = { { { 100, 200 } } })
{
    // Frame 3, for example, has timestamp 30000 and position 60.
    kStamp stamp { frame, frame * 10000, static_cast<k64s>(20 * frame), 25, 5 };
    return MakeResult(
        kRESULT_ID_FREE, { device, 50, 100, 25, -32768 }, { MakeStampRecord(stamp), MakeProfile(lines) });
}

#endif
