// The stream of audio buffers from the capture pipeline to a live speech analysis. The producing
// end never blocks and buffers without limit; `finish()` marks the end of the input. The
// consuming end (the analysis thread) waits for the next buffer or the end. Thread-safe.
#pragma once

#include "Recording/AudioBuffer.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace quillet {

class AnalyzerInputStream {
public:
    // Ignored after `finish()`.
    void yield(AudioBuffer buffer);
    void finish();
    bool isFinished() const;

    // The next buffer, waiting for it; none once the stream is finished and drained.
    std::optional<AudioBuffer> next();

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<AudioBuffer> buffers_;
    bool finished_ = false;
};

} // namespace quillet
