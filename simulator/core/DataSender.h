// Where the playback scheduler hands each due recorded message.
#ifndef MORLET_DATASENDER_H
#define MORLET_DATASENDER_H

#include <corra/types.h>

class IDataSender {
public:
    virtual ~IDataSender() = default;
    // Sends the message's data on the channel; the sender owns the message from the call on.
    virtual kStatus Send(kMsg message, k64u channel) = 0;
};

#endif
