// The graph benchmarks' generated library: preferential attachment from a fixed LCG, each new
// node linked to two distinct earlier nodes chosen in proportion to their degree. No pair
// repeats, and the same count always gives the same links.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace quillet::bench {

// Links as (new node, earlier node), nodes numbered from 0.
inline std::vector<std::pair<int, int>> scaleFreeLinks(int count) {
    std::vector<std::pair<int, int>> links;
    std::vector<int> ends;
    std::uint64_t state = 20260101;
    auto pick = [&](std::size_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>((state >> 33) % n);
    };
    for (int node = 1; node < count; ++node) {
        std::set<int> chosen;
        const std::size_t wanted = std::min<std::size_t>(2, static_cast<std::size_t>(node));
        while (chosen.size() < wanted)
            chosen.insert(ends.empty() ? 0 : ends[pick(ends.size())]);
        for (int to : chosen) {
            links.emplace_back(node, to);
            ends.push_back(to);
            ends.push_back(node);
        }
    }
    return links;
}

} // namespace quillet::bench
