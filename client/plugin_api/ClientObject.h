// The client-object table: the plain-function way from the plug-in's pages and
// processing handlers into the client's processing engine. One kMalloc block of a
// context word and sixteen function words, so no class crosses the module boundary.
// Both modules use these header-only wrappers.
#ifndef TAVIN_PLUGIN_API_CLIENTOBJECT_H
#define TAVIN_PLUGIN_API_CLIENTOBJECT_H

#include <corra/object.h>

#include <cstring>

// Pairs a context pointer with a row of function pointers, so a caller needs only this block to
// reach the code behind it. A filled table is copied to the heap by the construct function, each
// wrapper then calls one slot with the stored context as first argument, and the destroy function
// ends the block's life. The wrappers test neither the object nor the slot for null, so both must
// be set before a call. Slot order is a binary contract between the modules: moving a field makes
// a module built with the old order call the wrong function.
struct ClientObject {
    void* context;
    kStatus (*Reserved1)(void* context);
    kStatus (*Reserved2)(void* context);
    kStatus (*Reserved3)(void* context);
    kStatus (*Reserved4)(void* context);
    kStatus (*GetPipeMode)(void* context, char* buffer, unsigned capacity);
    kStatus (*SetPipeMode)(void* context, const char* name);
    int (*ParameterCount)(void* context);
    kStatus (*ParameterName)(void* context, int index, char* buffer, unsigned capacity);
    kObject (*ParameterValue)(void* context, int index);
    kStatus (*SetParameterValue)(void* context, int index, kObject value);
    kStatus (*SetRecordEnable)(void* context, int enable);
    int (*GetRecordEnable)(void* context);
    int (*IsRecording)(void* context);
    kStatus (*Reserved5)(void* context, int a, int b);
    kStatus (*SetUserData)(void* context, void* data);
    void* (*GetUserData)(void* context);
};

// With 8-byte pointers this is 136 bytes. It catches an added or dropped slot, but not two slots
// that changed places.
static_assert(sizeof(ClientObject) == 17 * sizeof(void*), "the table is 17 pointer-sized words");

// Copies `table` into a new kMalloc block.
inline kStatus ClientObject_Construct(ClientObject** object, const ClientObject* table)
{
    if (!object || !table)
        return kERROR_PARAMETER;
    ClientObject* block = nullptr;
    if (kMalloc(sizeof(ClientObject), &block) <= 0 || !block)
        return kERROR_MEMORY;
    // A shallow copy: the caller's table may go away afterwards, but whatever `context` points to
    // must stay valid as long as the wrappers are used.
    std::memcpy(block, table, sizeof(ClientObject));
    *object = block;
    return kOK;
}

inline kStatus ClientObject_Destroy(ClientObject* object)
{
    // Releases the block alone; `context` is not touched, so its owner still has to clean it up.
    kFree(object);
    return kOK;
}

inline kStatus ClientObject_Reserved1(ClientObject* o) { return o->Reserved1(o->context); }
inline kStatus ClientObject_Reserved2(ClientObject* o) { return o->Reserved2(o->context); }
inline kStatus ClientObject_Reserved3(ClientObject* o) { return o->Reserved3(o->context); }
inline kStatus ClientObject_Reserved4(ClientObject* o) { return o->Reserved4(o->context); }
inline kStatus ClientObject_GetPipeMode(ClientObject* o, char* buffer, unsigned capacity)
{
    // Buffer and capacity pass through unchecked, so `capacity` must not exceed the real size of
    // `buffer`.
    return o->GetPipeMode(o->context, buffer, capacity);
}
inline kStatus ClientObject_SetPipeMode(ClientObject* o, const char* name) { return o->SetPipeMode(o->context, name); }
inline int ClientObject_ParameterCount(ClientObject* o) { return o->ParameterCount(o->context); }
inline kStatus ClientObject_ParameterName(ClientObject* o, int index, char* buffer, unsigned capacity)
{
    return o->ParameterName(o->context, index, buffer, capacity);
}
inline kObject ClientObject_ParameterValue(ClientObject* o, int index) { return o->ParameterValue(o->context, index); }
inline kStatus ClientObject_SetParameterValue(ClientObject* o, int index, kObject value)
{
    return o->SetParameterValue(o->context, index, value);
}
inline kStatus ClientObject_SetRecordEnable(ClientObject* o, int enable) { return o->SetRecordEnable(o->context, enable); }
inline int ClientObject_GetRecordEnable(ClientObject* o) { return o->GetRecordEnable(o->context); }
inline int ClientObject_IsRecording(ClientObject* o) { return o->IsRecording(o->context); }
inline kStatus ClientObject_Reserved5(ClientObject* o, int a, int b) { return o->Reserved5(o->context, a, b); }
// The pointer goes to the function behind the slot and is not stored in this block.
inline kStatus ClientObject_SetUserData(ClientObject* o, void* data) { return o->SetUserData(o->context, data); }
inline void* ClientObject_GetUserData(ClientObject* o) { return o->GetUserData(o->context); }

#endif
