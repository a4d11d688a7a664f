// Holding every thread of a pool of the application's background calls, for a test that must
// look at what the window shows before a call's answer: a call that finished before the model
// awaited it would be applied at once.
#pragma once

#include <QThreadPool>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace quillet::testing {

// Every thread of a pool busy until the hold goes, so that work given to the pool waits. The
// waiting tasks share their state, so they may outlive the hold.
class LaneHold {
public:
    explicit LaneHold(QThreadPool& pool) : threads_(pool.maxThreadCount()) {
        for (int i = 0; i < threads_; ++i)
            pool.start([state = state_] {
                std::unique_lock lock(state->mutex);
                ++state->holding;
                state->changed.wait(lock, [&] { return state->released; });
            });
    }
    ~LaneHold() {
        {
            std::lock_guard lock(state_->mutex);
            state_->released = true;
        }
        state_->changed.notify_all();
    }
    bool holdsEveryThread() const {
        std::lock_guard lock(state_->mutex);
        return state_->holding == threads_;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int holding = 0;
        bool released = false;
    };
    const std::shared_ptr<State> state_ = std::make_shared<State>();
    const int threads_;
};

} // namespace quillet::testing
