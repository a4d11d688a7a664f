// The time of the recorder and of open recordings: a monotonic "now" and sleeps that end early
// when their task is cancelled. The application uses the steady clock and single-shot timers of
// the main thread's event loop; tests move a clock of their own by hand. Main thread only.
#pragma once

#include "Support/TaskCancellation.hpp"

#include <QFuture>
#include <chrono>
#include <memory>

namespace quillet {

class RecordingClock {
public:
    using Instant = std::chrono::steady_clock::time_point;

    virtual ~RecordingClock() = default;
    virtual Instant now() const = 0;
    // Finishes once `delay` has passed, or at once when `cancellation` is cancelled.
    virtual QFuture<void> sleep(std::chrono::milliseconds delay, const TaskCancellation& cancellation) = 0;

    static std::shared_ptr<RecordingClock> system();
};

} // namespace quillet
