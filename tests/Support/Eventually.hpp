// Waiting in a test without an event loop for what other threads or processes bring about:
// the condition is looked at every few milliseconds until it holds or the deadline passes.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace quillet::testing {

// Whether `condition` came to hold within `limit` (generous by default: a busy machine may
// run the other side late). It is looked at once more when the time is up.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

} // namespace quillet::testing
