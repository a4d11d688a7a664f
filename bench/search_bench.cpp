// Keyword search latency over a real index, next to ripgrep over the same files.
//
//   search_bench --db PATH [--root ROOT] [options] QUERY...
//       times each query against an existing index (and `rg -l` over ROOT when given).
//   search_bench --cold DATA_HOME [--quillet PATH] [--runs N] [--limit N] [QUERY...]
//       the command-line tool's search by meaning against its keyword search, each a cold process
//       (see ColdSearch.hpp).
//   search_bench --cold-classes DATA_HOME [--queries-for generated|real] [--root ROOT]
//                [--quillet PATH] [--against PATH]... [--runs N] [--rg-runs N] [--limit N]
//       the tool's keyword search of every query class, each a cold process, against earlier
//       builds of the tool and `rg -l -F` over ROOT (see ColdSearch.hpp).
//   search_bench --generate N ROOT [--db PATH] [options] [QUERY...]
//       writes the shared generated corpus of N documents (30 % Chinese) under ROOT, indexes
//       it through the writer into PATH (default ROOT + "-Index.sqlite", outside ROOT so that
//       rg does not read it), then times each query and `rg -l` over ROOT in the same run.
//   search_bench --real N ROOT [--from FOLDER] [--db PATH] [options] [QUERY...]
//       the same with N documents cut from the real Markdown under FOLDER (default
//       /usr/share/doc/nodejs/api; every seventh carries a Chinese note).
//   Without queries, every query class is timed with its ten fixed queries: p50 and p95 over
//   all of the class's searches, and rg's p50 and p95 over the same queries, interleaved.
//   "cpu" is the processor time of the searching thread alone: where a common phrase is ranked
//   in parts on further connections, their threads' time is not in it.
//   "former" times the statements keyword search used to run (ids only: no records, no
//   snippets), in the same rounds, so a figure below it is a gain however it is counted;
//   "bm25" times SQLite's own ranking of the rows holding the long terms and nothing more,
//   the least that any statement returning these rows in this order must do ("-" where a
//   query has no term of three scalars or more and is not ranked); "own" the same statement
//   ordered by the project's own rank function, and "ranks" the road keyword search takes for
//   long terms alone: every matching row ranked in one call of the full-text table's function
//   (with the title-and-body ranks where documents share a body), the best `limit` picked.
//
// Options: --queries-for generated|real (which fixed queries time an existing index), --runs N (searches per
// query, default 30), --rg-runs N (default 5), --limit N (default 200, as the search field asks),
// --snippets-for N (the hits given snippets, default 40: the rows in view and a page ahead, as
// the search field asks them; --snippets-for all gives every hit one, as the command-line tool
// does for the notes it prints), --no-snippets, --open-writer (opens the index with the writer
// first and prints how long that took: the migration of an index of an earlier version),
// --keep-phrases (times every class twice in the same run: first with each common phrase ranked
// row by row, as before the writer keeps it, the phrases an earlier run kept being let go first;
// then, just before each class is timed again, the common phrases its queries search alone or
// joined are kept, as the library service keeps those searched again, with that first,
// table-building search and the writer's filling of the table timed on lines of their own; common
// phrases are then read in rank order from the kept rows; with queries given, each query's common
// phrases are kept before it is timed), --parts N (the ranges a common phrase's rows are ranked in
// at once, each on a connection of its own, in place of the reader's choice by processor cores),
// --compact (merges an existing index's full-text segments into one first, as the library
// service does after a scan that left many; an index this program builds is merged so). Each
// search is what the search field runs: the primary documents, then the snippets of its first
// rows.
#include "ColdSearch.hpp"
#include "CorpusIndex.hpp"
#include "LibraryCore/Index/KeptPhrases.hpp"
#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/Queries/LibraryQueries.hpp"
#include "LibraryCore/Store/FullTextRank.hpp"
#include "Platform/ThreadClock.hpp"
#include "QueryClasses.hpp"
#include "ReferenceSearch.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace quillet;
using Clock = std::chrono::steady_clock;

struct Options {
    std::string database;
    std::size_t generate = 0;
    enum class Corpus { generated, real } corpus = Corpus::generated;
    std::string realFolder = "/usr/share/doc/nodejs/api";
    std::string root;
    std::vector<std::string> queries;
    int runs = 30;
    int rgRuns = 5;
    std::int64_t limit = 200;
    LibraryQueries::Snippets snippets = LibraryQueries::Snippets::included;
    std::size_t snippetRows = 40;
    bool openWriter = false;
    bool keepPhrases = false;
    bool compact = false;
    std::size_t parts = 0; // 0: the reader's own choice
};

[[noreturn]] void usage() {
    std::fprintf(
        stderr,
        "usage: search_bench --db PATH [--root ROOT] [--queries-for generated|real] [options] [QUERY...]\n"
        "       search_bench --generate N ROOT [--db PATH] [options] [QUERY...]\n"
        "       search_bench --real N ROOT [--from FOLDER] [--db PATH] [options] [QUERY...]\n"
        "       search_bench --cold DATA_HOME [--quillet PATH] [--runs N] [--limit N] [QUERY...]\n"
        "       search_bench --cold-classes DATA_HOME [--queries-for generated|real] [--root ROOT]\n"
        "                    [--quillet PATH] [--against PATH]... [--runs N] [--rg-runs N] [--limit N]\n"
        "options: --runs N, --rg-runs N, --limit N, --snippets-for N|all, --no-snippets, --open-writer,\n"
        "         --keep-phrases, --parts N, --compact\n");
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
        else if (argument == "--generate" || argument == "--real") {
            options.corpus = argument == "--real" ? Options::Corpus::real : Options::Corpus::generated;
            options.generate = std::stoul(value());
            options.root = value();
        } else if (argument == "--queries-for") // the query lists of "generated" or "real"
            options.corpus = value() == "real" ? Options::Corpus::real : Options::Corpus::generated;
        else if (argument == "--from")
            options.realFolder = value();
        else if (argument == "--runs")
            options.runs = std::max(1, std::stoi(value()));
        else if (argument == "--rg-runs")
            options.rgRuns = std::max(1, std::stoi(value()));
        else if (argument == "--limit")
            options.limit = std::stoll(value());
        else if (argument == "--snippets-for") {
            const std::string rows = value();
            options.snippetRows = rows == "all" ? std::numeric_limits<std::size_t>::max() : std::stoul(rows);
        } else if (argument == "--no-snippets")
            options.snippets = LibraryQueries::Snippets::omitted;
        else if (argument == "--open-writer")
            options.openWriter = true;
        else if (argument == "--keep-phrases")
            options.keepPhrases = true;
        else if (argument == "--compact")
            options.compact = true;
        else if (argument == "--parts")
            options.parts = std::max<std::size_t>(1, std::stoul(value()));
        else if (argument.starts_with("--"))
            usage();
        else
            options.queries.push_back(argument);
    }
    if (options.generate > 0 && options.database.empty()) options.database = options.root + "-Index.sqlite";
    if (options.database.empty()) usage();
    return options;
}

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

using bench::Percentiles;
using bench::percentiles;

// The full-text index merged as the library service merges it after a scan, where worth it.
void compact(const std::string& database) {
    const auto started = Clock::now();
    LibraryIndex index(database);
    if (!index.fullTextNeedsCompacting()) return;
    int steps = 0;
    while (index.compactFullTextStep())
        ++steps;
    std::printf("merged the full-text index in %d steps, %.0f ms\n", steps,
                milliseconds(Clock::now() - started));
}

void buildIndex(const Options& options) {
    const std::filesystem::path root = options.root;
    std::filesystem::remove_all(root);
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(options.database + suffix);

    auto started = Clock::now();
    auto corpus = options.corpus == Options::Corpus::real
                      ? bench::realMarkdownCorpus(options.realFolder, options.generate)
                      : bench::generateCorpus({.documents = options.generate});
    if (corpus.empty()) throw std::runtime_error("no Markdown under " + options.realFolder);
    if (options.corpus == Options::Corpus::real)
        for (std::size_t index = 0; index < corpus.size(); index += 7)
            corpus[index].text += bench::chineseNoteFor(index);
    bench::writeCorpusTree(root, corpus);
    std::printf("wrote %zu documents under %s in %.0f ms\n", corpus.size(), root.c_str(),
                milliseconds(Clock::now() - started));

    started = Clock::now();
    LibraryIndex index(options.database);
    bench::indexCorpus(index, root, corpus);
    std::printf("indexed them into %s in %.0f ms\n", options.database.c_str(),
                milliseconds(Clock::now() - started));
    compact(options.database);
}

// The ranking alone, by the project's own rank function: "own" orders the matching rows by it in
// SQL; "ranks" ranks them in one call and picks the best `limit`. Nothing for a query without a
// term of three scalars or more.
enum class OwnRanking { statement, oneCall };

bool ownRankingOnly(Database& db, const std::string& text, std::int64_t limit, OwnRanking how,
                    bool sharedBodies) {
    const std::string match = bench::reference::longTermMatch(LibraryQueries::searchTerms(text));
    if (match.empty()) return false;
    if (how == OwnRanking::statement) {
        db.query(std::string("SELECT rowid FROM documents_fts WHERE documents_fts MATCH ?1 ORDER BY ") +
                     FullTextRank::functionName + "(documents_fts, 10.0, 4.0, 1.0, 8.0, ?1) LIMIT ?2",
                 {match, limit}, [](const Statement::Row& row) { return row.integer(0); });
        return true;
    }
    auto rows =
        db.queryOne(std::string("SELECT ") + FullTextRank::allRanksFunctionName +
                        "(documents_fts, ?2, 10.0, 4.0, 1.0, 8.0, ?1) FROM documents_fts WHERE "
                        "documents_fts MATCH ?1 LIMIT 1",
                    {match, std::int64_t{sharedBodies ? 0b101 : 0}},
                    [](const Statement::Row& row) { return FullTextRank::rankedRows(row.blobView(0)).rows; })
            .value_or(std::vector<FullTextRank::RankedRow>());
    const auto best =
        rows.begin() + std::min<std::ptrdiff_t>(std::max<std::int64_t>(limit, 0), std::ssize(rows));
    std::partial_sort(rows.begin(), best, rows.end(),
                      [](const auto& left, const auto& right) { return left.rank < right.rank; });
    return true;
}

struct Measured {
    std::size_t hits = 0;
    std::vector<double> ours;
    std::vector<double> oursCPU;
    std::vector<double> former;
    std::vector<double> ranking;
    std::vector<double> own;
    std::vector<double> ranks;
    std::vector<double> rg;
    std::size_t rgFiles = 0;
};

// One search as the search field runs it: the hits, then the snippets of the first rows.
std::size_t searchOnce(LibraryQueries& queries, const Options& options, const std::string& query) {
    auto hits = queries.search(query, std::nullopt, options.limit, LibraryQueries::Snippets::omitted);
    if (options.snippets == LibraryQueries::Snippets::included)
        queries.attachSnippets(std::span(hits).first(std::min(hits.size(), options.snippetRows)));
    return hits.size();
}

// One query's samples: `runs` timed searches after two warm-ups, and rg's runs beside them. The
// processor time is this thread's: on a machine shared with other work the wall time mostly
// measures waiting for a core, the processor time what a search costs.
Measured measure(LibraryQueries& queries, Database& formerConnection, const Options& options,
                 const std::string& query) {
    Measured measured;
    for (int warm = 0; warm < 2; ++warm)
        searchOnce(queries, options, query);
    const int rounds = std::max(options.runs, options.rgRuns);
    const bool sharedBodies = queries.hasSharedBodies();
    for (int round = 0; round < rounds; ++round) {
        for (int run = round * options.runs / rounds; run < (round + 1) * options.runs / rounds; ++run) {
            const auto started = Clock::now();
            const double startedCPU = ThreadClock::milliseconds();
            measured.hits = searchOnce(queries, options, query);
            measured.oursCPU.push_back(ThreadClock::milliseconds() - startedCPU);
            measured.ours.push_back(milliseconds(Clock::now() - started));
            const auto formerStarted = Clock::now();
            bench::referenceSearch(formerConnection, query, options.limit);
            measured.former.push_back(milliseconds(Clock::now() - formerStarted));
            const auto rankingStarted = Clock::now();
            if (bench::rankingOnly(formerConnection, query, options.limit))
                measured.ranking.push_back(milliseconds(Clock::now() - rankingStarted));
            for (OwnRanking how : {OwnRanking::statement, OwnRanking::oneCall}) {
                const auto ownStarted = Clock::now();
                if (ownRankingOnly(formerConnection, query, options.limit, how, sharedBodies))
                    (how == OwnRanking::statement ? measured.own : measured.ranks)
                        .push_back(milliseconds(Clock::now() - ownStarted));
            }
        }
        if (!options.root.empty() && round < options.rgRuns) {
            const auto [elapsed, listed] = bench::runRipgrep(query, options.root);
            measured.rg.push_back(elapsed);
            measured.rgFiles = listed;
        }
    }
    return measured;
}

void printHeader(const Options& options, const char* last) {
    std::printf("%8s %9s %9s %8s %8s %10s %10s %9s %9s %8s %8s %9s %9s", "hits", "p50 ms", "p95 ms",
                "cpu p50", "cpu p95", "former p50", "former p95", "bm25 p50", "bm25 p95", "own p50",
                "own p95", "ranks p50", "ranks p95");
    if (!options.root.empty())
        std::printf(" %9s %9s %9s %9s %9s", "rg files", "rg p50", "rg p95", "p50 ratio", "p95 ratio");
    std::printf("  %s\n", last);
}

void printRow(const Options& options, double hits, const Measured& measured, double rgFiles,
              const std::string& label) {
    const Percentiles ours = percentiles(measured.ours);
    const Percentiles cpu = percentiles(measured.oursCPU);
    const Percentiles former = percentiles(measured.former);
    std::printf("%8.1f %9.2f %9.2f %8.2f %8.2f %10.2f %10.2f", hits, ours.p50, ours.p95, cpu.p50, cpu.p95,
                former.p50, former.p95);
    auto column = [](const std::vector<double>& samples, int width) {
        if (samples.empty()) {
            std::printf(" %*s %*s", width, "-", width, "-");
        } else {
            const Percentiles figure = percentiles(samples);
            std::printf(" %*.2f %*.2f", width, figure.p50, width, figure.p95);
        }
    };
    column(measured.ranking, 9);
    column(measured.own, 8);
    column(measured.ranks, 9);
    if (!options.root.empty()) {
        const Percentiles rg = percentiles(measured.rg);
        std::printf(" %9.1f %9.1f %9.1f %8.0fx %8.0fx", rgFiles, rg.p50, rg.p95, rg.p50 / ours.p50,
                    rg.p95 / ours.p95);
    }
    // The label comes last on each line: Chinese text would break fixed-width columns.
    std::printf("  %s\n", label.c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--cold") return bench::coldSearchMain(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--cold-classes") return bench::coldClassesMain(argc, argv);
    const Options options = parse(argc, argv);
    try {
        if (options.generate > 0) buildIndex(options);
        if (options.compact) compact(options.database);
        if (options.openWriter) {
            const auto started = Clock::now();
            LibraryIndex writer(options.database);
            std::printf("opened the index with the writer in %.0f ms\n",
                        milliseconds(Clock::now() - started));
        }
        // A mistyped path must not leave an empty index behind.
        const auto reader = LibraryQueries::openReadOnly(options.database);
        LibraryQueries& queries = *reader;
        if (options.parts > 0)
            queries.setRankingParts(options.parts, LibraryQueries::defaultSplitRankingFromRows,
                                    LibraryQueries::defaultSplitRankingFromQueryRows);
        Database formerConnection(options.database, Database::Access::readOnly);
        formerConnection.execute("PRAGMA mmap_size = 1073741824"); // as the reader's own connection
        FullTextRank::install(formerConnection);

        if (!options.queries.empty()) {
            std::optional<LibraryIndex> writer;
            if (options.keepPhrases) writer.emplace(options.database);
            printHeader(options, "query");
            for (const std::string& query : options.queries) {
                if (writer) {
                    searchOnce(queries, options, query);
                    for (const std::string& phrase : queries.takeCommonPhrases())
                        writer->keepPhrase(phrase);
                }
                const Measured measured = measure(queries, formerConnection, options, query);
                printRow(options, static_cast<double>(measured.hits), measured,
                         static_cast<double>(measured.rgFiles), query);
            }
            return 0;
        }
        auto classTexts = [&](const bench::QueryClassQueries& queryClass) -> const std::vector<std::string>& {
            return options.corpus == Options::Corpus::real ? queryClass.real : queryClass.generated;
        };
        auto timeClass = [&](const bench::QueryClassQueries& queryClass) {
            const auto& texts = classTexts(queryClass);
            Measured all;
            double hits = 0, files = 0;
            for (const std::string& text : texts) {
                Measured measured = measure(queries, formerConnection, options, text);
                hits += static_cast<double>(measured.hits) / static_cast<double>(texts.size());
                files += static_cast<double>(measured.rgFiles) / static_cast<double>(texts.size());
                for (auto [into, from] : {std::pair{&all.ours, &measured.ours},
                                          {&all.rg, &measured.rg},
                                          {&all.oursCPU, &measured.oursCPU},
                                          {&all.former, &measured.former},
                                          {&all.ranking, &measured.ranking},
                                          {&all.own, &measured.own},
                                          {&all.ranks, &measured.ranks}})
                    into->insert(into->end(), from->begin(), from->end());
            }
            printRow(options, hits, all, files, queryClass.name);
        };
        const char* classHeading = "class (mean hits and rg files per query)";
        const std::string snippetRows =
            options.snippets == LibraryQueries::Snippets::omitted ? "no snippets"
            : options.snippetRows == std::numeric_limits<std::size_t>::max()
                ? "snippets for every hit"
                : "snippets for the first " + std::to_string(options.snippetRows) + " hits";
        std::printf("limit %lld, %s; per class: ten queries x %d searches, x %d rg runs\n",
                    static_cast<long long>(options.limit), snippetRows.c_str(), options.runs, options.rgRuns);
        if (!options.keepPhrases) {
            printHeader(options, classHeading);
            for (const bench::QueryClassQueries& queryClass : bench::queryClasses())
                timeClass(queryClass);
            return 0;
        }
        {
            // An index timed before keeps the phrases of that run: they are let go first, so that
            // this half ranks row by row as its heading says.
            Database writing(options.database);
            KeptPhrases kept(writing);
            writing.transaction([&] { kept.letAllGo(); });
        }
        std::printf("common phrases ranked row by row (before any phrase is kept):\n");
        printHeader(options, classHeading);
        for (const bench::QueryClassQueries& queryClass : bench::queryClasses())
            timeClass(queryClass);
        // Each class's common phrases are kept just before the class is timed, as the library
        // service keeps those searched again, so that no class's phrases made room for another's.
        // The first search of each query that finds phrases common (processor time of this
        // thread), then the writer's filling of their kept rows (wall time), are printed after
        // the table: once per phrase, not per search.
        std::printf("common phrases read in rank order from their kept rows:\n");
        printHeader(options, classHeading);
        LibraryIndex writer(options.database);
        std::vector<std::string> fills;
        for (const bench::QueryClassQueries& queryClass : bench::queryClasses()) {
            for (const std::string& text : classTexts(queryClass)) {
                const double startedCPU = ThreadClock::milliseconds();
                searchOnce(queries, options, text);
                const double searched = ThreadClock::milliseconds() - startedCPU;
                for (const std::string& phrase : queries.takeCommonPhrases()) {
                    // A phrase kept already is marked used, as the service marks it when searched
                    // again, so that the class's own phrases do not make room for one another.
                    if (writer.db().queryOne("SELECT 1 FROM kept_phrases WHERE phrase = ?", {phrase},
                                             [](const Statement::Row&) { return true; })) {
                        writer.keepPhrase(phrase);
                        continue;
                    }
                    const auto started = Clock::now();
                    writer.keepPhrase(phrase);
                    const double filled = milliseconds(Clock::now() - started);
                    const std::int64_t rows =
                        writer.db()
                            .queryOne("SELECT rows FROM kept_phrases WHERE phrase = ?", {phrase},
                                      [](const Statement::Row& row) { return row.integer(0); })
                            .value_or(0);
                    char line[512];
                    std::snprintf(
                        line, sizeof line,
                        "first, table-building search of %s (in \"%s\"): search %.2f ms (cpu), kept "
                        "rows filled in %.0f ms (%lld rows)",
                        phrase.c_str(), text.c_str(), searched, filled, static_cast<long long>(rows));
                    fills.emplace_back(line);
                }
            }
            timeClass(queryClass);
        }
        for (const std::string& line : fills)
            std::printf("%s\n", line.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "search_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
