// kPipeEngine: runs the current mode's handlers and collects what they send.
#include "PipeApp.h"

#include <corra/containers.h>
#include <corra/threads.h>
#include <cstring>
#include <string>

namespace corra {
namespace {

class PipeEngine;

// One handler call in progress on this thread: where its sends go, and what the record held
// before it, so that a failing handler's sends can be taken back.
struct CallFrame {
    PipeEngine* engine;
    kPipeOutput* output;
    bool hadList;
    kSize listCount;
    bool hadText;
    std::string textBefore;
    CallFrame* previous;
};

thread_local CallFrame* t_frame = nullptr;

// Enters the caller's lock (kLock or kSemaphoreLock) for the scope; nothing for null.
class EngineLockScope {
public:
    explicit EngineLockScope(kObject lock)
        : lock_(lock)
    {
        if (kObject_Is(lock_, kTYPE_LOCK))
            kLock_Enter(lock_);
        else if (kObject_Is(lock_, kTYPE_SEMAPHORE_LOCK))
            kSemaphoreLock_Enter(lock_);
        else
            lock_ = nullptr;
    }
    ~EngineLockScope()
    {
        if (kObject_Is(lock_, kTYPE_LOCK))
            kLock_Exit(lock_);
        else if (kObject_Is(lock_, kTYPE_SEMAPHORE_LOCK))
            kSemaphoreLock_Exit(lock_);
    }
    EngineLockScope(const EngineLockScope&) = delete;
    EngineLockScope& operator=(const EngineLockScope&) = delete;

private:
    kObject lock_;
};

class PipeEngine final : public Object {
public:
    PipeEngine()
        : Object(kTYPE_PIPE_ENGINE)
    {
    }
    ~PipeEngine() override
    {
        // The caller holds its lock around destruction: the lock is not taken here.
        if (started_) {
            // A started mode (a recording, say) gets its stop handler, so it can close what it holds.
            kPipeOutput discarded;
            kPipeOutput_Clear(&discarded);
            stopStarted(&discarded);
            kPipeOutput_Dispose(&discarded);
        }
        kObject_Destroy(app_);
    }

    void* owner = nullptr;
    kObject lock = nullptr;

    kStatus setApp(kPipeApp app)
    {
        if (started_)
            return kERROR_BUSY;
        if (app && !as<PipeApp>(app, kTYPE_PIPE_APP))
            return kERROR_TYPE;
        if (app != app_)
            kObject_Destroy(app_);
        app_ = app;
        modeIndex_ = modeCount() > 0 ? 0 : -1; // the first mode is the default
        return kOK;
    }

    kPipeApp app() const { return app_; }
    k32s modeIndex() const { return modeIndex_; }

    kStatus setMode(k32s index)
    {
        EngineLockScope scope(lock);
        if (index < 0 || static_cast<kSize>(index) >= modeCount())
            return kERROR_PARAMETER;
        // A started mode keeps its context until stopped; switching would hand it to another mode.
        if (started_)
            return kERROR_BUSY;
        modeIndex_ = index;
        return kOK;
    }

    kStatus start(kPipeOutput* output)
    {
        EngineLockScope scope(lock);
        if (started_)
            return kERROR_BUSY;
        PipeMode* m = currentMode();
        if (!m)
            return kOK;
        void* context = nullptr;
        const kStatus status = m->start ? call(output, [&] { return m->start(&context, handle()); }) : kOK;
        if (status > 0) {
            context_ = context;
            startedMode_ = m;
            started_ = true;
        }
        return status;
    }

    kStatus stop(kPipeOutput* output)
    {
        EngineLockScope scope(lock);
        return started_ ? stopStarted(output) : kOK;
    }

    kStatus pause(kPipeOutput* output)
    {
        EngineLockScope scope(lock);
        if (!started_ || !startedMode_->pause)
            return kOK;
        return call(output, [&] { return startedMode_->pause(context_); });
    }

    kStatus resume(kPipeOutput* output)
    {
        EngineLockScope scope(lock);
        if (!started_ || !startedMode_->resume)
            return kOK;
        return call(output, [&] { return startedMode_->resume(context_); });
    }

    // Runs under the caller's lock.
    kStatus process(kArrayList inputs, kPipeOutput* output)
    {
        if (!started_ || !startedMode_->process)
            return kERROR;
        return call(output, [&] { return startedMode_->process(context_, handle(), nullptr, inputs); });
    }

    static kStatus send(PipeEngine* engine, kObject object)
    {
        CallFrame* frame = t_frame;
        if (!frame || frame->engine != engine)
            return kERROR; // only a handler that the engine is running may send
        if (!object)
            return kERROR_PARAMETER;
        if (!kObject_Is(object, kTYPE_DATA))
            return kERROR_TYPE; // the receiver disposes of outputs as data objects
        kArrayList& list = frame->output->display[0];
        if (!list) {
            const kStatus status = kArrayList_Construct(&list, kTYPE_OBJECT, 4);
            if (status <= 0)
                return status;
        }
        return kArrayList_Add(list, &object);
    }

    static kStatus sendText(PipeEngine* engine, const kChar* text)
    {
        CallFrame* frame = t_frame;
        if (!frame || frame->engine != engine)
            return kERROR;
        kString& slot = frame->output->text;
        if (!slot)
            return kString_Construct(&slot, text ? text : "");
        return kString_Addf(slot, "\n%s", text ? text : "");
    }

private:
    kSize modeCount() const { return app_ ? kPipeApp_ModeCount(app_) : 0; }

    PipeMode* currentMode() const
    {
        return modeIndex_ < 0
            ? nullptr
            : as<PipeMode>(kPipeApp_ModeAt(app_, static_cast<kSize>(modeIndex_)), kTYPE_PIPE_MODE);
    }

    kStatus stopStarted(kPipeOutput* output)
    {
        PipeMode* m = startedMode_;
        void* context = context_;
        // Stop hands the context over for good, whatever the handler returns.
        started_ = false;
        startedMode_ = nullptr;
        context_ = nullptr;
        return m->stop ? call(output, [&] { return m->stop(context); }) : kOK;
    }

    // Runs one handler with its sends going to `output` (a scratch record when null). On failure
    // whatever it sent in this call is disposed of: the caller reads the record only on success.
    template <class Handler> kStatus call(kPipeOutput* output, Handler handler)
    {
        kPipeOutput scratch;
        kPipeOutput* out = output ? output : &scratch;
        if (!output)
            kPipeOutput_Clear(&scratch);
        CallFrame frame { this, out, out->display[0] != nullptr, kArrayList_Count(out->display[0]),
            out->text != nullptr, {}, t_frame };
        try {
            if (frame.hadText)
                frame.textBefore = kString_Chars(out->text);
        } catch (const std::bad_alloc&) {
            return kERROR_MEMORY;
        }
        t_frame = &frame;
        kStatus status;
        try {
            status = handler();
        } catch (...) {
            status = kERROR; // a C handler boundary: nothing may unwind through the caller
        }
        t_frame = frame.previous;
        if (status <= 0)
            takeBack(frame);
        if (!output)
            kPipeOutput_Dispose(&scratch);
        return status;
    }

    static void takeBack(const CallFrame& frame)
    {
        kPipeOutput* out = frame.output;
        kArrayList& list = out->display[0];
        if (list && !frame.hadList) {
            kData_Dispose(list);
            list = nullptr;
        } else if (list) {
            for (kSize i = kArrayList_Count(list); i > frame.listCount; --i) {
                kObject item = nullptr;
                if (kArrayList_Remove(list, i - 1, &item) > 0)
                    kData_Dispose(item);
            }
        }
        if (out->text && !frame.hadText) {
            kData_Dispose(out->text);
            out->text = nullptr;
        } else if (out->text) {
            kString_Import(out->text, frame.textBefore.c_str(), kFALSE);
        }
    }

    kPipeApp app_ = nullptr;
    k32s modeIndex_ = -1;
    bool started_ = false;
    PipeMode* startedMode_ = nullptr;
    void* context_ = nullptr;
};

PipeEngine* engine(kPipeEngine handle)
{
    return as<PipeEngine>(handle, kTYPE_PIPE_ENGINE);
}

} // namespace
} // namespace corra

using namespace corra;

extern "C" {

kStatus kPipeEngine_Create(kPipeEngine* e)
{
    return construct<PipeEngine>(e);
}

kStatus kPipeEngine_Init(kPipeEngine e, void* owner, kObject lock)
{
    PipeEngine* p = engine(e);
    if (!p)
        return kERROR_HANDLE;
    if (lock && !kObject_Is(lock, kTYPE_LOCK) && !kObject_Is(lock, kTYPE_SEMAPHORE_LOCK))
        return kERROR_TYPE;
    p->owner = owner;
    p->lock = lock;
    return kOK;
}

kStatus kPipeEngine_SetPipeApp(kPipeEngine e, kPipeApp a)
{
    PipeEngine* p = engine(e);
    return p ? p->setApp(a) : kERROR_HANDLE;
}

kPipeApp kPipeEngine_PipeApp(kPipeEngine e)
{
    PipeEngine* p = engine(e);
    return p ? p->app() : nullptr;
}

kStatus kPipeEngine_SetMode(kPipeEngine e, k32s index)
{
    PipeEngine* p = engine(e);
    return p ? p->setMode(index) : kERROR_HANDLE;
}

k32s kPipeEngine_ModeIndex(kPipeEngine e)
{
    PipeEngine* p = engine(e);
    return p ? p->modeIndex() : -1;
}

kStatus kPipeEngine_Start(kPipeEngine e, kPipeOutput* output)
{
    PipeEngine* p = engine(e);
    return p ? p->start(output) : kERROR_HANDLE;
}

kStatus kPipeEngine_Stop(kPipeEngine e, kPipeOutput* output)
{
    PipeEngine* p = engine(e);
    return p ? p->stop(output) : kERROR_HANDLE;
}

kStatus kPipeEngine_Pause(kPipeEngine e, kPipeOutput* output)
{
    PipeEngine* p = engine(e);
    return p ? p->pause(output) : kERROR_HANDLE;
}

kStatus kPipeEngine_Resume(kPipeEngine e, kPipeOutput* output)
{
    PipeEngine* p = engine(e);
    return p ? p->resume(output) : kERROR_HANDLE;
}

kStatus kPipeEngine_Process(kPipeEngine e, kArrayList inputs, kPipeOutput* output)
{
    PipeEngine* p = engine(e);
    return p ? p->process(inputs, output) : kERROR_HANDLE;
}

kStatus kPipeEngine_Send(kPipeEngine e, kObject object)
{
    PipeEngine* p = engine(e);
    return p ? PipeEngine::send(p, object) : kERROR_HANDLE;
}

kStatus kPipeEngine_SendText(kPipeEngine e, const kChar* text)
{
    PipeEngine* p = engine(e);
    return p ? PipeEngine::sendText(p, text) : kERROR_HANDLE;
}

void* kPipeEngine_Owner(kPipeEngine e)
{
    PipeEngine* p = engine(e);
    return p ? p->owner : nullptr;
}

kStatus kPipeEngine_Destroy(kPipeEngine e)
{
    if (e && !engine(e))
        return kERROR_HANDLE;
    return kObject_Destroy(e);
}

} // extern "C"
