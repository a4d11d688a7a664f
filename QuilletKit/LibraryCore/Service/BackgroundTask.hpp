// One long-running piece of the service's work (a scan, the watcher's batch loop, a maintenance
// pass) on a thread of its own. The body receives the task's cancellation token and checks it
// between its steps; each step that touches the service's state is posted to the service's
// executor and awaited there. Destroying a task cancels it and joins its thread, so the owner
// must never destroy an unfinished task on the executor the task waits for.
#pragma once

#include "Platform/CancellationToken.hpp"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace quillet {

class BackgroundTask {
public:
    BackgroundTask(std::string name, std::function<void(const CancellationToken&)> body);
    ~BackgroundTask();
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    void cancel() const { token_.cancel(); }
    bool isCancelled() const { return token_.isCancelled(); }
    const CancellationToken& token() const { return token_; }
    bool isFinished() const { return finished_.load(std::memory_order_acquire); }
    const std::string& name() const { return name_; }
    // Waits for the body to return; never call it from the thread the body waits for.
    void join();

private:
    std::string name_;
    CancellationToken token_;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

} // namespace quillet
