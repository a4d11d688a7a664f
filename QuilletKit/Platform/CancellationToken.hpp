// A shared flag that a long-running loop checks between its steps. Copies share one state:
// whoever holds a copy may cancel, and every holder sees it. Cancelling is one-way and
// wakes every thread that waits on the token.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace quillet {

// Thrown by work that stopped because its token was cancelled.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

class CancellationToken {
public:
    CancellationToken() : state_(std::make_shared<State>()) {}

    void cancel() const {
        {
            std::lock_guard<std::mutex> guard(state_->mutex);
            state_->cancelled.store(true, std::memory_order_release);
        }
        state_->wake.notify_all();
    }

    bool isCancelled() const { return state_->cancelled.load(std::memory_order_acquire); }
    void throwIfCancelled() const {
        if (isCancelled()) throw CancellationError();
    }

    // Sleeps for at most `duration`; true when the token was cancelled meanwhile (or before).
    template <class Rep, class Period> bool waitFor(std::chrono::duration<Rep, Period> duration) const {
        std::unique_lock<std::mutex> lock(state_->mutex);
        return state_->wake.wait_for(lock, duration, [&] { return state_->cancelled.load(); });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::atomic<bool> cancelled{false};
    };
    std::shared_ptr<State> state_;
};

} // namespace quillet
