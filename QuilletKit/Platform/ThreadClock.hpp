// The processor time the calling thread has used, as a clock: unlike the wall clock it stands
// still while the thread waits for a core, so it tells what a piece of work costs on a machine
// busy with other work.
#pragma once

#include <chrono>
#include <ctime>

namespace quillet {

struct ThreadClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ThreadClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept {
        timespec used{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
        return time_point(std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec));
    }

    // Milliseconds used so far, for benchmarks that report them.
    static double milliseconds() noexcept {
        return std::chrono::duration<double, std::milli>(now().time_since_epoch()).count();
    }
};

} // namespace quillet
