/*
 * Builds the description of the application and its modes, and holds the helpers that the mode
 * handlers share. DescribePipeApp passes each maker to addMode, which moves the finished mode into
 * the application; apart from the dummy, the makers go through createMode, which binds handlers
 * and displays. Ownership passes on only after a step succeeded, so a failure at any point
 * destroys what was made so far. The input checks at the end let process handlers skip foreign
 * input without failing.
 */
#include "HalvoApp.h"

#include "CaptureMode.h"
#include "FreeMode.h"
#include <corra/ObjectHolder.h>

namespace {

// The handlers that differ between modes; pause and resume are the same for all and are set in
// createMode.
struct ModeHandlers {
    kPipeStartFx start;
    kPipeStopFx stop;
    kPipeProcessFx process;
};

struct DisplayDecl {
    const kChar* name;
    k32s type;
};

kStatus createMode(kPipeMode* mode, const kChar* name, const ModeHandlers& handlers,
    const DisplayDecl* displays, kSize displayCount)
{
    if (!mode)
        return kERROR_PARAMETER;
    *mode = kNULL;
    // The holder destroys the half-built mode on every early return, and the caller's handle stays
    // null until all steps have succeeded.
    ObjectHolder made;
    kStatus status;
    if ((status = kPipeMode_Create(made.HandlePtr())) <= 0 || (status = kPipeMode_Init(made, name)) <= 0
        || (status = kPipeMode_SetStartHandler(made, handlers.start)) <= 0
        || (status = kPipeMode_SetStopHandler(made, handlers.stop)) <= 0
        || (status = kPipeMode_SetProcessHandler(made, handlers.process)) <= 0
        || (status = kPipeMode_SetPauseHandler(made, ModePauseResume)) <= 0
        || (status = kPipeMode_SetResumeHandler(made, ModePauseResume)) <= 0
        || (status = kPipeMode_SetInputStyle(made, 0)) <= 0
        || (status = kPipeMode_SetOutputStyle(made, 0)) <= 0)
        return status;
    // A mode without displays passes a null array with count 0, which is never read.
    for (kSize i = 0; i < displayCount; ++i) {
        if ((status = kPipeMode_AddDisplay(made, displays[i].name, displays[i].type)) <= 0)
            return status;
    }
    *mode = made.Release();
    return kOK;
}

kStatus addMode(kPipeApp app, kStatus (*maker)(kPipeMode*))
{
    ObjectHolder mode;
    kStatus status = maker(mode.HandlePtr());
    if (status > 0)
        status = kPipeApp_AddMode(app, mode);
    // Once added, the mode belongs to the application; otherwise the holder destroys it on return.
    if (status > 0)
        mode.Release();
    return status;
}

kStatus createDummyMode(kPipeMode* mode)
{
    ObjectHolder made;
    kStatus status = kPipeMode_Create(made.HandlePtr());
    // This mode gets a name only, with no handlers, styles or displays.
    if (status > 0)
        status = kPipeMode_Init(made, "Dummy");
    if (status > 0)
        *mode = made.Release();
    return status;
}

} // namespace

kStatus DescribePipeApp(kPipeApp* app)
{
    if (!app)
        return kERROR_PARAMETER;
    *app = kNULL;
    kPipeApp made = kNULL;
    kStatus status = kPipeApp_Create(&made);
    if (status <= 0)
        return status;
    // The chain stops at the first failure and adds the modes in the order written. Modes already
    // added belong to the application by then, so destroying it is the only cleanup needed.
    if ((status = kPipeApp_Init(made, "Halvo")) <= 0
        || (status = kPipeApp_SetVersion(made, kHALVO_VERSION_MAJOR, kHALVO_VERSION_MINOR)) <= 0
        || (status = addMode(made, createDummyMode)) <= 0 || (status = addMode(made, CreateVideoMode)) <= 0
        || (status = addMode(made, CreateFreeMode)) <= 0
        || (status = addMode(made, CreateCalibrationMode)) <= 0
        || (status = addMode(made, CreateCaptureMode)) <= 0) {
        kPipeApp_Destroy(made);
        return status;
    }
    *app = made;
    return kOK;
}

kStatus CreateVideoMode(kPipeMode* mode)
{
    kChar image0[256], image1[256];
    // Gives the names "Image 0" and "Image 1".
    kStrPrintf(image0, sizeof(image0), "%s %u", "Image", 0u);
    kStrPrintf(image1, sizeof(image1), "%s %u", "Image", 1u);
    const DisplayDecl displays[] = {
        { image0, kHALVO_DISPLAY_2D },
        { image1, kHALVO_DISPLAY_2D },
        { "Attributes", kHALVO_DISPLAY_TEXT_VIEW },
    };
    return createMode(mode, "Video", { DefaultModeStart, DefaultModeStop, VideoProcess }, displays, 3);
}

kStatus CreateFreeMode(kPipeMode* mode)
{
    // The Free page adds its views itself.
    return createMode(mode, "Free", { FreeStart, FreeStop, FreeProcess }, nullptr, 0);
}

kStatus CreateCalibrationMode(kPipeMode* mode)
{
    // The same name as the label that CalibrationProcess puts on its text.
    const DisplayDecl displays[] = { { "Attributes", kHALVO_DISPLAY_TEXT_VIEW } };
    return createMode(
        mode, "Calibration", { DefaultModeStart, DefaultModeStop, CalibrationProcess }, displays, 1);
}

kStatus CreateCaptureMode(kPipeMode* mode)
{
    return createMode(mode, "Capture", { CaptureStart, CaptureStop, CaptureProcess }, nullptr, 0);
}

kStatus ModePauseResume(void*)
{
    return kOK;
}

kStatus DefaultModeStart(void** context, kPipeEngine)
{
    void* block = nullptr;
    // A small placeholder gives the mode a context that is not null. Its content is not set, and
    // DefaultModeStop frees it.
    if (kMalloc(4, &block) <= 0 || !block)
        return kERROR;
    *context = block;
    return kOK;
}

kStatus DefaultModeStop(void* context)
{
    kFree(context);
    return kOK;
}

int IsResultOfId(kObject object, int id)
{
    // The type is tested before the id, because only a result has an id to read; null gives 0.
    return (object && kObject_Is(object, kTYPE_RESULT) && kResult_Id(object) == static_cast<k64s>(id)) ? 1
                                                                                                       : 0;
}

kObject SingleInput(kArrayList inputs)
{
    // The item type matters as much as the count: only a list of objects stores handles that can
    // be read as kObject.
    if (!inputs || !kObject_Is(inputs, kTYPE_ARRAY_LIST) || kArrayList_Count(inputs) != 1
        || !kType_IsObject(kArrayList_ItemType(inputs)))
        return kNULL;
    // This is the list's own handle, not a new object, so callers must not destroy it;
    // CaptureProcess clones it to keep the data.
    return *static_cast<kObject*>(kArrayList_At(inputs, 0));
}
