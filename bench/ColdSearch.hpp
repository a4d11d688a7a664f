// search_bench --cold: the command-line tool's search by meaning against its keyword search, each
// run as a new process (as a user or an agent runs it), over a data folder that holds an index
// and its word vectors (semantic_bench --keep DIR leaves one). Runs alternate between the two
// modes so that both see the same machine load; the figures are the medians of wall time and of
// peak resident memory.
//
//   search_bench --cold DATA_HOME [--quillet PATH] [--runs N] QUERY...
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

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
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = {"XDG_DATA_HOME=" + dataHome};
    for (char** variable = environ; *variable; ++variable)
        if (!std::string_view(*variable).starts_with("XDG_DATA_HOME=")) environment.emplace_back(*variable);
    std::vector<char*> envp;
    for (auto& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ColdRun run;
    const auto started = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (::posix_spawn(&child, quillet.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        struct rusage usage {};
        ::wait4(child, &status, 0, &usage);
        run.milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        run.residentMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
        run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
    std::printf("cold processes, median of %d alternating runs each (load %s)\n", runs, [] {
        static char load[64] = "?";
        if (FILE* file = std::fopen("/proc/loadavg", "r")) {
            if (!std::fgets(load, sizeof load, file)) load[0] = 0;
            std::fclose(file);
        }
        load[std::strcspn(load, "\n")] = 0;
        return load;
    }());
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
