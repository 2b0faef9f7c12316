// kPipeApp and kPipeMode: the description of a processing application.
#include "PipeApp.h"

#include <corra/containers.h>
#include <cstring>

namespace corra {

// Stores what an application consists of: a name, a version and an ordered list of modes, each
// with handler pointers, display descriptions and parameters. Nothing here runs a handler; the
// records are only filled in and read back. The C functions turn a handle into its record through
// app or mode, and answer kERROR_HANDLE or a neutral value when that yields null. Ownership runs
// downwards: the application destroys its modes, and a mode disposes of its value list.
PipeMode::~PipeMode()
{
    kData_Dispose(values_); // the mode owns its parameter values
}

// Names and values are parallel lists, so index i must mean the same parameter in both. The name
// goes in first and is taken out again if the value cannot be added. On failure the value is not
// disposed of here and stays with the caller.
kStatus PipeMode::addParameter(const kChar* name, kObject value)
{
    kStatus status = ensureValues();
    if (status <= 0)
        return status;
    try {
        parameterNames_.emplace_back(name ? name : "");
    } catch (const std::bad_alloc&) {
        return kERROR_MEMORY;
    }
    status = kArrayList_Add(values_, &value);
    if (status <= 0)
        parameterNames_.pop_back();
    return status;
}

// Does nothing once the list exists, so it can be called before each use.
kStatus PipeMode::ensureValues()
{
    return values_ ? kOK : kArrayList_Construct(&values_, kTYPE_OBJECT, 0);
}

// Each mode must be in the list only once, which kPipeApp_AddMode checks by comparing handles.
PipeApp::~PipeApp()
{
    for (kPipeMode mode : modes_)
        kObject_Destroy(mode);
}

} // namespace corra

using namespace corra;

namespace {

PipeApp* app(kPipeApp handle)
{
    return as<PipeApp>(handle, kTYPE_PIPE_APP);
}

PipeMode* mode(kPipeMode handle)
{
    return as<PipeMode>(handle, kTYPE_PIPE_MODE);
}

// Shared body of the handler and style setters: resolves the handle, then lets the callable change
// the mode. The value is stored as given, so a null handler removes the earlier one.
template <class F> kStatus setOnMode(kPipeMode handle, F apply)
{
    PipeMode* m = mode(handle);
    if (!m)
        return kERROR_HANDLE;
    apply(*m);
    return kOK;
}

} // namespace

extern "C" {

// Only zeroes the record and releases nothing, so it suits a fresh record; one that holds objects
// goes through kPipeOutput_Dispose.
kStatus kPipeOutput_Clear(kPipeOutput* output)
{
    if (!output)
        return kERROR_PARAMETER;
    std::memset(output, 0, sizeof(*output));
    return kOK;
}

kStatus kPipeOutput_Dispose(kPipeOutput* output)
{
    if (!output)
        return kERROR_PARAMETER;
    kStatus result = kOK;
    // A failure does not stop the remaining disposals, and the first failing status is the one
    // kept: success, error A, error B returns A.
    auto dispose = [&result](kObject obj) {
        const kStatus status = kData_Dispose(obj);
        if (status <= 0 && result > 0)
            result = status;
    };
    for (kArrayList list : output->display)
        dispose(list);
    dispose(output->reserved);
    dispose(output->text);
    // The handles are dropped even after a failed disposal, so the record never keeps pointers to
    // objects already released.
    std::memset(output, 0, sizeof(*output));
    return result;
}

kStatus kPipeApp_Create(kPipeApp* a)
{
    return construct<PipeApp>(a);
}

kStatus kPipeApp_Init(kPipeApp a, const kChar* name)
{
    PipeApp* p = app(a);
    if (!p)
        return kERROR_HANDLE;
    try {
        p->name = name ? name : "";
    } catch (const std::bad_alloc&) {
        return kERROR_MEMORY;
    }
    return kOK;
}

kStatus kPipeApp_SetVersion(kPipeApp a, k32u major, k32u minor)
{
    PipeApp* p = app(a);
    if (!p)
        return kERROR_HANDLE;
    p->major = major;
    p->minor = minor;
    return kOK;
}

// On success the application takes over the mode; on any error the caller still owns it. Order
// counts, because the engine selects index 0 by default.
kStatus kPipeApp_AddMode(kPipeApp a, kPipeMode m)
{
    PipeApp* p = app(a);
    if (!p)
        return kERROR_HANDLE;
    if (!mode(m))
        return kERROR_PARAMETER;
    for (kPipeMode existing : p->modes())
        if (existing == m)
            return kERROR_PARAMETER; // added twice would be destroyed twice
    try {
        p->modes().push_back(m);
    } catch (const std::bad_alloc&) {
        return kERROR_MEMORY;
    }
    return kOK;
}

// The pointer belongs to the application and holds only until its name is set again or it is
// destroyed.
const kChar* kPipeApp_Name(kPipeApp a)
{
    PipeApp* p = app(a);
    return p ? p->name.c_str() : "";
}

kVersion kPipeApp_Version(kPipeApp a)
{
    PipeApp* p = app(a);
    // Major fills the top byte and minor the next one: 3 and 2 give 0x03020000. Each keeps its low
    // 8 bits only, so 256 is packed as 0.
    return p ? ((p->major & 0xFFu) << 24) | ((p->minor & 0xFFu) << 16) : 0;
}

kSize kPipeApp_ModeCount(kPipeApp a)
{
    PipeApp* p = app(a);
    return p ? p->modes().size() : 0;
}

kPipeMode kPipeApp_ModeAt(kPipeApp a, kSize index)
{
    PipeApp* p = app(a);
    return (p && index < p->modes().size()) ? p->modes()[index] : nullptr;
}

kStatus kPipeApp_Destroy(kPipeApp a)
{
    // Null skips the type check and goes on to kObject_Destroy; a handle of another type is
    // refused before anything is destroyed.
    if (a && !app(a))
        return kERROR_HANDLE;
    return kObject_Destroy(a);
}

kStatus kPipeMode_Create(kPipeMode* m)
{
    return construct<PipeMode>(m);
}

kStatus kPipeMode_Init(kPipeMode m, const kChar* name)
{
    PipeMode* p = mode(m);
    if (!p)
        return kERROR_HANDLE;
    try {
        p->name = name ? name : "";
    } catch (const std::bad_alloc&) {
        return kERROR_MEMORY;
    }
    return kOK;
}

kStatus kPipeMode_SetStartHandler(kPipeMode m, kPipeStartFx fx)
{
    return setOnMode(m, [fx](PipeMode& p) { p.start = fx; });
}

kStatus kPipeMode_SetStopHandler(kPipeMode m, kPipeStopFx fx)
{
    return setOnMode(m, [fx](PipeMode& p) { p.stop = fx; });
}

kStatus kPipeMode_SetProcessHandler(kPipeMode m, kPipeProcessFx fx)
{
    return setOnMode(m, [fx](PipeMode& p) { p.process = fx; });
}

kStatus kPipeMode_SetPauseHandler(kPipeMode m, kPipePauseFx fx)
{
    return setOnMode(m, [fx](PipeMode& p) { p.pause = fx; });
}

kStatus kPipeMode_SetResumeHandler(kPipeMode m, kPipeResumeFx fx)
{
    return setOnMode(m, [fx](PipeMode& p) { p.resume = fx; });
}

kStatus kPipeMode_SetInputStyle(kPipeMode m, k32s style)
{
    return setOnMode(m, [style](PipeMode& p) { p.inputStyle = style; });
}

kStatus kPipeMode_SetOutputStyle(kPipeMode m, k32s style)
{
    return setOnMode(m, [style](PipeMode& p) { p.outputStyle = style; });
}

// 0 is also the initial style, so it does not tell a bad handle from a style never set.
k32s kPipeMode_InputStyle(kPipeMode m)
{
    PipeMode* p = mode(m);
    return p ? p->inputStyle : 0;
}

k32s kPipeMode_OutputStyle(kPipeMode m)
{
    PipeMode* p = mode(m);
    return p ? p->outputStyle : 0;
}

kStatus kPipeMode_AddDisplay(kPipeMode m, const kChar* name, k32s visualizerType)
{
    PipeMode* p = mode(m);
    if (!p)
        return kERROR_HANDLE;
    kPipeDisplay display;
    std::memset(&display, 0, sizeof(display));
    kStrCopy(display.name, sizeof(display.name), name); // cut to 15 characters by design
    display.type = visualizerType;
    try {
        p->displays.push_back(display);
    } catch (const std::bad_alloc&) {
        return kERROR_MEMORY;
    }
    return kOK;
}

kSize kPipeMode_DisplayCount(kPipeMode m)
{
    PipeMode* p = mode(m);
    return p ? p->displays.size() : 0;
}

// Points into the mode's vector, so adding another display may move the storage and leave the
// pointer dangling.
const kPipeDisplay* kPipeMode_DisplayAt(kPipeMode m, kSize index)
{
    PipeMode* p = mode(m);
    return (p && index < p->displays.size()) ? &p->displays[index] : nullptr;
}

const kChar* kPipeMode_Name(kPipeMode m)
{
    PipeMode* p = mode(m);
    return p ? p->name.c_str() : "";
}

kStatus kPipeMode_AddParameter(kPipeMode m, const kChar* name, kObject value)
{
    PipeMode* p = mode(m);
    return p ? p->addParameter(name, value) : kERROR_HANDLE;
}

kSize kPipeMode_ParameterCount(kPipeMode m)
{
    PipeMode* p = mode(m);
    return p ? p->parameterNames().size() : 0;
}

// An index past the end gives null, not an empty string, since a parameter may be stored with an
// empty name.
const kChar* kPipeMode_ParameterName(kPipeMode m, kSize index)
{
    PipeMode* p = mode(m);
    return (p && index < p->parameterNames().size()) ? p->parameterNames()[index].c_str() : nullptr;
}

// Creates the list if needed, so null means a bad handle or a failed construction, not a mode
// without parameters. The mode keeps ownership. Values added straight to this list get no name;
// kPipeMode_AddParameter keeps the two in step.
kArrayList kPipeMode_ParameterValues(kPipeMode m)
{
    PipeMode* p = mode(m);
    if (!p || p->ensureValues() <= 0)
        return nullptr;
    return p->values();
}

} // extern "C"
