#include "ParallelRows.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace corra {

namespace {

// Workers sleep on a condition variable between jobs; a job is a band counter they draw from.
class RowPool {
public:
    ~RowPool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : workers_)
            t.join();
    }

    // Runs the bands; false when the pool is busy with another caller's job.
    bool run(kSize rows, kSize bands, kRowBandFx fx, void* context)
    {
        std::unique_lock<std::mutex> use(use_, std::try_to_lock);
        if (!use.owns_lock())
            return false;
        start();
        {
            // A worker still draining the previous job (even with nothing left to take) must be out
            // of it before the job changes under it.
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait(lock, [this] { return active_ == 0; });
            fx_ = fx;
            context_ = context;
            rows_ = rows;
            bands_ = bands;
            step_ = (rows + bands - 1) / bands;
            next_.store(0);
            finished_ = 0;
            ++generation_;
        }
        wake_.notify_all();
        kSize mine = drain();
        std::unique_lock<std::mutex> lock(mutex_);
        finished_ += mine;
        done_.wait(lock, [this] { return finished_ == bands_ && active_ == 0; });
        return true;
    }

    kSize workerCount()
    {
        start();
        return workers_.size();
    }

private:
    void start()
    {
        std::call_once(started_, [this] {
            const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
            for (unsigned i = 1; i < cores; ++i) {
                try {
                    workers_.emplace_back([this] { work(); });
                } catch (const std::system_error&) {
                    break; // fewer workers; the callers do the rest
                }
            }
        });
    }

    // Takes bands until none is left; returns how many this thread did.
    kSize drain()
    {
        kSize count = 0;
        for (kSize b = next_.fetch_add(1); b < bands_; b = next_.fetch_add(1)) {
            const kSize y0 = b * step_;
            const kSize y1 = std::min(rows_, y0 + step_);
            if (y0 < y1)
                fx_(context_, y0, y1);
            ++count;
        }
        return count;
    }

    void work()
    {
        k64u seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
                if (stop_)
                    return;
                seen = generation_;
                ++active_;
            }
            const kSize count = drain();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                finished_ += count;
                --active_;
            }
            done_.notify_all();
        }
    }

    std::once_flag started_;
    std::vector<std::thread> workers_;
    std::mutex use_; // one job at a time
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    bool stop_ = false;
    k64u generation_ = 0;
    kRowBandFx fx_ = nullptr;
    void* context_ = nullptr;
    kSize rows_ = 0;
    kSize bands_ = 0;
    kSize step_ = 0;
    std::atomic<kSize> next_ { 0 };
    kSize finished_ = 0;
    kSize active_ = 0; // workers inside drain()
};

RowPool& pool()
{
    static RowPool instance;
    return instance;
}

} // namespace

} // namespace corra

void kParallel_RowBands(kSize rows, kSize width, kSize minPixels, kRowBandFx fx, void* context)
{
    using corra::pool;
    const kSize pixels = rows * width;
    const kSize cores = std::max(1u, std::thread::hardware_concurrency());
    const kSize bands = std::min<kSize>({ cores, rows, minPixels ? pixels / minPixels : cores });
    if (bands <= 1 || pool().workerCount() == 0 || !pool().run(rows, bands, fx, context))
        fx(context, 0, rows);
}
