// Where the playback scheduler hands each due recorded message.
#ifndef MORLET_DATASENDER_H
#define MORLET_DATASENDER_H

#include <corra/io.h>
#include <corra/object.h>
#include <corra/result.h>
#include <corra/serializer.h>
#include <corra/types.h>
#include <memory>
#include <vector>

// One recorded message as played: its stamp and its data object already serialised, exactly the
// bytes kSerializer_Write gives for the data. The bytes lie in the data file's buffer, which the
// message pins, or in `owned` for a file read as it plays: either way they stay valid for as long
// as the message exists, also after its player and file are gone.
struct CRecordedMessage {
    kStamp stamp {};
    // 0 result, 2 byte array, 1 anything else (the client's output style).
    k32u style = 1;
    const k8u* bytes = nullptr;
    size_t length = 0;
    std::vector<k8u> owned;
    std::shared_ptr<const std::vector<k8u>> pin;
};

class IDataSender {
public:
    virtual ~IDataSender() = default;
    // Sends the message's data on the channel; the sender owns the message from the call on.
    virtual kStatus Send(kMsg message, k64u channel) = 0;
    // Sends a recorded message's stored bytes. Senders that only know messages get one rebuilt.
    virtual kStatus SendRecorded(const CRecordedMessage& message, k64u channel)
    {
        kMsg rebuilt = Rebuild(message);
        return rebuilt ? Send(rebuilt, channel) : kERROR;
    }

    // Sends `count` recorded messages of one channel, in order. Senders that can write them all at
    // once override this.
    virtual kStatus SendBatch(const CRecordedMessage* messages, size_t count, k64u channel)
    {
        for (size_t i = 0; i < count; ++i)
            SendRecorded(messages[i], channel);
        return kOK;
    }

    // A new message (owned by the caller) from the stored bytes, or null when they do not read.
    static kMsg Rebuild(const CRecordedMessage& message)
    {
        kMemory memory = kNULL;
        kSerializer serializer = kNULL;
        kObject data = kNULL;
        kMsg rebuilt = kNULL;
        if (kSUCCESS(kMemory_Construct(&memory, const_cast<k8u*>(message.bytes), message.length))
            && kSUCCESS(kSerializer_Construct(&serializer, memory))
            && kSUCCESS(kSerializer_Read(serializer, &data))
            && !kSUCCESS(kMsg_Construct(&rebuilt, &message.stamp, data))) {
            if (data)
                kData_Dispose(data);
            rebuilt = kNULL;
        }
        if (serializer)
            kObject_Destroy(serializer);
        if (memory)
            kObject_Destroy(memory);
        return rebuilt;
    }
};

#endif
