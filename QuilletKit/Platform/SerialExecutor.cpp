#include "Platform/SerialExecutor.hpp"

namespace quillet {

SerialExecutor::SerialExecutor(std::string name) : name_(std::move(name)), thread_([this] { run(); }) {}

SerialExecutor::~SerialExecutor() {
    {
        std::lock_guard lock(mutex_);
        draining_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable() && !isCurrent())
        thread_.join();
    else if (thread_.joinable())
        thread_.detach();
}

bool SerialExecutor::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || draining_) return false;
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void SerialExecutor::stop() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
    }
    wake_.notify_all();
    dropped.clear(); // broken promises reach their waiters here, outside the lock
    if (thread_.joinable() && !isCurrent()) thread_.join();
}

void SerialExecutor::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || draining_ || !queue_.empty(); });
            if (stopping_ || queue_.empty()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        job();
    }
}

} // namespace quillet
