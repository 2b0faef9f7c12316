/*
 * Corra: threads, locks, the synchronised queue and timers.
 *
 * Time-outs are in microseconds; kINFINITE (-1) waits without limit and 0 does not wait.
 */
#ifndef CORRA_THREADS_H
#define CORRA_THREADS_H

#include <corra/types.h>

CORRA_EXTERN_C_BEGIN

/* Thread entry; its result is the thread's exit code. */
typedef kStatus (*kThreadFx)(void* context);

/* Makes a thread and starts it at once. `reserved` must be 0. */
kFx(kStatus) kThread_Construct(kThread* thread, kThreadFx fx, void* context, k32s reserved);
/* Two-step form: Create makes an idle thread object, Init starts it (once). */
kFx(kStatus) kThread_Create(kThread* thread);
kFx(kStatus) kThread_Init(kThread thread, kThreadFx fx, void* context, k32s reserved);
/* Waits for the entry to return; kERROR_TIMEOUT when it has not within `timeout_us`.
 * Joining again after a successful join is harmless and gives the same exit code.
 * A thread cannot join itself (kERROR_PARAMETER). */
kFx(kStatus) kThread_Join(kThread thread, k64s timeout_us, kStatus* exitCode);
/* Joins without limit when not yet joined, then frees. From inside its own entry it does not wait. */
kFx(kStatus) kThread_Destroy(kThread thread);
/* Suspends the calling thread; coarse accuracy. */
kFx(kStatus) kThread_Sleep(k64u duration_us);

/* Re-entrant lock (type 55): the owning thread may enter again; each Enter needs one Exit. */
kFx(kStatus) kLock_Construct(kLock* lock);
kFx(kStatus) kLock_Create(kLock* lock);
kFx(kStatus) kLock_Init(kLock lock);
kFx(kStatus) kLock_Enter(kLock lock);
/* kERROR_PARAMETER when the calling thread does not hold the lock. */
kFx(kStatus) kLock_Exit(kLock lock);
kFx(kStatus) kLock_Destroy(kLock lock);

/* Binary, non re-entrant lock (type 127); may be exited on another thread than the one that entered. */
kFx(kStatus) kSemaphoreLock_Construct(kSemaphoreLock* lock);
kFx(kStatus) kSemaphoreLock_Enter(kSemaphoreLock lock);
/* kERROR_PARAMETER when the lock is not held. */
kFx(kStatus) kSemaphoreLock_Exit(kSemaphoreLock lock);
kFx(kStatus) kSemaphoreLock_Destroy(kSemaphoreLock lock);

/* Bounded, blocking, thread-safe FIFO of items of one type, copied by value (kType_Size bytes;
 * an object item type holds handles, and a null handle is a valid item). Destroy is shallow:
 * owners drain and dispose of object items first. */
kFx(kStatus) kSyncQueue_Construct(kSyncQueue* queue, kType itemType, kSize capacity);
/* Waits while full; kERROR_TIMEOUT (item not added) when no room came within `timeout_us`. */
kFx(kStatus) kSyncQueue_Add(kSyncQueue queue, const void* item, k64s timeout_us);
/* Waits while empty; kERROR_TIMEOUT when no item came within `timeout_us`. */
kFx(kStatus) kSyncQueue_Remove(kSyncQueue queue, void* item, k64s timeout_us);
kFx(kSize) kSyncQueue_Count(kSyncQueue queue);
kFx(kSize) kSyncQueue_Capacity(kSyncQueue queue);
kFx(kStatus) kSyncQueue_Destroy(kSyncQueue queue);

/* Monotonic microsecond timer. A timer never started reports 0 elapsed; IsExpired is
 * elapsed >= total, so a total of 0 is expired at once. */
kFx(kStatus) kTimer_Construct(kTimer* timer);
/* (Re)starts: elapsed restarts at 0. */
kFx(kStatus) kTimer_Start(kTimer timer, k64u total_us);
/* Stops; the elapsed time is frozen. */
kFx(kStatus) kTimer_Stop(kTimer timer);
kFx(kBool) kTimer_IsRunning(kTimer timer);
kFx(kBool) kTimer_IsExpired(kTimer timer);
kFx(k64u) kTimer_ElapsedTime(kTimer timer);
/* max(0, total - elapsed). */
kFx(k64u) kTimer_RemainingTime(kTimer timer);
kFx(kStatus) kTimer_Destroy(kTimer timer);

/* One band of rows [y0, y1) of a kParallel_RowBands job. */
typedef void (*kRowBandFx)(void* context, kSize y0, kSize y1);

/* Calls fx(context, y0, y1) over [0, rows) in bands of at least `minPixels` (rows * width) each, on
 * a pool of worker threads kept for the life of the process and the calling thread; returns when
 * every band is done. While another caller uses the pool, this one does all its rows itself. */
kFx(void) kParallel_RowBands(kSize rows, kSize width, kSize minPixels, kRowBandFx fx, void* context);

CORRA_EXTERN_C_END

#endif
