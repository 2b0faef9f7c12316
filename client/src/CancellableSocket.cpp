#include "CancellableSocket.h"

#include "CancelToken.h"

#include <corra/net.h>

kStatus CancellableSocket::Construct(CancelToken* cancel)
{
    Reset();
    const kStatus status = kTcp_Construct(socket_.HandlePtr());
    if (status <= 0 || !cancel)
        return status;
    cancel_ = cancel;
    const kTcp socket = socket_.Get();
    cancel_->SetInterrupt([socket] { kTcp_Shutdown(socket); });
    return status;
}

void CancellableSocket::DetachCancel()
{
    // Once ClearInterrupt returns, a Cancel under way has ended and none will run.
    if (cancel_)
        cancel_->ClearInterrupt();
    cancel_ = nullptr;
}

void CancellableSocket::Reset()
{
    DetachCancel();
    socket_.Reset();
}
