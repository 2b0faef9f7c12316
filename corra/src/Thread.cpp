// kThread: a std::thread that starts at Init and may be joined with a time-out.
#include "Object.h"
#include "TimedWait.h"

#include <chrono>
#include <condition_variable>
#include <corra/threads.h>
#include <memory>
#include <mutex>
#include <thread>

namespace corra {
namespace {

// Shared with the running entry, so a thread whose object is destroyed from inside its own
// entry can still record its end.
struct ThreadState {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    kStatus exitCode = kOK;
};

class Thread final : public Object {
public:
    Thread()
        : Object(kTYPE_THREAD)
    {
    }
    ~Thread() override
    {
        if (!thread_.joinable())
            return;
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach(); // destroyed from its own entry: it ends by itself
        else
            thread_.join();
    }

    kStatus start(kThreadFx fx, void* context)
    {
        if (!fx)
            return kERROR_PARAMETER;
        std::lock_guard<std::mutex> guard(joinMutex_);
        if (state_)
            return kERROR_BUSY;
        try {
            auto state = std::make_shared<ThreadState>();
            thread_ = std::thread([state, fx, context] {
                kStatus code = kERROR;
                try {
                    code = fx(context);
                } catch (...) {
                    // An exception must not end the process from a C entry point.
                }
                std::lock_guard<std::mutex> lock(state->mutex);
                state->exitCode = code;
                state->done = true;
                state->ended.notify_all();
            });
            state_ = std::move(state);
        } catch (const std::bad_alloc&) {
            return kERROR_MEMORY;
        } catch (const std::system_error&) {
            return kERROR_OS;
        }
        return kOK;
    }

    kStatus join(k64s timeout_us, kStatus* exitCode)
    {
        std::shared_ptr<ThreadState> state;
        {
            std::lock_guard<std::mutex> guard(joinMutex_);
            state = state_;
            if (state && thread_.joinable() && thread_.get_id() == std::this_thread::get_id())
                return kERROR_PARAMETER;
        }
        if (!state) {
            if (exitCode)
                *exitCode = kOK;
            return kOK;
        }
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            auto done = [&] { return state->done; };
            if (!TimedWait(lock, state->ended, timeout_us, done))
                return kERROR_TIMEOUT;
        }
        {
            std::lock_guard<std::mutex> guard(joinMutex_);
            if (thread_.joinable())
                thread_.join(); // the entry has returned: this only reaps the OS thread
        }
        if (exitCode)
            *exitCode = state->exitCode;
        return kOK;
    }

private:
    std::mutex joinMutex_;
    std::shared_ptr<ThreadState> state_;
    std::thread thread_;
};

} // namespace
} // namespace corra

using namespace corra;

extern "C" {

kStatus kThread_Create(kThread* thread)
{
    return construct<Thread>(thread);
}

kStatus kThread_Init(kThread thread, kThreadFx fx, void* context, k32s reserved)
{
    Thread* t = as<Thread>(thread, kTYPE_THREAD);
    if (!t)
        return kERROR_HANDLE;
    return t->start(fx, context);
}

kStatus kThread_Construct(kThread* thread, kThreadFx fx, void* context, k32s reserved)
{
    if (!thread)
        return kERROR_PARAMETER;
    kStatus status = kThread_Create(thread);
    if (status > 0)
        status = kThread_Init(*thread, fx, context, reserved);
    if (status <= 0)
        kDestroy(thread);
    return status;
}

kStatus kThread_Join(kThread thread, k64s timeout_us, kStatus* exitCode)
{
    Thread* t = as<Thread>(thread, kTYPE_THREAD);
    if (!t)
        return kERROR_HANDLE;
    return t->join(timeout_us, exitCode);
}

kStatus kThread_Destroy(kThread thread)
{
    if (thread && !as<Thread>(thread, kTYPE_THREAD))
        return kERROR_HANDLE;
    return kObject_Destroy(thread);
}

kStatus kThread_Sleep(k64u duration_us)
{
    std::this_thread::sleep_for(std::chrono::microseconds(duration_us));
    return kOK;
}

} // extern "C"
