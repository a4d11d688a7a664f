// One `rg -l -F` run over a folder, the peer the keyword searches are measured against: the
// same files read from the start for every query, as a user without an index would search them.
#pragma once

#include "ChildRun.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <utility>

namespace quillet::bench {

// One `rg -l -F` run over the root: its wall time and the number of files it listed (rg exits
// with 1 when it listed none).
inline std::pair<double, std::size_t> runRipgrep(const std::string& query, const std::string& root) {
    char outputName[] = "/tmp/search-bench-rg-XXXXXX";
    const int output = ::mkstemp(outputName);
    if (output < 0) return {0, 0};
    ::close(output);
    const auto run =
        runChild({"rg", "-l", "-F", "--", query, root}, {.output = outputName, .highestSuccess = 1});
    std::size_t files = 0;
    if (run) {
        std::ifstream listed(outputName, std::ios::binary);
        files = static_cast<std::size_t>(
            std::count(std::istreambuf_iterator<char>(listed), std::istreambuf_iterator<char>(), '\n'));
    }
    ::unlink(outputName);
    if (!run) {
        std::fprintf(stderr, "could not run rg\n");
        return {0, 0};
    }
    return {run->seconds * 1000.0, files};
}

} // namespace quillet::bench
