// Scans folders into an index the way the library does, and reports what it took.
//
//   library_scan --generate N DIR          writes a corpus of N Markdown documents under DIR
//   library_scan --db PATH [--changes-only] [--watch SECONDS] ROOT...
//   library_scan --db PATH --changes-only --repeat N ROOT...
//
// The scan uses the default rules and import filter. Its ScanReport goes to stdout as JSON, the
// phase timings to stderr. With --watch, every documentsChanged event that follows is printed
// as one line with its ids and the time from the changed file's modification to the event.
//
// With --repeat, the program runs itself N times as a separate process (the scan as the user
// meets it: start, index open, scan, shutdown and exit) and, alternately, the peer that stats
// every Markdown file and nothing else:
//   find ROOT... -name '*.md' -printf '%s %T@\n' >/dev/null
// One warm-up round of each comes first; the medians of both, their ratio and the median of
// the scans' own durations (from their reports) go to stdout.
#include "../bench/ChildRun.hpp"
#include "../bench/Corpus.hpp"
#include "LibraryCore/Models/JSONCoding.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "LibraryCore/Store/Database.hpp"
#include "Platform/Date.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quillet;
using Clock = std::chrono::steady_clock;

namespace {

int usage() {
    std::fprintf(stderr, "usage: library_scan --generate N DIR\n"
                         "       library_scan --db PATH [--changes-only] [--watch SECONDS] ROOT...\n"
                         "       library_scan --db PATH --changes-only --repeat N ROOT...\n");
    return 2;
}

int generate(std::size_t documents, const std::string& folder) {
    bench::CorpusOptions options;
    options.documents = documents;
    options.chineseShare = 0.30;
    options.duplicateShare = 0.10;
    const auto corpus = bench::generateCorpus(options);
    bench::writeCorpusTree(folder, corpus, 5);
    std::fprintf(stderr,
                 "wrote %zu documents, node_modules and .git folders and 5 files over 1 MiB under %s\n",
                 corpus.size(), folder.c_str());
    return 0;
}

std::string idList(const std::set<std::int64_t>& ids) {
    std::string text = "[";
    for (std::int64_t id : ids) {
        if (text.size() > 1) text += ",";
        text += std::to_string(id);
    }
    return text + "]";
}

// Prints one line per change: its ids and the time since the newest changed file was modified.
void watch(LibraryEventStream::Subscription& events, const std::string& databasePath, double seconds) {
    Database reader(databasePath, Database::Access::readOnly);
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        auto event = events.next(std::chrono::milliseconds(100));
        if (!event) continue;
        const auto* changed = event->as<LibraryEvent::DocumentsChanged>();
        if (!changed || changed->changed.empty()) continue;
        const double now = Date::now().secondsSince1970;
        double newest = 0;
        for (std::int64_t id : changed->contentChanged.empty() ? changed->changed : changed->contentChanged) {
            const auto modified = reader.queryOne("SELECT mtime FROM documents WHERE id = ?", {id},
                                                  [](const Statement::Row& row) { return row.real(0); });
            if (modified) newest = std::max(newest, *modified);
        }
        if (newest > 0)
            std::printf("documentsChanged changed=%s contentChanged=%s latency=%.3fs\n",
                        idList(changed->changed).c_str(), idList(changed->contentChanged).c_str(),
                        now - newest);
        else
            std::printf("documentsChanged changed=%s contentChanged=%s\n", idList(changed->changed).c_str(),
                        idList(changed->contentChanged).c_str());
        std::fflush(stdout);
    }
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::string secondsList(const std::vector<double>& values) {
    std::string text = "[";
    char number[32];
    for (double value : values) {
        std::snprintf(number, sizeof number, "%s%.4f", text.size() > 1 ? "," : "", value);
        text += number;
    }
    return text + "]";
}

// Alternates whole runs of this program (without --repeat) and of the stat-only find, so
// both see the same state of the machine.
int repeat(int rounds, const std::string& databasePath, const std::vector<std::string>& roots) {
    std::vector<std::string> scan{std::filesystem::read_symlink("/proc/self/exe").string(), "--db",
                                  databasePath, "--changes-only"};
    std::vector<std::string> find{"find"};
    for (const std::string& root : roots) {
        scan.push_back(root);
        find.push_back(root);
    }
    for (const char* argument : {"-name", "*.md", "-printf", "%s %T@\n"})
        find.emplace_back(argument);

    // Each run's report tells how long the scan itself took, from its start to its report.
    const std::string report = databasePath + ".repeat-report.json";
    std::vector<double> scans, finds, durations;
    for (int round = 0; round <= rounds; ++round) {
        const auto scannedRun = bench::runChild(scan, {.output = report});
        const auto foundRun = bench::runChild(find);
        const std::optional<double> scanned = scannedRun ? std::optional(scannedRun->seconds) : std::nullopt;
        const std::optional<double> found = foundRun ? std::optional(foundRun->seconds) : std::nullopt;
        if (!scanned || !found) {
            std::fprintf(stderr, "library_scan: a %s run failed\n", scanned ? "find" : "scan");
            return 1;
        }
        double duration = 0;
        try {
            std::ifstream stream(report);
            duration = JSON::parse(stream).at("duration").get<double>();
        } catch (const std::exception&) {
            std::fprintf(stderr, "library_scan: the scan wrote no report\n");
            return 1;
        }
        if (round == 0) continue; // warm-up
        scans.push_back(*scanned);
        finds.push_back(*found);
        durations.push_back(duration);
        std::fprintf(stderr, "round %2d  whole run %.4f s (scan %.4f s)  find %.4f s\n", round, *scanned,
                     duration, *found);
    }
    std::filesystem::remove(report);
    const double scanMedian = bench::median(scans), findMedian = bench::median(finds);
    std::printf("{\"rounds\":%d,\"scanMedian\":%.4f,\"findMedian\":%.4f,\"ratio\":%.3f,"
                "\"scanDurationMedian\":%.4f,\"scans\":%s,\"finds\":%s}\n",
                rounds, scanMedian, findMedian, scanMedian / findMedian, bench::median(durations),
                secondsList(scans).c_str(), secondsList(finds).c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 3 && arguments[0] == "--generate")
        return generate(static_cast<std::size_t>(std::stoul(arguments[1])), arguments[2]);

    std::string databasePath;
    ScanMode mode = ScanMode::full;
    double watchSeconds = 0;
    int rounds = 0;
    std::vector<std::string> roots;
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        if (arguments[k] == "--db" && k + 1 < arguments.size())
            databasePath = arguments[++k];
        else if (arguments[k] == "--changes-only")
            mode = ScanMode::changesOnly;
        else if (arguments[k] == "--watch" && k + 1 < arguments.size())
            watchSeconds = std::stod(arguments[++k]);
        else if (arguments[k] == "--repeat" && k + 1 < arguments.size())
            rounds = std::stoi(arguments[++k]);
        else if (arguments[k].starts_with("--"))
            return usage();
        else
            roots.push_back(arguments[k]);
    }
    if (databasePath.empty() || roots.empty()) return usage();
    if (rounds > 0) {
        if (mode != ScanMode::changesOnly || watchSeconds > 0) return usage();
        return repeat(rounds, databasePath, roots);
    }

    // The start would otherwise catch up on what happened since the last run by crawling the
    // roots once more, alongside the scan being measured.
    if (mode == ScanMode::changesOnly) {
        try {
            Database(databasePath)
                .run("DELETE FROM meta WHERE key = ?", {std::string("fsevents.lastEventId")});
        } catch (const std::exception&) {
        }
    }

    const char* home = std::getenv("HOME");
    LibraryConfiguration configuration{roots, ScanRules::defaultRules(), ImportFilter::defaultFilter()};
    const auto opened = Clock::now();
    // The scan alone is measured: the background loop that embeds documents for search by
    // meaning would compete with it for the writer.
    LibraryService::Options options;
    options.embedding = BackgroundEmbedding::off;
    LibraryService service(databasePath, configuration, home ? home : "/", "", options);
    auto events = service.events().subscribe();
    const auto beganStart = Clock::now();
    service.start();

    const auto started = Clock::now();
    service.scan(mode);
    std::optional<ScanProgress::Phase> phase;
    auto phaseStart = started;
    const char* names[] = {"pre-scan", "crawl", "cleaning"};
    for (;;) {
        auto event = events->next(std::chrono::minutes(30));
        if (!event) return 1;
        if (const auto* progress = event->as<ScanProgress>()) {
            if (phase == progress->phase) continue;
            const auto now = Clock::now();
            if (phase)
                std::fprintf(stderr, "%-9s %8.3f s\n", names[static_cast<int>(*phase)],
                             seconds(now - phaseStart));
            phase = progress->phase;
            phaseStart = now;
        } else if (const auto* report = event->as<ScanReport>()) {
            const auto now = Clock::now();
            if (phase)
                std::fprintf(stderr, "%-9s %8.3f s\n", names[static_cast<int>(*phase)],
                             seconds(now - phaseStart));
            std::fprintf(stderr, "%-9s %8.3f s (index open %.3f s, start %.3f s)\n", "scan",
                         seconds(now - started), seconds(beganStart - opened), seconds(started - beganStart));
            std::cout << JSON(*report).dump() << std::endl;
            break;
        }
    }
    if (watchSeconds > 0) watch(*events, databasePath, watchSeconds);
    const auto stopping = Clock::now();
    service.shutdown();
    std::fprintf(stderr, "%-9s %8.3f s\n", "shutdown", seconds(Clock::now() - stopping));
    return 0;
}
