// Helpers shared by the sys-area tests.
#ifndef CORRA_TESTS_SYS_SYSTESTSUPPORT_H
#define CORRA_TESTS_SYS_SYSTESTSUPPORT_H

#include <chrono>
#include <functional>
#include <thread>

namespace corra_test {

// Waits until `ready` holds, checking every millisecond; false when `limit` passed first.
// The limit only guards against a hang: passing tests never come near it.
inline bool waitUntil(
    const std::function<bool()>& ready, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace corra_test

#endif
