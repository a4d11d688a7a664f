/*
 * Runs jobs one at a time on a single thread, which sleeps on a condition variable until a queue
 * fills or shutdown begins. Both queues, the flags and changes to the urgent count are guarded by
 * one mutex, which is released before a job runs so that the job may post more work.
 */
#include "Platform/SerialExecutor.hpp"

#include <pthread.h>

namespace quillet {

// The thread starts here, so thread_ must stay the last member declared: run uses the mutex,
// queues and flags at once.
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
        // A refused job is destroyed unrun, which is what breaks the promise of a submitted call.
        if (stopping_ || draining_) return false;
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

bool SerialExecutor::postUrgent(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || draining_) return false;
        urgent_.push_back(std::move(job));
        ++urgentWaiting_;
    }
    wake_.notify_one();
    return true;
}

void SerialExecutor::runUrgent() {
    // On another thread this does nothing, which keeps two jobs from running at once.
    if (!isCurrent()) return;
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || urgent_.empty()) return;
            job = std::move(urgent_.front());
            urgent_.pop_front();
            --urgentWaiting_;
        }
        job();
    }
}

void SerialExecutor::stop() {
    // Jobs are moved out because destroying their captures may run code that posts again, which
    // would deadlock under the mutex.
    std::deque<std::function<void()>> dropped;
    std::deque<std::function<void()>> droppedUrgent;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
        droppedUrgent.swap(urgent_);
        urgentWaiting_ = 0;
    }
    wake_.notify_all();
    // Broken promises reach their waiters here, outside the lock.
    droppedUrgent.clear();
    dropped.clear();
    if (thread_.joinable() && !isCurrent()) thread_.join();
}

void SerialExecutor::run() {
    // Named so a thread list (or a debugger) tells whose executor is still alive; the kernel
    // keeps 15 bytes.
    ::pthread_setname_np(::pthread_self(), name_.substr(0, 15).c_str());
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock,
                       [this] { return stopping_ || draining_ || !queue_.empty() || !urgent_.empty(); });
            // Stopping leaves at once, while draining leaves only when both queues are empty.
            if (stopping_ || (queue_.empty() && urgent_.empty())) return;
            auto& from = urgent_.empty() ? queue_ : urgent_;
            if (&from == &urgent_) --urgentWaiting_;
            job = std::move(from.front());
            from.pop_front();
        }
        // An exception from a directly posted job would end the process; submitted calls store
        // theirs in the future.
        job();
    }
}

} // namespace quillet
