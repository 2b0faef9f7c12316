// Runs one member function of a window on a platform thread. Each run first joins the
// thread of the previous run, so runs of one operation never overlap. The function
// reaches the UI only by queued calls; an exception that escapes it is swallowed and
// turns the thread's result into 0, so it must report its own failures.
//
// The destructor joins a thread still running, but only after the owner's destructor has
// run and the members declared after this one are gone, which the function may still use:
// so the owner calls clean() first thing in its destructor.
#ifndef TAVIN_COMMON_ASYNC_OPERATION_H
#define TAVIN_COMMON_ASYNC_OPERATION_H

#include "CheckStatus.h"
#include <corra/ObjectHolder.h>

#include <corra/threads.h>
#include <string>
#include <string_view>

namespace tavin_detail {

// The unqualified spelling of T ("CMainFrame"), taken from the compiler's signature
// text because typeid names are mangled.
template <class T> std::string ClassName()
{
    std::string_view text = __PRETTY_FUNCTION__;
    std::string_view key = "T = ";
    auto begin = text.find(key);
    if (begin == std::string_view::npos)
        return "T";
    begin += key.size();
    auto end = text.find_first_of(";]", begin);
    return std::string(text.substr(begin, end - begin));
}

} // namespace tavin_detail

template <class T> class async_operation {
public:
    using Function = void (T::*)(void*);

    async_operation() = default;
    ~async_operation()
    {
        try {
            clean();
        } catch (...) {
            // The holder still destroys the thread object, which joins it.
        }
    }

    async_operation(const async_operation&) = delete;
    async_operation& operator=(const async_operation&) = delete;

    // Joins an earlier run, then starts `function(argument)` on `object` on a new thread.
    void run(T* object, Function function, void* argument)
    {
        clean();
        object_ = object;
        function_ = function;
        argument_ = argument;
        const std::string where = Where("run");
        CheckStatus(kThread_Create(thread_.HandlePtr()), where.c_str(), __LINE__);
        kStatus status = kThread_Init(thread_.Get(), &async_operation::Entry, this, 0);
        if (status <= 0)
            thread_.Reset(); // never started: nothing to join later
        CheckStatus(status, where.c_str(), __LINE__);
    }

    // Waits for the running thread, if any, and destroys it.
    void clean()
    {
        if (!thread_.IsValid())
            return;
        const std::string where = Where("clean");
        CheckStatus(kThread_Join(thread_.Get(), kINFINITE, nullptr), where.c_str(), __LINE__);
        thread_.Reset();
    }

    bool IsRunning() const { return thread_.IsValid(); }

private:
    static std::string Where(const char* operation)
    {
        return "async_operation<class " + tavin_detail::ClassName<T>() + ">::" + operation;
    }

    static kStatus Entry(void* context)
    {
        auto* self = static_cast<async_operation*>(context);
        try {
            (self->object_->*self->function_)(self->argument_);
            return kOK;
        } catch (...) {
            return kERROR;
        }
    }

    ObjectHolder thread_;
    T* object_ = nullptr;
    Function function_ = nullptr;
    void* argument_ = nullptr;
};

#endif
