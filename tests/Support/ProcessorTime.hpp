// Processor time for the tests that bound the work an input causes: on a machine shared with
// other builds and test programs the wall clock mostly measures the wait for a core.
#pragma once

#include <ctime>

namespace quillet::testing {

// Seconds of processor time `clock` (CLOCK_THREAD_CPUTIME_ID: this thread, or
// CLOCK_PROCESS_CPUTIME_ID: every thread of the process) has used so far.
inline double processorSeconds(clockid_t clock = CLOCK_THREAD_CPUTIME_ID) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace quillet::testing
