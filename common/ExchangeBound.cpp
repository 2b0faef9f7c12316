/*
 * Keeps one deadline for a whole exchange, which moves later as bytes are credited. Read credits
 * its own pieces, while writes and the wait for delivery hand WriteTimeLeft to the platform as a
 * callback, which works out what the peer has taken. Both feed moved_, from which LeftFor derives
 * the time left.
 */
#include "ExchangeBound.h"

#include "WireProtocol.h"

#include <algorithm>
#include <corra/net.h>

namespace {

// Bounds beyond about 31 years count as none (the platform's own limit).
constexpr k64s kLongest_us = 1'000'000'000'000'000LL;

} // namespace

k64u ExchangeBound::MinRateFor(k64u command)
{
    switch (command) {
    case kCmdBackup:
    case kCmdRestore:
    case kCmdWriteFile:
    case kCmdReadFile:
    case kHealthCmdDownloadHealthLog:
    case kHealthCmdDownloadDumps:
        return kTransferMinRate_Bps;
    default:
        return kCommandMinRate_Bps;
    }
}

ExchangeBound::ExchangeBound(k64s timeout_us, k64u minRate_Bps)
    : start_(Clock::now())
    , timeout_us_(timeout_us)
    , minRate_Bps_(std::max<k64u>(minRate_Bps, 1))
{
}

void ExchangeBound::SetMinRate(k64u minRate_Bps)
{
    // At least 1, since LeftFor divides by it.
    minRate_Bps_ = std::max<k64u>(minRate_Bps, 1);
}

k64s ExchangeBound::LeftFor(k64u piece) const
{
    // In 128 bits, because the product would overflow 64 bits beyond about 18 TB. At 16384 bytes a
    // second, a piece of 16384 bytes adds 1,000,000 us.
    const auto credit_us = static_cast<unsigned __int128>(moved_ + piece) * 1'000'000u / minRate_Bps_;
    const auto bound_us = std::min<unsigned __int128>(
        static_cast<unsigned __int128>(timeout_us_) + credit_us, static_cast<unsigned __int128>(kLongest_us));
    const auto elapsed_us
        = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_).count();
    return static_cast<k64s>(bound_us) - elapsed_us;
}

kStatus ExchangeBound::Read(kTcp tcp, void* buffer, k64u size)
{
    if (timeout_us_ < 0)
        return size ? kTcp_Read(tcp, buffer, static_cast<kSize>(size)) : kOK;
    auto* bytes = static_cast<k8u*>(buffer);
    for (k64u done = 0; done < size;) {
        // A read of 40000 bytes goes as 16384, 16384 and 7232.
        const k64u piece = std::min(size - done, kPieceBytes);
        const kStatus status = kTcp_ReadWithin(tcp, bytes + done, static_cast<kSize>(piece), LeftFor(piece));
        if (status <= 0)
            return status;
        done += piece;
        read_ += piece;
        moved_ = read_ + taken_;
    }
    return kOK;
}

k64s ExchangeBound::WriteTimeLeft(void* context, kSize written, k64u untaken)
{
    auto* self = static_cast<ExchangeBound*>(context);
    // With 50000 bytes from earlier writes, 10000 from this one and 20000 untaken, the peer has
    // taken 40000. The maximum below keeps the credit from shrinking.
    const k64u handed = self->written_ + written;
    // Bytes still untaken from before this bound are read first, so none of ours is taken
    // until they are: the credit errs low, never high.
    if (handed > untaken)
        self->taken_ = std::max(self->taken_, handed - untaken);
    self->moved_ = self->read_ + self->taken_;
    return self->LeftFor(0);
}

kStatus ExchangeBound::Write(kTcp tcp, const void* data, k64u size)
{
    if (timeout_us_ < 0)
        return size ? kTcp_Write(tcp, data, static_cast<kSize>(size)) : kOK;
    const kStatus status = kTcp_WriteBounded(tcp, data, static_cast<kSize>(size), WriteTimeLeft, this);
    if (status > 0)
        written_ += size;
    return status;
}

kStatus ExchangeBound::WaitDelivered(kTcp tcp)
{
    if (timeout_us_ < 0)
        return kOK;
    return kTcp_WaitAcknowledged(tcp, WriteTimeLeft, this);
}
