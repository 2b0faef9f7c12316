/*
 * Corra: the pipe engine, which runs the current mode of a processing application.
 *
 * A kPipeApp (name, version, ordered modes) is described by a plug-in; each kPipeMode has
 * handlers, styles, display descriptions and parameters. A kPipeEngine owns one application and
 * calls the current mode's handlers; what a handler sends lands in the caller's output record.
 *
 * Locking: the engine is given the caller's lock. The caller holds it around kPipeEngine_Process
 * and around the engine's destruction, and the engine never takes it there. Start, Stop, Pause,
 * Resume and SetMode take it themselves (so a mode never changes while a result is processed):
 * call them WITHOUT holding it.
 */
#ifndef CORRA_PIPE_H
#define CORRA_PIPE_H

#include <corra/types.h>

CORRA_EXTERN_C_BEGIN

#define kPIPE_DISPLAY_COUNT 64
#define kPIPE_DISPLAY_NAME_CAPACITY 16

/* Handler forms. Start may allocate the mode's context; stop frees it. */
typedef kStatus (*kPipeStartFx)(void** context, kPipeEngine engine);
typedef kStatus (*kPipeStopFx)(void* context);
typedef kStatus (*kPipePauseFx)(void* context);
typedef kStatus (*kPipeResumeFx)(void* context);
/* `reserved` is always null; `inputs` is a kArrayList of result objects (item type 44). */
typedef kStatus (*kPipeProcessFx)(void* context, kPipeEngine engine, void* reserved, kArrayList inputs);

/* One display description of a mode: a name of at most 15 characters and a visualizer type. */
typedef struct kPipeDisplay {
    kChar name[kPIPE_DISPLAY_NAME_CAPACITY];
    k32s type;
} kPipeDisplay;

/* Output record of one engine call. The caller clears it before each call (kPipeOutput_Clear)
 * and owns what it receives: each display slot is null or a kArrayList (item type 22) of data
 * objects, `text` is null or a kString. Every send lands in slot 0. */
typedef struct kPipeOutput {
    kArrayList display[kPIPE_DISPLAY_COUNT];
    kObject reserved;
    kString text;
} kPipeOutput;

/* Sets every slot to null without disposing of anything. */
kFx(kStatus) kPipeOutput_Clear(kPipeOutput* output);
/* Disposes of every slot with its contents, then clears the record. */
kFx(kStatus) kPipeOutput_Dispose(kPipeOutput* output);

/* Application. */
kFx(kStatus) kPipeApp_Create(kPipeApp* app);
kFx(kStatus) kPipeApp_Init(kPipeApp app, const kChar* name);
kFx(kStatus) kPipeApp_SetVersion(kPipeApp app, k32u major, k32u minor);
/* The application owns the mode from then on; modes keep the order in which they were added. */
kFx(kStatus) kPipeApp_AddMode(kPipeApp app, kPipeMode mode);
kFx(const kChar*) kPipeApp_Name(kPipeApp app);
/* major.minor.0.0 */
kFx(kVersion) kPipeApp_Version(kPipeApp app);
kFx(kSize) kPipeApp_ModeCount(kPipeApp app);
kFx(kPipeMode) kPipeApp_ModeAt(kPipeApp app, kSize index);
/* Destroys the modes too. Only for an application never handed to an engine. */
kFx(kStatus) kPipeApp_Destroy(kPipeApp app);

/* Mode. Every handler may be absent. */
kFx(kStatus) kPipeMode_Create(kPipeMode* mode);
kFx(kStatus) kPipeMode_Init(kPipeMode mode, const kChar* name);
kFx(kStatus) kPipeMode_SetStartHandler(kPipeMode mode, kPipeStartFx fx);
kFx(kStatus) kPipeMode_SetStopHandler(kPipeMode mode, kPipeStopFx fx);
kFx(kStatus) kPipeMode_SetProcessHandler(kPipeMode mode, kPipeProcessFx fx);
kFx(kStatus) kPipeMode_SetPauseHandler(kPipeMode mode, kPipePauseFx fx);
kFx(kStatus) kPipeMode_SetResumeHandler(kPipeMode mode, kPipeResumeFx fx);
kFx(kStatus) kPipeMode_SetInputStyle(kPipeMode mode, k32s style);
kFx(kStatus) kPipeMode_SetOutputStyle(kPipeMode mode, k32s style);
kFx(k32s) kPipeMode_InputStyle(kPipeMode mode);
kFx(k32s) kPipeMode_OutputStyle(kPipeMode mode);
/* Appends a display description; the name is cut to 15 characters. */
kFx(kStatus) kPipeMode_AddDisplay(kPipeMode mode, const kChar* name, k32s visualizerType);
kFx(kSize) kPipeMode_DisplayCount(kPipeMode mode);
/* Null when out of range. */
kFx(const kPipeDisplay*) kPipeMode_DisplayAt(kPipeMode mode, kSize index);
kFx(const kChar*) kPipeMode_Name(kPipeMode mode);
/* Declares a parameter; the mode owns `value` (a data object, may be null) from then on. */
kFx(kStatus) kPipeMode_AddParameter(kPipeMode mode, const kChar* name, kObject value);
kFx(kSize) kPipeMode_ParameterCount(kPipeMode mode);
/* Null when out of range. */
kFx(const kChar*) kPipeMode_ParameterName(kPipeMode mode, kSize index);
/* The mode's list (item type 22) of parameter values, one per parameter; callers may replace
 * items in place. Never null for a valid mode. */
kFx(kArrayList) kPipeMode_ParameterValues(kPipeMode mode);

/* Engine. */
kFx(kStatus) kPipeEngine_Create(kPipeEngine* engine);
/* `owner` is handed back by kPipeEngine_Owner; `lock` is a kSemaphoreLock, a kLock or null. */
kFx(kStatus) kPipeEngine_Init(kPipeEngine engine, void* owner, kObject lock);
/* The engine owns the application from then on and destroys it with itself. The current mode
 * becomes 0 when the application has modes, else -1. kERROR_BUSY while a mode is started. */
kFx(kStatus) kPipeEngine_SetPipeApp(kPipeEngine engine, kPipeApp app);
kFx(kPipeApp) kPipeEngine_PipeApp(kPipeEngine engine);
/* kERROR_PARAMETER when out of range; kERROR_BUSY while the current mode is started. */
kFx(kStatus) kPipeEngine_SetMode(kPipeEngine engine, k32s index);
/* The current mode's index, -1 for none. */
kFx(k32s) kPipeEngine_ModeIndex(kPipeEngine engine);
/* Each calls the current mode's handler of that name and collects what it sends into `output`.
 * A missing handler gives kOK. A failing handler's status is returned and whatever it sent in
 * that call is disposed of. Start when already started gives kERROR_BUSY; Stop, Pause and Resume
 * when not started give kOK without calling anything. */
kFx(kStatus) kPipeEngine_Start(kPipeEngine engine, kPipeOutput* output);
kFx(kStatus) kPipeEngine_Stop(kPipeEngine engine, kPipeOutput* output);
kFx(kStatus) kPipeEngine_Pause(kPipeEngine engine, kPipeOutput* output);
kFx(kStatus) kPipeEngine_Resume(kPipeEngine engine, kPipeOutput* output);
/* Calls the started mode's process handler; greater than zero when `output` is to be read.
 * Without a started mode or a process handler it returns kERROR and leaves `output` empty. */
kFx(kStatus) kPipeEngine_Process(kPipeEngine engine, kArrayList inputs, kPipeOutput* output);
/* From inside a handler call only (on the thread that runs it): `object` becomes output, in
 * display slot 0; on success the engine (then the caller) owns it, on failure the sender keeps it. */
kFx(kStatus) kPipeEngine_Send(kPipeEngine engine, kObject object);
/* From inside a handler call only: appends a line to the output record's text. */
kFx(kStatus) kPipeEngine_SendText(kPipeEngine engine, const kChar* text);
kFx(void*) kPipeEngine_Owner(kPipeEngine engine);
/* Destroys the application too. A started mode is stopped first (what it sends is disposed of). */
kFx(kStatus) kPipeEngine_Destroy(kPipeEngine engine);

CORRA_EXTERN_C_END

#endif
