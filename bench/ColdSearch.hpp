// search_bench --cold: the command-line tool's search by meaning against its keyword search, each
// run as a new process (as a user or an agent runs it), over a data folder that holds an index
// and its word vectors (semantic_bench --keep DIR leaves one). Runs alternate between the two
// modes so that both see the same machine load; the figures are the medians of wall time and of
// peak resident memory.
//
//   search_bench --cold DATA_HOME [--quillet PATH] [--runs N] QUERY...
#pragma once

#include "ChildRun.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace quillet::bench {

struct ColdRun {
    double milliseconds = 0;
    double residentMiB = 0;
    bool succeeded = false;
};

// Runs `quillet search QUERY [--keyword]` with XDG_DATA_HOME set; its output is discarded.
inline ColdRun runColdSearch(const std::string& quillet, const std::string& dataHome,
                             const std::string& query, bool keyword) {
    std::vector<std::string> arguments = {quillet, "search", query, "--limit", "20"};
    if (keyword) arguments.push_back("--keyword");
    const auto child = runChild(arguments, {.environment = {"XDG_DATA_HOME=" + dataHome}});
    if (!child) return {};
    return ColdRun{child->seconds * 1000.0, child->peakMB, true};
}

inline int coldSearchMain(int argc, char** argv) {
    std::string dataHome;
    std::string quillet =
        (std::filesystem::path(argv[0]).parent_path() / "../QuilletKit/QuilletCLI/quillet").string();
    int runs = 9;
    std::vector<std::string> queries;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--cold" && i + 1 < argc)
            dataHome = std::filesystem::absolute(argv[++i]).string();
        else if (argument == "--quillet" && i + 1 < argc)
            quillet = argv[++i];
        else if (argument == "--runs" && i + 1 < argc)
            runs = std::max(1, std::stoi(argv[++i]));
        else
            queries.push_back(argument);
    }
    if (dataHome.empty()) return 2;
    if (queries.empty()) queries = {"compress data with gzip", "read a file line by line", "轿车", "大夫"};
    std::printf("cold processes, median of %d alternating runs each (load %s)\n", runs,
                loadAverage().c_str());
    std::printf("%10s %10s %10s %10s %7s %7s  query\n", "meaning ms", "keyword ms", "meaning MiB",
                "keyword MiB", "time x", "RSS x");
    for (const std::string& query : queries) {
        std::vector<double> times[2];
        std::vector<double> resident[2];
        bool failed = false;
        for (int run = 0; run < runs; ++run)
            for (int keyword = 0; keyword < 2; ++keyword) {
                const ColdRun result = runColdSearch(quillet, dataHome, query, keyword == 1);
                failed = failed || !result.succeeded;
                times[keyword].push_back(result.milliseconds);
                resident[keyword].push_back(result.residentMiB);
            }
        const double meaning = median(times[0]);
        const double keyword = median(times[1]);
        std::printf("%10.0f %10.0f %10.1f %10.1f %7.2f %7.2f  %s%s\n", meaning, keyword, median(resident[0]),
                    median(resident[1]), keyword > 0 ? meaning / keyword : 0,
                    median(resident[1]) > 0 ? median(resident[0]) / median(resident[1]) : 0, query.c_str(),
                    failed ? "  (a run failed)" : "");
    }
    return 0;
}

} // namespace quillet::bench
