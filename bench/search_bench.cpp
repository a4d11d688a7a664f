// Keyword search latency over a real index, next to ripgrep over the same files.
//
//   search_bench --db PATH [--root ROOT] [options] QUERY...
//       times each query against an existing index (and `rg -l` over ROOT when given).
//   search_bench --cold DATA_HOME [--quillet PATH] [--runs N] [QUERY...]
//       the command-line tool's search by meaning against its keyword search, each a cold process
//       (see ColdSearch.hpp).
//   search_bench --generate N ROOT [--db PATH] [options] [QUERY...]
//       writes the shared generated corpus of N documents (30 % Chinese) under ROOT, indexes
//       it through the writer into PATH (default ROOT + "-Index.sqlite", outside ROOT so that
//       rg does not read it), then times each query and `rg -l` over ROOT in the same run.
//       Without queries it times a Latin word, a two-character and a four-character Chinese term.
//
// Options: --runs N (searches per query, default 30), --rg-runs N (default 5), --limit N
// (default 200, as the search field asks), --no-snippets.
// Each search is what the search field runs: the primary documents, snippets included.
#include "ColdSearch.hpp"
#include "Corpus.hpp"
#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/Queries/LibraryQueries.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace quillet;
using Clock = std::chrono::steady_clock;

struct Options {
    std::string database;
    std::size_t generate = 0;
    std::string root;
    std::vector<std::string> queries;
    int runs = 30;
    int rgRuns = 5;
    std::int64_t limit = 200;
    LibraryQueries::Snippets snippets = LibraryQueries::Snippets::included;
};

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: search_bench --db PATH [--root ROOT] [--runs N] [--rg-runs N] [--limit N] "
                 "[--no-snippets] QUERY...\n"
                 "       search_bench --generate N ROOT [--db PATH] [--runs N] [--rg-runs N] [QUERY...]\n");
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options options;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        auto value = [&]() -> std::string {
            if (index + 1 >= argc) usage();
            return argv[++index];
        };
        if (argument == "--db")
            options.database = value();
        else if (argument == "--root")
            options.root = value();
        else if (argument == "--generate") {
            options.generate = std::stoul(value());
            options.root = value();
        } else if (argument == "--runs")
            options.runs = std::max(1, std::stoi(value()));
        else if (argument == "--rg-runs")
            options.rgRuns = std::max(1, std::stoi(value()));
        else if (argument == "--limit")
            options.limit = std::stoll(value());
        else if (argument == "--no-snippets")
            options.snippets = LibraryQueries::Snippets::omitted;
        else if (argument.starts_with("--"))
            usage();
        else
            options.queries.push_back(argument);
    }
    if (options.generate > 0) {
        if (options.database.empty()) options.database = options.root + "-Index.sqlite";
        if (options.queries.empty()) options.queries = {"migration", "索引", "中文笔记"};
    }
    if (options.database.empty() || options.queries.empty()) usage();
    return options;
}

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

struct Percentiles {
    double p50 = 0;
    double p95 = 0;
};

// Nearest rank.
Percentiles percentiles(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    auto rank = [&](double p) {
        const auto index = static_cast<std::size_t>(p * static_cast<double>(samples.size()) + 0.999999) - 1;
        return samples[std::min(index, samples.size() - 1)];
    };
    return {rank(0.50), rank(0.95)};
}

void buildIndex(const Options& options) {
    const std::filesystem::path root = options.root;
    std::filesystem::remove_all(root);
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(options.database + suffix);

    auto started = Clock::now();
    const auto corpus = bench::generateCorpus({.documents = options.generate});
    bench::writeCorpusTree(root, corpus);
    std::printf("wrote %zu documents under %s in %.0f ms\n", corpus.size(), root.c_str(),
                milliseconds(Clock::now() - started));

    started = Clock::now();
    LibraryIndex index(options.database);
    std::vector<DocumentUpsert> batch;
    auto flush = [&] {
        index.apply(batch, {});
        batch.clear();
    };
    for (const auto& document : corpus) {
        const std::string path = (root / document.relativePath).string();
        const auto stat = FileStat::read(path);
        if (!stat) continue;
        const std::string project = document.relativePath.substr(0, document.relativePath.find('/'));
        DocumentUpsert upsert;
        upsert.file = *stat;
        upsert.content = DocumentReader::read(*stat);
        upsert.classification.source = DocumentSource::codeRepo;
        upsert.classification.kind = DocumentKind::note;
        upsert.classification.projectRoot = (root / project).string();
        upsert.classification.projectName = project;
        upsert.isBaseline = true;
        batch.push_back(std::move(upsert));
        if (batch.size() == 1000) flush();
    }
    if (!batch.empty()) flush();
    std::printf("indexed them into %s in %.0f ms\n", options.database.c_str(),
                milliseconds(Clock::now() - started));
}

// One `rg -l -F` run over the root: its wall time and the number of files it listed.
std::pair<double, std::size_t> runRipgrep(const std::string& query, const std::string& root) {
    char outputName[] = "/tmp/search-bench-rg-XXXXXX";
    const int output = ::mkstemp(outputName);
    if (output < 0) return {0, 0};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    std::vector<std::string> arguments = {"rg", "-l", "-F", "--", query, root};
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const auto started = Clock::now();
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, "rg", &actions, nullptr, argv.data(), environ);
    int status = 0;
    if (spawned == 0) ::waitpid(child, &status, 0);
    const double elapsed = milliseconds(Clock::now() - started);
    posix_spawn_file_actions_destroy(&actions);

    std::size_t files = 0;
    if (spawned == 0) {
        ::lseek(output, 0, SEEK_SET);
        char buffer[65536];
        for (ssize_t count; (count = ::read(output, buffer, sizeof buffer)) > 0;)
            files += static_cast<std::size_t>(std::count(buffer, buffer + count, '\n'));
    }
    ::close(output);
    ::unlink(outputName);
    if (spawned != 0) {
        std::fprintf(stderr, "could not start rg\n");
        return {0, 0};
    }
    return {elapsed, files};
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--cold") return bench::coldSearchMain(argc, argv);
    const Options options = parse(argc, argv);
    try {
        if (options.generate > 0) buildIndex(options);
        // A mistyped path must not leave an empty index behind.
        const auto reader = LibraryQueries::openReadOnly(options.database);
        LibraryQueries& queries = *reader;
        // The query comes last on each line: Chinese text would break fixed-width columns.
        std::printf("%6s %9s %9s", "hits", "p50 ms", "p95 ms");
        if (!options.root.empty())
            std::printf(" %9s %9s %9s %8s", "rg files", "rg p50", "rg p95", "speed-up");
        std::printf("  query\n");

        for (const std::string& query : options.queries) {
            std::size_t hits = queries.search(query, std::nullopt, options.limit, options.snippets).size();
            for (int warm = 0; warm < 2; ++warm)
                queries.search(query, std::nullopt, options.limit, options.snippets);
            std::vector<double> samples;
            for (int run = 0; run < options.runs; ++run) {
                const auto started = Clock::now();
                hits = queries.search(query, std::nullopt, options.limit, options.snippets).size();
                samples.push_back(milliseconds(Clock::now() - started));
            }
            const Percentiles ours = percentiles(samples);
            std::printf("%6zu %9.2f %9.2f", hits, ours.p50, ours.p95);

            if (!options.root.empty()) {
                std::vector<double> rgSamples;
                std::size_t files = 0;
                for (int run = 0; run < options.rgRuns; ++run) {
                    const auto [elapsed, listed] = runRipgrep(query, options.root);
                    rgSamples.push_back(elapsed);
                    files = listed;
                }
                const Percentiles rg = percentiles(rgSamples);
                std::printf(" %9zu %9.1f %9.1f %7.0fx", files, rg.p50, rg.p95,
                            ours.p50 > 0 ? rg.p50 / ours.p50 : 0);
            }
            std::printf("  %s\n", query.c_str());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "search_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
