// Every sequence of picks among a few items, for tests that try each combination of the inputs
// where the rules change rather than a sample of them.
#pragma once

#include <cstddef>
#include <vector>

namespace quillet::testing {

// Calls `visit(picks)` once for every sequence of `shortest` to `longest` picks among `count`
// items (indexes, an item may be picked again), the shorter sequences first. Returns how many
// sequences it visited.
template <class Visit>
std::size_t forEverySequence(std::size_t count, std::size_t shortest, std::size_t longest, Visit&& visit) {
    std::size_t visited = 0;
    std::vector<std::size_t> picks;
    for (std::size_t length = shortest; length <= longest && count > 0; ++length) {
        picks.assign(length, 0);
        for (bool more = true; more;) {
            visit(static_cast<const std::vector<std::size_t>&>(picks));
            ++visited;
            more = false;
            for (std::size_t digit = 0; digit < length && !more; ++digit)
                if (++picks[digit] < count)
                    more = true;
                else
                    picks[digit] = 0;
        }
    }
    return visited;
}

} // namespace quillet::testing
