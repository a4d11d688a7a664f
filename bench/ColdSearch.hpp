// The command-line tool's searches, each run as a new process (as a user or an agent runs it),
// over a data folder that holds an index (and, for search by meaning, its word vectors:
// semantic_bench --keep DIR leaves one; any folder with cn.ferrow.quillet/Index.sqlite does for
// keyword search). Runs of the programs compared alternate, so that all of them see the same
// machine load; every figure is printed as wall time and as processor time (user and system),
// the latter being what a process costs on a busy machine.
//
//   search_bench --cold DATA_HOME [--quillet PATH] [--runs N] [--limit N] [QUERY...]
//       search by meaning against keyword search, in the same program: medians of wall and
//       processor time and of peak resident memory, and their ratios.
//   search_bench --cold-classes DATA_HOME [--queries-for generated|real] [--root ROOT]
//                [--quillet PATH] [--against PATH [--against-home DIR]]... [--runs N]
//                [--rg-runs N] [--limit N]
//       keyword search, every query class of QueryClasses.hpp with its ten queries: p50 and p95
//       of wall and processor time and peak memory per class for this build's tool and each
//       program named by --against (an earlier build), and `rg -l -F` over ROOT (the files the
//       index was built from) in the same rounds. --against-home gives the program before it a
//       data folder of its own: a copy of the same index in the format that build reads. The
//       printed output of every program must equal this build's for every query, byte for byte;
//       a difference is reported.
#pragma once

#include "ChildRun.hpp"
#include "QueryClasses.hpp"
#include "Ripgrep.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace quillet::bench {

struct ColdRun {
    double milliseconds = 0;
    double processorMilliseconds = 0;
    double residentMiB = 0;
    bool succeeded = false;
};

// Runs `quillet search QUERY --limit N [--keyword]` with XDG_DATA_HOME set; its output goes to
// `output` (discarded by default).
inline ColdRun runColdSearch(const std::string& quillet, const std::string& dataHome,
                             const std::string& query, bool keyword, int limit,
                             const std::string& output = "/dev/null") {
    std::vector<std::string> arguments = {quillet, "search", query, "--limit", std::to_string(limit)};
    if (keyword) arguments.push_back("--keyword");
    const auto child = runChild(arguments, {.output = output, .environment = {"XDG_DATA_HOME=" + dataHome}});
    if (!child) return {};
    return ColdRun{child->seconds * 1000.0, child->processorSeconds * 1000.0, child->peakMB, true};
}

struct ColdOptions {
    std::string dataHome;
    std::vector<std::string> programs; // this build's tool first, then the ones compared with it
    std::vector<std::string> homes;    // each program's data folder
    std::string root;
    bool realQueries = false;
    int runs = 9;
    int rgRuns = 3;
    int limit = 20;
    std::vector<std::string> queries;
};

inline ColdOptions parseColdOptions(int argc, char** argv) {
    ColdOptions options;
    std::string quillet = (std::filesystem::path(argv[0]).parent_path() / "../quillet").string();
    std::vector<std::string> against;
    std::vector<std::string> againstHomes;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if ((argument == "--cold" || argument == "--cold-classes") && hasValue)
            options.dataHome = std::filesystem::absolute(argv[++i]).string();
        else if (argument == "--quillet" && hasValue)
            quillet = argv[++i];
        else if (argument == "--against" && hasValue) {
            against.emplace_back(argv[++i]);
            againstHomes.emplace_back();
        } else if (argument == "--against-home" && hasValue && !against.empty())
            againstHomes.back() = std::filesystem::absolute(argv[++i]).string();
        else if (argument == "--root" && hasValue)
            options.root = argv[++i];
        else if (argument == "--queries-for" && hasValue)
            options.realQueries = std::string(argv[++i]) == "real";
        else if (argument == "--runs" && hasValue)
            options.runs = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--rg-runs" && hasValue)
            options.rgRuns = std::max(0, std::atoi(argv[++i]));
        else if (argument == "--limit" && hasValue)
            options.limit = std::max(1, std::atoi(argv[++i]));
        else
            options.queries.push_back(argument);
    }
    options.programs.push_back(quillet);
    options.programs.insert(options.programs.end(), against.begin(), against.end());
    options.homes.push_back(options.dataHome);
    for (const std::string& home : againstHomes)
        options.homes.push_back(home.empty() ? options.dataHome : home);
    return options;
}

inline int coldSearchMain(int argc, char** argv) {
    ColdOptions options = parseColdOptions(argc, argv);
    if (options.dataHome.empty()) return 2;
    const std::string& quillet = options.programs.front();
    if (options.queries.empty())
        options.queries = {"compress data with gzip", "read a file line by line", "轿车", "大夫"};
    std::printf("cold processes, limit %d, median of %d alternating runs each (load %s)\n", options.limit,
                options.runs, loadAverage().c_str());
    std::printf("%10s %10s %10s %10s %10s %10s %7s %7s %7s  query\n", "meaning ms", "keyword ms",
                "meaning cpu", "keyword cpu", "meaning MiB", "keyword MiB", "time x", "cpu x", "RSS x");
    for (const std::string& query : options.queries) {
        std::vector<double> times[2];
        std::vector<double> processor[2];
        std::vector<double> resident[2];
        bool failed = false;
        for (int run = 0; run < options.runs; ++run)
            for (int keyword = 0; keyword < 2; ++keyword) {
                const ColdRun result =
                    runColdSearch(quillet, options.dataHome, query, keyword == 1, options.limit);
                failed = failed || !result.succeeded;
                times[keyword].push_back(result.milliseconds);
                processor[keyword].push_back(result.processorMilliseconds);
                resident[keyword].push_back(result.residentMiB);
            }
        const auto ratio = [](const std::vector<double>& meaning, const std::vector<double>& keyword) {
            return median(keyword) > 0 ? median(meaning) / median(keyword) : 0;
        };
        std::printf("%10.1f %10.1f %10.1f %10.1f %10.1f %10.1f %7.2f %7.2f %7.2f  %s%s\n", median(times[0]),
                    median(times[1]), median(processor[0]), median(processor[1]), median(resident[0]),
                    median(resident[1]), ratio(times[0], times[1]), ratio(processor[0], processor[1]),
                    ratio(resident[0], resident[1]), query.c_str(), failed ? "  (a run failed)" : "");
    }
    return 0;
}

inline std::optional<std::string> fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline int coldClassesMain(int argc, char** argv) {
    const ColdOptions options = parseColdOptions(argc, argv);
    if (options.dataHome.empty()) return 2;
    const std::size_t programs = options.programs.size();
    std::printf("cold keyword searches, limit %d: per class ten queries x %d runs of each program, "
                "interleaved, and x %d runs of rg -l -F (load %s)\n",
                options.limit, options.runs, options.root.empty() ? 0 : options.rgRuns,
                loadAverage().c_str());
    for (std::size_t program = 0; program < programs; ++program)
        std::printf("  program %zu: %s over %s\n", program + 1, options.programs[program].c_str(),
                    options.homes[program].c_str());
    std::printf("%-18s %4s %9s %9s %8s %8s %8s %8s %8s %8s %9s\n", "class", "prog", "wall p50", "wall p95",
                "cpu p50", "cpu p95", "MiB p50", "MiB max", "rg p50", "rg p95", "rg/wall");

    char outputName[] = "/tmp/search-bench-cold-XXXXXX";
    const int outputFile = ::mkstemp(outputName);
    if (outputFile < 0) return 1;
    ::close(outputFile);
    int differing = 0;
    int failures = 0;
    for (const QueryClassQueries& queryClass : queryClasses()) {
        std::vector<std::vector<double>> wall(programs), processor(programs), resident(programs);
        std::vector<double> rg;
        for (const std::string& query : options.realQueries ? queryClass.real : queryClass.generated) {
            std::optional<std::string> expected;
            for (int run = 0; run < options.runs; ++run) {
                for (std::size_t program = 0; program < programs; ++program) {
                    const bool compared = run == 0;
                    const ColdRun result =
                        runColdSearch(options.programs[program], options.homes[program], query, true,
                                      options.limit, compared ? outputName : "/dev/null");
                    if (!result.succeeded) ++failures;
                    wall[program].push_back(result.milliseconds);
                    processor[program].push_back(result.processorMilliseconds);
                    resident[program].push_back(result.residentMiB);
                    if (!compared) continue;
                    const std::optional<std::string> printed = fileText(outputName);
                    if (program == 0) {
                        expected = printed;
                    } else if (printed != expected) {
                        ++differing;
                        std::printf("  output of program %zu differs for %s\n", program + 1, query.c_str());
                    }
                }
                if (!options.root.empty() && run < options.rgRuns)
                    rg.push_back(runRipgrep(query, options.root).first);
            }
        }
        const Percentiles peer = percentiles(rg);
        for (std::size_t program = 0; program < programs; ++program) {
            const Percentiles time = percentiles(wall[program]);
            const Percentiles cpu = percentiles(processor[program]);
            const Percentiles memory = percentiles(resident[program]);
            const double largest = *std::max_element(resident[program].begin(), resident[program].end());
            std::printf("%-18s %4zu %9.1f %9.1f %8.1f %8.1f %8.1f %8.1f", queryClass.name, program + 1,
                        time.p50, time.p95, cpu.p50, cpu.p95, memory.p50, largest);
            if (rg.empty())
                std::printf(" %8s %8s %9s\n", "-", "-", "-");
            else
                std::printf(" %8.1f %8.1f %8.1fx\n", peer.p50, peer.p95,
                            time.p50 > 0 ? peer.p50 / time.p50 : 0);
        }
    }
    ::unlink(outputName);
    std::printf("%d outputs differing from program 1's, %d failed runs (load %s)\n", differing, failures,
                loadAverage().c_str());
    return differing == 0 && failures == 0 ? 0 : 1;
}

} // namespace quillet::bench
