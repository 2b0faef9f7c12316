/*
 * Runs a caller's function on its own thread beside an outgoing TCP connection and its serializer.
 * Start connects before it launches the thread, and Stop signals, joins and only then closes,
 * since the body may still be using the serializer. The mutex guards the quit flag and the socket
 * being connected, which lets Abandon interrupt a Start from another thread.
 */
#include "ConnectBack.h"

#include "CheckStatus.h"

#include <corra/net.h>
#include <corra/object.h>
#include <corra/serializer.h>
#include <corra/values.h>

ConnectBack::~ConnectBack()
{
    Stop();
}

void ConnectBack::Start(k32u address, k32u port, const char* where, std::function<void()> body)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = false;
    }
    try {
        char text[32] = {};
        CheckStatus(kIpAddress_ToText(kIpAddress_Ipv4(address), text, sizeof(text)), where, __LINE__);
        CheckStatus(kTcp_Construct(&tcp_), where, __LINE__);
        CheckStatus(kTcp_SetCallbacks(tcp_, nullptr, nullptr, nullptr), where, __LINE__);
        CheckStatus(kTcp_SetConnectTimeout(tcp_, connectTimeout_us_), where, __LINE__);
        CheckStatus(kTcp_SetWriteTimeout(tcp_, kSendTimeout_us), where, __LINE__);
        bool abandoned = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            abandoned = abandoned_;
            // Testing the flag and publishing the socket under one lock means an Abandon either is
            // seen here or finds the socket to cancel.
            if (!abandoned)
                connecting_ = tcp_;
        }
        kStatus status = abandoned ? kERROR_STATE : kTcp_Client(tcp_, this, 1, port, text);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Withdrawn before close() can destroy the socket, so Abandon never cancels a dead
            // handle.
            connecting_ = kNULL;
        }
        CheckStatus(status, where, __LINE__);
        CheckStatus(kSerializer_Construct(&serializer_, tcp_), where, __LINE__);
        thread_ = std::thread(std::move(body));
    } catch (...) {
        // running_ is still false here, so Stop would return early and leave these handles open.
        close();
        throw;
    }
    running_ = true;
}

void ConnectBack::Stop()
{
    if (!running_)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    close();
    running_ = false;
}

void ConnectBack::Abandon()
{
    std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = true;
    if (connecting_)
        kTcp_CancelConnect(connecting_);
}

bool ConnectBack::Continues()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return !quit_;
}

bool ConnectBack::Wait(std::chrono::microseconds wait)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // wait_for returns the predicate: a stop 20 ms into a 500 ms wait gives false at once, a full
    // wait gives true.
    return !wake_.wait_for(lock, wait, [this] { return quit_; });
}

void ConnectBack::close()
{
    if (serializer_)
        kObject_Destroy(serializer_);
    if (tcp_)
        kObject_Destroy(tcp_);
    serializer_ = kNULL;
    tcp_ = kNULL;
}
