/*
 * Shows selected frames of sensor results as line plots and a combined text. FreeProcess validates
 * each input and decides by its frame index whether it is shown; FreeProcessFrame then updates the
 * sensor's record, sends the combined text once all active sensors have reported, and sends the
 * plot that FreeSendPlot builds. The context made by FreeStart holds the frame counters, a
 * reusable point buffer and one record per configuration entry, so record i and entry i must
 * describe the same sensor. FreeStop destroys all of it except the borrowed run configuration.
 */
#include "FreeMode.h"

#include "HalvoApp.h"
#include <corra/ObjectHolder.h>

#include <ClientObject.h>
#include <cstring>

// The extern declaration in the header gives this const array external linkage; without it the
// array would be local to this file. Its length must match the modulo in FreeSendPlot.
const kColor kFREE_LINE_COLORS[8] = {
    0xFFFF0000u,
    0xFF00FF00u,
    0xFFFFC0CBu,
    0xFF0000FFu,
    0xFFFFFF00u,
    0xFF800080u,
    0xFF008000u,
    0xFF008080u,
};

namespace {

struct StampWords {
    k64s frame;
    k64s time;
    k64s position;
    k64s inputs;
};

// A stamp of item type 190 carries a temperature before the inputs; other stamps are four words.
StampWords readStamp(kArray1 stamp)
{
    StampWords words {};
    // The caller must have checked the array with isStamp, since the copies below read a whole
    // record or four words without looking at the count. Using memcpy avoids any assumption about
    // the alignment or type of the stored data.
    const void* data = kArray1_Data(stamp);
    if (kArray1_ItemType(stamp) == kTYPE_STAMP) {
        kStamp record;
        std::memcpy(&record, data, sizeof(record));
        words = { static_cast<k64s>(record.frame), static_cast<k64s>(record.time), record.position,
            static_cast<k64s>(record.inputs) };
    } else {
        k64s raw[4];
        std::memcpy(raw, data, sizeof(raw));
        words = { raw[0], raw[1], raw[2], raw[3] };
    }
    return words;
}

bool isStamp(kObject item)
{
    if (!item || !kObject_Is(item, kTYPE_ARRAY1))
        return false;
    // The minimum counts match what readStamp copies: one record, or four words of 8 bytes, so an
    // array of three words is refused.
    switch (kArray1_ItemType(item)) {
    case kTYPE_STAMP:
        return kArray1_Count(item) >= 1;
    case kTYPE_64S:
    case kTYPE_64U:
        return kArray1_Count(item) >= 4;
    default:
        return false;
    }
}

bool isProfile(kObject item)
{
    // The last dimension holds the values of one point. FreeSendPlot reads the first two, so a
    // larger dimension is accepted and the extra values are skipped.
    return item && kObject_Is(item, kTYPE_ARRAY3) && kArray3_ItemType(item) == kTYPE_16S
        && kArray3_Length(item, 2) >= 2;
}

FreeSensorRecord* recordAt(FreeContext* context, kSize index)
{
    // Does no range check of its own; the index must be below the count of the sensors array.
    return static_cast<FreeSensorRecord*>(kArray1_At(context->sensors, index));
}

kStatus buildSensorText(kString text, kResult result)
{
    // The string is reused from frame to frame, so the old content has to go first.
    kStatus status = kString_Clear(text);
    if (status > 0)
        status = kString_Addf(text,
            "Device Id: %" PRId64 "\nX Resolution (micron): %" PRId64 "\nY Resolution (micron): %" PRId64
            "\nZ Resolution (micron): %" PRId64 "\nNullRange: %" PRId64 "\n",
            kResult_Attr(result, 0), kResult_Attr(result, 1), kResult_Attr(result, 2),
            kResult_Attr(result, 3), kResult_Attr(result, 4));
    // Items alternate between stamp and profile: batch b has its stamp at 2b and its profile at 2b
    // + 1. An odd last item is left out, so five items make two batches.
    const kSize batches = kResult_ItemCount(result) / 2;
    for (kSize b = 0; b < batches && status > 0; ++b) {
        const StampWords stamp = readStamp(kResult_Item(result, 2 * b));
        status = kString_Addf(text,
            "Batch %u:\n  Frame Index: %" PRId64 "\n  Timestamp: %" PRId64 "\n  Position: %" PRId64
            "\n  Inputs: %" PRId64 "\n\n",
            static_cast<unsigned>(b), stamp.frame, stamp.time, stamp.position, stamp.inputs);
    }
    return status;
}

} // namespace

kStatus FreeProfileName(k32u serial, kChar* name, kSize capacity)
{
    // The longest serial has ten digits, which makes 20 characters with the terminating zero.
    return kStrPrintf(name, capacity, "S/N%u Prof.", static_cast<unsigned>(serial));
}

bool FreeResultIsWellFormed(kResult result)
{
    const kSize items = kResult_ItemCount(result);
    if (items < 2)
        return false;
    // The stamps of all batches are checked because buildSensorText prints each of them, but only
    // the first profile, because that is the only one drawn.
    for (kSize b = 0; b < items / 2; ++b) {
        if (!isStamp(kResult_Item(result, 2 * b)))
            return false;
    }
    return isProfile(kResult_Item(result, 1));
}

kStatus FreeStart(void** context, kPipeEngine engine)
{
    auto* owner = static_cast<ClientObject*>(kPipeEngine_Owner(engine));
    auto* runConfig = owner ? static_cast<RunConfig*>(ClientObject_GetUserData(owner)) : nullptr;
    // Without the page's run configuration there is nothing to select sensors by.
    if (!runConfig)
        return kERROR;

    FreeContext* made = nullptr;
    if (kMalloc(sizeof(FreeContext), &made) <= 0 || !made)
        return kERROR;
    // Null handles tell FreeStop which of the point list and the sensor array were not made yet.
    std::memset(made, 0, sizeof(*made));
    made->runConfig = runConfig;
    const kSize count = RunConfig_Count(runConfig);
    kStatus status = kArrayList_Construct(&made->points, kTYPE_POINT32F, 0);
    if (status > 0)
        status = kArray1_ConstructRecords(&made->sensors, sizeof(FreeSensorRecord), count);
    for (kSize i = 0; i < count && status > 0; ++i) {
        FreeSensorRecord* record = recordAt(made, i);
        record->received = 0;
        status = kString_Construct(&record->text, "");
    }
    if (status <= 0) {
        FreeStop(made);
        return status;
    }
    // With these values frame 1 is shown without a request; later frames need one.
    made->expectedFrame = 1;
    made->lastFrame = 0;
    *context = made;
    return kOK;
}

kStatus FreeStop(void* context)
{
    auto* state = static_cast<FreeContext*>(context);
    if (!state)
        return kOK;
    kStatus status = kOK;
    auto keep = [&status](kStatus s) {
        if (s <= 0 && status > 0)
            status = s;
    };
    if (state->points)
        keep(kObject_Destroy(state->points));
    if (state->sensors) {
        // The array holds plain handles to the texts, so each text is destroyed through its record
        // before the array goes.
        for (kSize i = 0; i < kArray1_Count(state->sensors); ++i) {
            FreeSensorRecord* record = recordAt(state, i);
            if (record->text)
                keep(kObject_Destroy(record->text));
        }
        keep(kObject_Destroy(state->sensors));
    }
    kFree(state);
    return status;
}

kStatus FreeProcess(void* context, kPipeEngine engine, void*, kArrayList inputs)
{
    auto* state = static_cast<FreeContext*>(context);
    kObject input = SingleInput(inputs);
    if (!state || !IsResultOfId(input, kRESULT_ID_FREE) || !FreeResultIsWellFormed(input))
        return kOK;

    const k64u frame = static_cast<k64u>(readStamp(kResult_Item(input, 0)).frame);
    // The request is consumed only by a frame other than the expected one.
    if (frame != state->expectedFrame && RunConfig_TakeNext(state->runConfig))
        state->expectedFrame = state->lastFrame + 1;
    if (frame != state->expectedFrame)
        state->lastFrame = frame;
    else if (FreeProcessFrame(state, engine, input) > 0)
        state->lastFrame = frame;
    return kOK;
}

kStatus FreeProcessFrame(FreeContext* context, kPipeEngine engine, kResult result)
{
    const k64s deviceId = kResult_Attr(result, 0);
    const k32u serial = static_cast<k32u>(deviceId);
    kSize index = 0;
    kStatus status = RunConfig_Find(context->runConfig, serial, &index);
    if (status <= 0)
        return status;
    // Results of sensors that are not selected count as handled, so FreeProcess still advances
    // lastFrame.
    if (!RunConfig_IsActive(context->runConfig, index))
        return kOK;
    // The records were counted in FreeStart; this guards against a configuration that has more
    // entries by now.
    if (index >= kArray1_Count(context->sensors))
        return kERROR;

    FreeSensorRecord* record = recordAt(context, index);
    record->received = 1;
    if ((status = buildSensorText(record->text, result)) <= 0)
        return status;

    ObjectHolder properties, plot;
    const kSize count = kArray1_Count(context->sensors);
    bool complete = true;
    // An inactive entry never holds up the text. With A and B active, A's result sends only A's
    // plot, and B's result then sends the combined text followed by B's plot.
    for (kSize i = 0; i < count && complete; ++i)
        complete = !RunConfig_IsActive(context->runConfig, i) || recordAt(context, i)->received;
    if (complete) {
        status = kString_Construct(properties.HandlePtr(), "");
        // Texts are joined in configuration order, whatever order the sensors reported in.
        for (kSize i = 0; i < count && status > 0; ++i) {
            if (RunConfig_IsActive(context->runConfig, i))
                status = kString_Import(properties, kString_Chars(recordAt(context, i)->text), kTRUE);
        }
        // Cleared even when building the text failed, so that the next round starts from nothing.
        for (kSize i = 0; i < count; ++i)
            recordAt(context, i)->received = 0;
        if (status > 0)
            status = kData_SetLabel(properties, "Properties");
        // After a successful send the engine owns the object, so the holder must let go of it or
        // it would be destroyed twice.
        if (status > 0 && (status = kPipeEngine_Send(engine, properties)) > 0)
            properties.Release();
    }

    if (status > 0)
        status = FreeSendPlot(context, result, plot.HandlePtr());
    if (status > 0) {
        kChar label[kFREE_PROFILE_NAME_CAPACITY];
        status = FreeProfileName(serial, label, sizeof(label));
        if (status > 0)
            status = kData_SetLabel(plot, label);
    }
    if (status > 0 && (status = kPipeEngine_Send(engine, plot)) > 0)
        plot.Release();
    if (status <= 0) {
        ResetAll(properties, plot);
        return status;
    }
    return kOK;
}

kStatus FreeSendPlot(FreeContext* context, kResult result, kPlot* plot)
{
    // Despite the name nothing is sent here: the plot goes back to the caller, who owns it, labels
    // it and sends it.
    if (!plot)
        return kERROR_PARAMETER;
    *plot = kNULL;
    kArray3 profile = kResult_Item(result, 1);
    if (!isProfile(profile))
        return kERROR_PARAMETER;
    // Sizes are taken only from a profile that holds values: an empty one may still announce
    // any length along its other dimensions.
    const bool holdsValues = kArray3_Count(profile) > 0;
    const kSize lines = holdsValues ? kArray3_Length(profile, 0) : 0;
    const kSize pointsPerLine = holdsValues ? kArray3_Length(profile, 1) : 0;
    const kSize depth = kArray3_Length(profile, 2);
    const auto* values = static_cast<const k16s*>(kArray3_Data(profile));

    ObjectHolder made;
    kStatus status = kPlot_Construct(made.HandlePtr());
    if (status > 0)
        status = kArrayList_Resize(context->points, pointsPerLine);
    // Fetched after the resize, which may move the storage.
    auto* points = static_cast<kPoint32f*>(kArrayList_Data(context->points));
    for (kSize n = 0; n < lines && status > 0; ++n) {
        kSize count = 0;
        for (kSize p = 0; p < pointsPerLine; ++p) {
            const k16s* pair = values + (n * pointsPerLine + p) * depth;
            // A point needs both coordinates; valid points are packed to the front of the buffer,
            // so count can be less than pointsPerLine.
            if (pair[0] == k16S_NULL || pair[1] == k16S_NULL)
                continue;
            // The fixed factor turns a raw value of 200 into 10.0 on the axes titled in mm.
            points[count++] = { static_cast<k32f>(pair[0] * 0.05), static_cast<k32f>(pair[1] * 0.05) };
        }
        // A line without valid points adds no graphic, but label and colour follow n, so the lines
        // after it keep theirs.
        if (count == 0)
            continue;

        const kColor color = kFREE_LINE_COLORS[n % 8];
        ObjectHolder graphic;
        k32s pen = 0, brush = 0, marker = 0;
        kPoint32f* target = nullptr;
        kChar label[256];
        kStrPrintf(label, sizeof(label), "Line %u", static_cast<unsigned>(n));
        if ((status = kGraphic_Construct(graphic.HandlePtr())) > 0
            && (status = kGraphic_AddPen(graphic, color, 1.0f, &pen)) > 0
            && (status = kGraphic_AddSolidBrush(graphic, color, &brush)) > 0
            && (status = kGraphic_AddMarker(graphic, kMARKER_CIRCLE, 6.0f, &marker)) > 0
            && (status = kGraphic_DrawPoints32f(graphic, pen, brush, marker, count, &target)) > 0
            && (status = kData_SetLabel(graphic, label)) > 0) {
            // DrawPoints32f hands back the graphic's own storage for count points, which is filled
            // here before the plot takes over the graphic.
            std::memcpy(target, points, count * sizeof(kPoint32f));
            if ((status = kPlot_Add(made, graphic)) > 0)
                graphic.Release();
        }
    }
    if (status > 0)
        status = kPlot_SetWorld(made, -500.0f, -500.0f, 1000.0f, 1000.0f);
    if (status > 0)
        status = kPlot_SetTitles(made, "Ranges", "X(mm)", "Z(mm)");
    if (status <= 0)
        return status;
    *plot = made.Release();
    return kOK;
}
