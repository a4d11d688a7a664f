// The engine's run loop: take the queued mutations, apply them, step unless settled, publish,
// and sleep out the rest of the 16 ms measured from the step's start. See GraphEngine.hpp.
#include "LibraryCore/Graph/GraphEngine.hpp"

#include <utility>

namespace quillet {

GraphEngine::GraphEngine(GraphSimulation simulation) : simulation_(std::move(simulation)) {
    frame_.x = simulation_.x();
    frame_.y = simulation_.y();
    {
        std::lock_guard lock(mutex_);
        wakeLocked();
    }
    thread_ = std::thread([this] { run(); });
}

GraphEngine::~GraphEngine() {
    stop();
    if (thread_.joinable()) thread_.join();
}

void GraphEngine::perform(Mutation mutation) {
    std::lock_guard lock(mutex_);
    if (isStopped_) return;
    pending_.push_back(std::move(mutation));
    wakeLocked();
}

void GraphEngine::wakeLocked() {
    if (isRunning_ || isStopped_) return;
    frame_.isSettled = false;
    isRunning_ = true;
    changed_.notify_all();
}

GraphEngine::Frame GraphEngine::frame() const {
    std::lock_guard lock(mutex_);
    return frame_;
}

std::optional<GraphEngine::Frame> GraphEngine::frameIfChanged(std::uint64_t seenVersion,
                                                              bool seenSettled) const {
    std::lock_guard lock(mutex_);
    if (frame_.version == seenVersion && frame_.isSettled == seenSettled) return std::nullopt;
    return frame_;
}

std::uint64_t GraphEngine::version() const {
    std::lock_guard lock(mutex_);
    return frame_.version;
}

bool GraphEngine::isRunning() const {
    std::lock_guard lock(mutex_);
    return isRunning_;
}

void GraphEngine::stop() {
    std::lock_guard lock(mutex_);
    isStopped_ = true;
    changed_.notify_all();
}

bool GraphEngine::isStopped() const {
    std::lock_guard lock(mutex_);
    return isStopped_;
}

void GraphEngine::run() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return isRunning_ || isStopped_; });
        const auto start = Clock::now();
        if (isStopped_) {
            isRunning_ = false;
            return;
        }
        std::vector<Mutation> batch;
        batch.swap(pending_);
        lock.unlock();

        for (auto& mutation : batch)
            mutation(simulation_);
        batch.clear();

        if (simulation_.isSettled()) {
            lock.lock();
            if (pending_.empty()) {
                frame_.isSettled = true;
                isRunning_ = false;
            }
            // Mutations that arrived meanwhile are taken at once, without a step or a sleep.
            continue;
        }

        simulation_.tick();
        Frame next{.x = simulation_.x(), .y = simulation_.y()};
        lock.lock();
        next.version = frame_.version + 1;
        frame_ = std::move(next);
        // The rest of the interval; a stop cuts it short, new mutations wait for the next step.
        changed_.wait_until(lock, start + stepInterval, [this] { return isStopped_; });
    }
}

} // namespace quillet
