/*
 * Passes buffers from producer to consumer in arrival order, through a queue and an end flag
 * guarded by one mutex.
 */
#include "Recording/AnalyzerInputStream.hpp"

namespace quillet {

void AnalyzerInputStream::yield(AudioBuffer buffer) {
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        buffers_.push_back(std::move(buffer));
    }
    ready_.notify_one();
}

void AnalyzerInputStream::finish() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    ready_.notify_all();
}

bool AnalyzerInputStream::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

std::optional<AudioBuffer> AnalyzerInputStream::next() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return finished_ || !buffers_.empty(); });
    // Only `finish()` ends the wait with an empty queue; buffers queued before it are still handed
    // out first.
    if (buffers_.empty()) return std::nullopt;
    auto buffer = std::move(buffers_.front());
    buffers_.pop_front();
    return buffer;
}

} // namespace quillet
