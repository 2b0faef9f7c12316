// A sequence that the user can cancel from another thread, such as the connect behind the
// "Working..." box. The sequence checks the flag between its steps and, while a step waits (a
// socket read, a name lookup), registers what ends that wait at once.
#ifndef TAVIN_CLIENT_CANCELTOKEN_H
#define TAVIN_CLIENT_CANCELTOKEN_H

#include <atomic>
#include <functional>
#include <mutex>

class CancelToken {
public:
    // Any thread: sets the flag and runs the registered interrupt, once.
    void Cancel()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (cancelled_.exchange(true))
            return;
        if (interrupt_)
            interrupt_();
    }
    bool IsCancelled() const { return cancelled_.load(); }

    // What ends the wait of the step under way; run at once when cancelled already.
    void SetInterrupt(std::function<void()> interrupt)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        interrupt_ = std::move(interrupt);
        if (cancelled_.load() && interrupt_)
            interrupt_();
    }
    // Once this returns the interrupt neither runs nor will run: what it uses may go.
    void ClearInterrupt()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        interrupt_ = nullptr;
    }

private:
    std::mutex mutex_; // the interrupt runs under it, so that ClearInterrupt waits for it
    std::atomic<bool> cancelled_ { false };
    std::function<void()> interrupt_;
};

// Clears the token's interrupt when the step's scope ends, however it ends.
class InterruptScope {
public:
    InterruptScope(CancelToken* token, std::function<void()> interrupt)
        : token_(token)
    {
        if (token_)
            token_->SetInterrupt(std::move(interrupt));
    }
    ~InterruptScope()
    {
        if (token_)
            token_->ClearInterrupt();
    }
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

private:
    CancelToken* token_;
};

#endif
