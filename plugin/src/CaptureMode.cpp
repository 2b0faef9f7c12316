/*
 * Clones each accepted input, wraps it in a message stamped with the elapsed time and writes it
 * through a serializer to a file. CaptureStart builds the context that CaptureProcess and
 * CaptureStop share; it owns the file, the serializer and the timer, and borrows the run
 * configuration and the engine. When the file cannot be opened, the mode keeps running with
 * openFailed set and drops its inputs. Failed writes are only counted during the run; CaptureStop
 * reports them once.
 */
#include "CaptureMode.h"

#include "HalvoApp.h"

#include <ClientObject.h>
#include <cstring>
#include <unistd.h>

kStatus CaptureFileName(const std::tm& time, kChar* name, kSize capacity)
{
    kChar stamp[256];
    // tm_year counts from 1900 and tm_mon from 0, hence the two offsets: a tm_mon of 0 is printed
    // as 01.
    kStatus status = kStrPrintf(stamp, sizeof(stamp), "%04d_%02d_%02d__%02d_%02d_%02d", time.tm_year + 1900,
        time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
    if (status > 0)
        status = kStrPrintf(name, capacity, "Capture_%s.kdat", stamp);
    return status;
}

k64u CaptureTicks(k64u elapsed_us)
{
    // Multiplying first keeps the precision: 999 us gives 1022 ticks, while dividing first would
    // give 0. The product fits in 64 bits as long as elapsed_us is below 2^54.
    return elapsed_us * 1024 / 1000;
}

kStatus CaptureOpenFile(CaptureContext* context)
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    if (!localtime_r(&now, &local))
        return kERROR_OS;
    kChar name[kCAPTURE_NAME_CAPACITY];
    kStatus status = CaptureFileName(local, name, sizeof(name));
    if (status <= 0)
        return status;
    // Stored before the file exists, so that CaptureStart can name the file when opening it fails.
    kStrCopy(context->fileName, sizeof(context->fileName), name);
    // Exclusive, so a second recording within the same second never overwrites the first.
    kFile file = kNULL;
    kSerializer serializer = kNULL;
    status = kFile_ConstructUnique(&file, name, context->fileName, sizeof(context->fileName));
    if (status > 0)
        status = kSerializer_Construct(&serializer, file);
    // The context gets both handles or neither, so a failure after the file was made must destroy
    // it here, the serializer first.
    if (status <= 0) {
        if (serializer)
            kObject_Destroy(serializer);
        if (file)
            kObject_Destroy(file);
        return status;
    }
    context->file = file;
    context->serializer = serializer;
    return kOK;
}

kStatus CaptureStart(void** context, kPipeEngine engine)
{
    auto* owner = static_cast<ClientObject*>(kPipeEngine_Owner(engine));
    auto* runConfig = owner ? static_cast<RunConfig*>(ClientObject_GetUserData(owner)) : nullptr;
    // Only the Capture page, which parks its run configuration, starts a recording.
    if (!runConfig)
        return kERROR;

    CaptureContext* made = nullptr;
    if (kMalloc(sizeof(CaptureContext), &made) <= 0 || !made)
        return kERROR;
    // Zeroed handles let CaptureStop clean up a context that is only partly built.
    std::memset(made, 0, sizeof(*made));
    made->runConfig = runConfig;
    made->engine = engine;

    if (CaptureOpenFile(made) <= 0) {
        // The mode still runs (and records nothing), but the operator learns where it failed.
        made->openFailed = 1;
        kChar folder[4096];
        const bool haveFolder = getcwd(folder, sizeof(folder)) != nullptr;
        kChar message[sizeof(folder) + sizeof(made->fileName) + 64];
        kStrPrintf(message, sizeof(message), "Could not create capture file %s%s%s", haveFolder ? folder : "",
            haveFolder ? "/" : "", made->fileName);
        kPipeEngine_SendText(engine, message);
    }

    kStatus status = kTimer_Construct(&made->timer);
    if (status > 0)
        status = kTimer_Start(made->timer, 0);
    if (status <= 0) {
        CaptureStop(made);
        return status;
    }
    *context = made;
    return kOK;
}

kStatus CaptureProcess(void* context, kPipeEngine, void*, kArrayList inputs)
{
    auto* capture = static_cast<CaptureContext*>(context);
    if (!capture || capture->openFailed)
        return kOK;
    // Any one data object is recorded, whatever its type.
    kObject input = SingleInput(inputs);
    if (!input)
        return kOK;
    kObject clone = kNULL;
    if (kData_Clone(&clone, input) <= 0 || !clone)
        return kOK;

    kStamp stamp {};
    stamp.time = CaptureTicks(kTimer_ElapsedTime(capture->timer));
    kMsg message = kNULL;
    // Once constructed, the message takes over the clone, so the clone is disposed of directly
    // only when construction fails.
    if (kMsg_Construct(&message, &stamp, clone) <= 0) {
        kStatus status = kData_Dispose(clone);
        return status <= 0 ? status : kOK;
    }
    if (kSerializer_Write(capture->serializer, message) <= 0)
        ++capture->writeFailures;
    kStatus status = kData_Dispose(message);
    return status <= 0 ? status : kOK;
}

kStatus CaptureStop(void* context)
{
    auto* capture = static_cast<CaptureContext*>(context);
    if (!capture)
        return kOK;
    kStatus status = kOK;
    // Remembers the first failure while the remaining objects are still destroyed.
    auto keep = [&status](kStatus s) {
        if (s <= 0 && status > 0)
            status = s;
    };
    // The serializer writes to the file, so it goes first.
    if (capture->serializer)
        keep(kObject_Destroy(capture->serializer));
    if (capture->file)
        keep(kObject_Destroy(capture->file));
    if (capture->writeFailures > 0 && capture->engine) {
        // The 20 digits of the largest count and the 45 fixed characters fit in the extra 96.
        kChar message[sizeof(capture->fileName) + 96];
        kStrPrintf(message, sizeof(message), "%" PRIu64 " inputs could not be written to capture file %s",
            capture->writeFailures, capture->fileName);
        kPipeEngine_SendText(capture->engine, message);
    }
    if (capture->timer)
        keep(kObject_Destroy(capture->timer));
    kFree(capture);
    return status;
}
