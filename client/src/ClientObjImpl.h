// The client's side of the client-object table: a context word and sixteen entries that
// lead into the processing engine. Made once right after the engine and destroyed
// before it; its address stays valid for the whole run, so the pipe engine and the
// plug-in may keep it.
#ifndef TAVIN_CLIENT_CLIENTOBJIMPL_H
#define TAVIN_CLIENT_CLIENTOBJIMPL_H

#include "plugin_api/ClientObject.h"

class CClientEngine;

class CClientObjImpl {
public:
    // Throws corra_exception when the table cannot be allocated.
    explicit CClientObjImpl(CClientEngine* engine);
    ~CClientObjImpl();

    CClientObjImpl(const CClientObjImpl&) = delete;
    CClientObjImpl& operator=(const CClientObjImpl&) = delete;

    ClientObject* GetClientObj() const { return object_; }

private:
    static kStatus NotImplemented(void* context);
    static kStatus GetPipeMode(void* context, char* buffer, unsigned capacity);
    static kStatus SetPipeMode(void* context, const char* name);
    static int ParameterCount(void* context);
    static kStatus ParameterName(void* context, int index, char* buffer, unsigned capacity);
    static kObject ParameterValue(void* context, int index);
    static kStatus SetParameterValue(void* context, int index, kObject value);
    static kStatus SetRecordEnable(void* context, int enable);
    static int GetRecordEnable(void* context);
    static int IsRecording(void* context);
    static kStatus Reserved5(void* context, int a, int b);
    static kStatus SetUserData(void* context, void* data);
    static void* GetUserData(void* context);

    ClientObject* object_ = nullptr;
    CClientEngine* engine_;
    void* userData_ = nullptr; // the plug-in's; the client never reads it
};

#endif
