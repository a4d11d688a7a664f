// How many processors this process may run on: the affinity mask's count (a process started
// under taskset or in a container with a CPU set gets fewer than the machine has), at least 1.
#pragma once

#include <algorithm>
#include <cstddef>
#include <sched.h>

namespace quillet {

inline std::size_t availableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
}

} // namespace quillet
