// Every delay of the application model goes through one timer source, so tests drive time
// by hand and never sleep. A sleep is a future that finishes when its delay has passed, or
// earlier when the task's token is cancelled. Main thread only.
#pragma once

#include "Support/TaskCancellation.hpp"

#include <QFuture>
#include <chrono>
#include <memory>

namespace quillet {

class TimerSource {
public:
    virtual ~TimerSource() = default;
    virtual QFuture<void> sleep(std::chrono::milliseconds delay, const TaskCancellation& cancellation) = 0;

    // Single-shot timers of the main thread's event loop.
    static std::shared_ptr<TimerSource> system();
};

} // namespace quillet
