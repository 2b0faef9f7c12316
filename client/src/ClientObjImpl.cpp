/*
 * Builds a table of plain function pointers through which calls reach the C++ engine. The entries
 * are static functions: the ones that need the object get it back from the context word and, apart
 * from the user data, hand the call to engine_. The engine must therefore outlive this object.
 */
#include "ClientObjImpl.h"

#include "CheckStatus.h"
#include "ClientEngine.h"
#include "DebugLog.h"

#include <cstring>

CClientObjImpl::CClientObjImpl(CClientEngine* engine)
    : engine_(engine)
{
    ClientObject table {};
    // The entries cast this word straight back to CClientObjImpl*, so it must hold exactly that
    // pointer type.
    table.context = this;
    // The reserved slots get a real function, so calling one returns kERROR_NOTIMPL instead of
    // jumping through a null pointer.
    table.Reserved1 = &CClientObjImpl::NotImplemented;
    table.Reserved2 = &CClientObjImpl::NotImplemented;
    table.Reserved3 = &CClientObjImpl::NotImplemented;
    table.Reserved4 = &CClientObjImpl::NotImplemented;
    table.GetPipeMode = &CClientObjImpl::GetPipeMode;
    table.SetPipeMode = &CClientObjImpl::SetPipeMode;
    table.ParameterCount = &CClientObjImpl::ParameterCount;
    table.ParameterName = &CClientObjImpl::ParameterName;
    table.ParameterValue = &CClientObjImpl::ParameterValue;
    table.SetParameterValue = &CClientObjImpl::SetParameterValue;
    table.SetRecordEnable = &CClientObjImpl::SetRecordEnable;
    table.GetRecordEnable = &CClientObjImpl::GetRecordEnable;
    table.IsRecording = &CClientObjImpl::IsRecording;
    table.Reserved5 = &CClientObjImpl::Reserved5;
    table.SetUserData = &CClientObjImpl::SetUserData;
    table.GetUserData = &CClientObjImpl::GetUserData;
    // If this throws, the destructor does not run, so ClientObject_Destroy is not called for a
    // table that was not made.
    CheckStatus(ClientObject_Construct(&object_, &table), "CClientObjImpl::CClientObjImpl", __LINE__);
}

CClientObjImpl::~CClientObjImpl()
{
    // A destructor must not let an exception out, so a failure is logged here instead of going
    // through CheckStatus.
    if (ClientObject_Destroy(object_) <= 0)
        DebugMessage("CClientObjImpl::~CClientObjImpl: the table could not be freed");
}

kStatus CClientObjImpl::NotImplemented(void*)
{
    return kERROR_NOTIMPL;
}

kStatus CClientObjImpl::GetPipeMode(void* context, char* buffer, unsigned capacity)
{
    return static_cast<CClientObjImpl*>(context)->engine_->GetPipeMode(buffer, capacity);
}

kStatus CClientObjImpl::SetPipeMode(void* context, const char* name)
{
    // Views are made here, so exceptions from the widgets stop at this boundary.
    try {
        return static_cast<CClientObjImpl*>(context)->engine_->SetPipeMode(name);
    } catch (const corra_exception& e) {
        // This handler comes first so that the exception's own status reaches the caller; other
        // standard exceptions become a plain kERROR.
        return e.Status();
    } catch (const std::exception&) {
        return kERROR;
    }
}

int CClientObjImpl::ParameterCount(void* context)
{
    return static_cast<CClientObjImpl*>(context)->engine_->ParameterCount();
}

kStatus CClientObjImpl::ParameterName(void* context, int index, char* buffer, unsigned capacity)
{
    // A null name is how an index without a parameter shows itself; it becomes kERROR_PARAMETER
    // before strlen can touch it.
    const char* name = static_cast<CClientObjImpl*>(context)->engine_->ParameterName(index);
    if (!name)
        return kERROR_PARAMETER;
    const size_t length = std::strlen(name);
    // The terminator needs room too: a name of 7 characters fits a capacity of 8, while 7 gives
    // kERROR_MEMORY and leaves the buffer untouched. Names are not cut short.
    if (!buffer || length >= capacity)
        return kERROR_MEMORY;
    std::memcpy(buffer, name, length + 1);
    return kOK;
}

kObject CClientObjImpl::ParameterValue(void* context, int index)
{
    return static_cast<CClientObjImpl*>(context)->engine_->ParameterValue(index);
}

kStatus CClientObjImpl::SetParameterValue(void* context, int index, kObject value)
{
    return static_cast<CClientObjImpl*>(context)->engine_->SetParameterValue(index, value);
}

kStatus CClientObjImpl::SetRecordEnable(void* context, int enable)
{
    return static_cast<CClientObjImpl*>(context)->engine_->SetRecordEnable(enable);
}

int CClientObjImpl::GetRecordEnable(void* context)
{
    return static_cast<CClientObjImpl*>(context)->engine_->GetRecordEnable();
}

int CClientObjImpl::IsRecording(void* context)
{
    return static_cast<CClientObjImpl*>(context)->engine_->IsRecording();
}

kStatus CClientObjImpl::Reserved5(void* context, int a, int b)
{
    return static_cast<CClientObjImpl*>(context)->engine_->Reserved5(a, b);
}

kStatus CClientObjImpl::SetUserData(void* context, void* data)
{
    // Kept in this object and not passed to the engine; what the pointer refers to stays the
    // caller's to free.
    static_cast<CClientObjImpl*>(context)->userData_ = data;
    return kOK;
}

void* CClientObjImpl::GetUserData(void* context)
{
    return static_cast<CClientObjImpl*>(context)->userData_;
}
