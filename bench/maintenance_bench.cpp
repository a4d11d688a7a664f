// How fast the maintenance passes run in the library service, and how long an editor's save
// waits while they do.
//
//   maintenance_bench [--documents N] [--rounds R] [--real DIR]
//
// Two libraries of N documents each (default 20,000), 30 % of them copies of another: one
// generated, one cut from real Markdown (DIR, default /usr/share/doc/nodejs/api). Each is
// indexed once and put in the state a schema migration leaves: every copy holding its own
// full-text body again and free pages in the file. Per round, on fresh copies of that file:
//   backfill  the service starts with the backfill flag set; documents per second until its
//             summary line
//   dedupe    the service starts with the deduplication flag set while a thread saves one
//             document every 10 ms through the service; the pass's time (batches, optimize,
//             VACUUM, log truncation) and the longest and median wait of those saves
//   peer      `sqlite3 COPY 'VACUUM'` on another copy of the same file
// Rounds interleave the three; the medians of all rounds are printed last.
#include "ChildRun.hpp"
#include "Corpus.hpp"
#include "CorpusIndex.hpp"
#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/Scanning/DocumentWriter.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "Platform/Log.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace quillet;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Waits for a log line that contains a text; every other line is dropped.
class LogWatch {
public:
    explicit LogWatch(std::string text) : text_(std::move(text)) {
        Logger::setSink([this](LogLevel, std::string_view, std::string_view message) {
            if (message.find(text_) == std::string_view::npos) return;
            std::lock_guard<std::mutex> guard(mutex_);
            seen_ = true;
            changed_.notify_all();
        });
    }
    ~LogWatch() { Logger::setSink({}); }
    bool wait(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return seen_; });
    }

private:
    std::string text_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool seen_ = false;
};

struct Library {
    std::string name;
    std::filesystem::path home;
    std::filesystem::path prepared; // the index as a migration leaves it
    std::size_t documents = 0;
    std::size_t copies = 0; // documents whose body the deduplication shares
};

// Makes every `share` of the corpus a copy of an earlier document.
void addCopies(std::vector<bench::GeneratedDocument>& corpus, double share, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (std::size_t i = 1; i < corpus.size(); ++i)
        if (unit(random) < share) corpus[i].text = corpus[random() % i].text;
}

Library prepare(const std::string& name, const std::filesystem::path& folder,
                const std::vector<bench::GeneratedDocument>& corpus) {
    Library library{name, folder / "home", folder / "prepared.sqlite", corpus.size(), 0};
    for (const auto& document : corpus)
        bench::writeFile(library.home / document.relativePath, document.text);
    {
        LibraryIndex index(library.prepared.string());
        bench::indexCorpus(index, library.home, corpus);
        struct Copy {
            std::int64_t id;
            std::string title, path, body;
        };
        Database db(library.prepared.string());
        const auto copies =
            db.query("SELECT d.id, f.title, f.path, h.body FROM documents d\n"
                     "JOIN documents_fts f ON f.rowid = d.id JOIN documents_fts h ON h.rowid = d.body_id\n"
                     "WHERE d.body_id != d.id",
                     {}, [](const Statement::Row& row) {
                         return Copy{row.integer(0), row.text(1), row.text(2), row.text(3)};
                     });
        library.copies = copies.size();
        for (const Copy& copy : copies)
            index.replaceFullText(copy.id, copy.title, copy.path, copy.body);
        db.run("UPDATE documents SET body_id = id WHERE body_id != id");
        // Free pages, as the migration that dropped the old tables leaves them.
        index.setMeta("bench.ballast", std::string(16u << 20, 'x'));
        index.setMeta("bench.ballast", std::nullopt);
    }
    return library;
}

// A fresh copy of the prepared index with only `flag` set.
std::filesystem::path freshCopy(const Library& library, const std::filesystem::path& folder,
                                const char* flag) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "Index.sqlite";
    std::filesystem::copy_file(library.prepared, file);
    Database db(file.string());
    db.run(
        "DELETE FROM meta WHERE key IN ('metadata.backfill', 'metadata.backfillCursor', 'fulltext.dedupe')");
    if (flag) db.run("INSERT INTO meta (key, value) VALUES (?, '1')", {std::string(flag)});
    return file;
}

LibraryConfiguration configurationFor(const Library& library) {
    LibraryConfiguration configuration;
    configuration.roots = {library.home.string()};
    configuration.rules = ScanRules::defaultRules();
    configuration.filter = ImportFilter::defaultFilter();
    configuration.filter.excludedSources.insert(DocumentSource::appleNotes);
    return configuration;
}

std::unique_ptr<LibraryService> openService(const Library& library, const std::filesystem::path& file) {
    LibraryService::Options options;
    options.embedding = BackgroundEmbedding::off;
    return std::make_unique<LibraryService>(file.string(), configurationFor(library), library.home.string(),
                                            "", options);
}

double backfillRound(const Library& library, const std::filesystem::path& folder) {
    const auto file = freshCopy(library, folder, "metadata.backfill");
    auto service = openService(library, file);
    LogWatch done("篇文档补建链接与标签");
    const auto start = Clock::now();
    service->start();
    if (!done.wait(std::chrono::minutes(10))) std::fprintf(stderr, "backfill did not finish\n");
    const double seconds = secondsSince(start);
    return static_cast<double>(library.documents) / seconds;
}

struct DedupeRound {
    double seconds = 0;
    double longestSaveMs = 0;
    double medianSaveMs = 0;
    double idleSaveMs = 0;
    long saves = 0;
};

DedupeRound dedupeRound(const Library& library, const std::filesystem::path& folder,
                        const std::string& saved) {
    const auto file = freshCopy(library, folder, "fulltext.dedupe");
    auto service = openService(library, file);
    auto loaded = DocumentWriter::load(saved);
    if (!loaded) throw std::runtime_error("cannot read " + saved);
    std::string hash = loaded->hash;
    long edit = 0;
    const auto save = [&] {
        const auto begun = Clock::now();
        hash = service->saveDocument(saved, loaded->text + "edit " + std::to_string(++edit) + "\n",
                                     loaded->format, hash);
        return secondsSince(begun) * 1000;
    };
    std::vector<double> idle;
    for (int i = 0; i < 20; ++i)
        idle.push_back(save());

    DedupeRound round;
    round.idleSaveMs = bench::median(idle);
    LogWatch done("份副本里重复存的正文");
    std::atomic<bool> finished{false};
    std::vector<double> waits;
    std::thread saver([&] {
        while (!finished.load()) {
            waits.push_back(save());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const auto start = Clock::now();
    service->start();
    if (!done.wait(std::chrono::minutes(10))) std::fprintf(stderr, "deduplication did not finish\n");
    round.seconds = secondsSince(start);
    finished = true;
    saver.join();
    round.saves = static_cast<long>(waits.size());
    round.medianSaveMs = bench::median(waits);
    for (double wait : waits)
        round.longestSaveMs = std::max(round.longestSaveMs, wait);
    return round;
}

double peerRound(const Library& library, const std::filesystem::path& folder) {
    const auto file = freshCopy(library, folder, nullptr);
    const auto run = bench::runChild({"sqlite3", file.string(), "VACUUM"});
    if (!run) std::fprintf(stderr, "sqlite3 VACUUM failed\n");
    return run ? run->seconds : 0;
}

double fileMB(const std::filesystem::path& file) {
    return static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char** argv) {
    std::size_t documents = 20000;
    int rounds = 3;
    std::filesystem::path realFolder = "/usr/share/doc/nodejs/api";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--documents")) documents = std::strtoul(argv[i + 1], nullptr, 10);
        if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--real")) realFolder = argv[i + 1];
    }

    char pattern[] = "/tmp/maintenance-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::filesystem::path root(pattern);

    std::vector<Library> libraries;
    {
        auto generated = bench::generateCorpus({.documents = documents, .duplicateShare = 0.30});
        libraries.push_back(prepare("generated", root / "generated", generated));
        auto real = bench::realMarkdownCorpus(realFolder, documents);
        if (real.empty()) {
            std::fprintf(stderr, "no Markdown under %s: real library left out\n", realFolder.c_str());
        } else {
            addCopies(real, 0.30, 5);
            libraries.push_back(prepare("real", root / "real", real));
        }
    }

    for (const Library& library : libraries) {
        std::printf("\n%s: %zu documents, %zu copies with their own body, prepared file %.1f MB\n",
                    library.name.c_str(), library.documents, library.copies, fileMB(library.prepared));
        std::fflush(stdout);
        const std::string saved = [&] {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(library.home))
                if (entry.is_regular_file()) return entry.path().string();
            return std::string();
        }();
        std::vector<double> rates, passes, longest, medians, idles, peers;
        for (int round = 1; round <= rounds; ++round) {
            const double rate = backfillRound(library, root / "work");
            const DedupeRound dedupe = dedupeRound(library, root / "work", saved);
            const double peer = peerRound(library, root / "peer");
            std::printf(
                "  round %d: backfill %.0f docs/s | dedupe pass %.2f s, %ld saves, wait median %.1f ms, "
                "longest %.1f ms (idle save %.1f ms) | sqlite3 VACUUM %.2f s\n",
                round, rate, dedupe.seconds, dedupe.saves, dedupe.medianSaveMs, dedupe.longestSaveMs,
                dedupe.idleSaveMs, peer);
            std::fflush(stdout);
            rates.push_back(rate);
            passes.push_back(dedupe.seconds);
            longest.push_back(dedupe.longestSaveMs);
            medians.push_back(dedupe.medianSaveMs);
            idles.push_back(dedupe.idleSaveMs);
            peers.push_back(peer);
        }
        const double peer = bench::median(peers);
        std::printf("  median: backfill %.0f docs/s | dedupe pass %.2f s | save wait median %.1f ms, longest "
                    "%.1f ms (idle %.1f ms) | sqlite3 VACUUM %.2f s; longest wait / VACUUM = %.2f\n",
                    bench::median(rates), bench::median(passes), bench::median(medians),
                    bench::median(longest), bench::median(idles), peer,
                    peer > 0 ? bench::median(longest) / 1000 / peer : 0.0);
    }
    std::filesystem::remove_all(root);
    return 0;
}
