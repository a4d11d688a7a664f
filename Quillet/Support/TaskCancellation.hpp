// The cancellation token of a model task. Main thread only. Cancelling is one-way; hooks
// registered by what the task waits on (a sleep) run at once so the wait ends early and the
// task can see that it was cancelled.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace quillet {

class TaskCancellation {
public:
    TaskCancellation() : state_(std::make_shared<State>()) {}

    void cancel() const {
        if (state_->cancelled) return;
        state_->cancelled = true;
        auto hooks = std::move(state_->hooks);
        for (auto& hook : hooks)
            hook();
    }
    bool isCancelled() const { return state_->cancelled; }
    // Runs `hook` when the token is cancelled, at once when it already is.
    void onCancel(std::function<void()> hook) const {
        if (state_->cancelled) {
            hook();
            return;
        }
        state_->hooks.push_back(std::move(hook));
    }

private:
    struct State {
        bool cancelled = false;
        std::vector<std::function<void()>> hooks;
    };
    std::shared_ptr<State> state_;
};

} // namespace quillet
