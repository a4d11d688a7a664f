// Full and changes-only scans. A scan runs on its own thread: the pre-scan and the waiting for
// the crawler happen there, and every step that reads or writes the service's state (the
// candidate rule, reading files, writing a batch, the cleaning, the report) is one job on the
// service's executor. The scan's local state (`ScanRun`) is handed back and forth between the
// two, one holder at a time.
//
// Only one scan exists at a time; it clears `scanTask_` itself just before announcing
// `scanFinished`, then replays the folder rescans the watcher parked while it ran.
#include "LibraryCore/Models/JSONCoding.hpp"
#include "LibraryCore/Scanning/PathText.hpp"
#include "LibraryCore/Service/FileCrawler.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "Platform/ProcessorCount.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <sched.h>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace quillet {

namespace {

// A full scan writes nearly every file it meets, and each written batch is one transaction
// whose commit writes the full-text tables' new segments and merges them with earlier ones:
// fewer, larger batches write and merge less. A batch stays bounded by the files' sizes too,
// since it is held in memory whole, read and then written; a stop still rolls it back whole.
constexpr std::size_t fullScanBatchSize = 2048;
constexpr std::int64_t fullScanBatchBytes = 32 * 1024 * 1024;
// The slices of a batch written again after it gave way to a user's write: short enough that
// the next write waits a fraction of a second.
constexpr std::size_t scanSliceSize = 64;

// The records cut where the next one would take a batch past the byte bound; a file larger
// than the bound is a batch of its own, and no records make one empty batch.
std::vector<std::vector<FileStat>> byteBoundedBatches(std::vector<FileStat>& records) {
    std::vector<std::vector<FileStat>> batches;
    std::int64_t bytes = 0;
    for (FileStat& file : records) {
        const std::int64_t size = std::max<std::int64_t>(file.size, 0);
        if (batches.empty() || (!batches.back().empty() && bytes + size > fullScanBatchBytes)) {
            batches.emplace_back();
            bytes = 0;
        }
        bytes += size;
        batches.back().push_back(std::move(file));
    }
    if (batches.empty()) batches.emplace_back(); // the progress step follows all the same
    return batches;
}

} // namespace

struct LibraryService::ScanRun {
    ScanMode mode = ScanMode::full;
    std::uint64_t generation = 0;
    CancellationToken cancel;
    std::unique_ptr<DocumentClassifier> classifier;
    std::vector<std::string> roots;
    std::shared_ptr<const ScanRuleMatcher> matcher;
    std::unique_ptr<CrawlStream> crawl; // started early by a changes-only scan
    // The stored fingerprints; a stored path the crawl delivered is marked in it, and the other
    // crawled paths are kept in `crawledNew`: together they are the crawled paths.
    FingerprintTable fingerprints;
    std::set<std::string> kept;
    ScanReport report;
    std::unordered_set<std::string> seen; // pre-scan results handled (the crawl has its own)
    std::unordered_set<std::string> spotlight;
    std::unordered_set<std::string> crawledNew;
    // Paths this scan wrote without a content hash (their read failed): the cleaning makes sure
    // their files are still there.
    std::vector<std::string> unhashed;
    std::set<std::string> outOfScope;
    std::int64_t crawledOnly = 0; // crawled paths that the pre-scan did not return
    std::int64_t discovered = 0;
    std::optional<std::string> currentDirectory;
    std::chrono::steady_clock::time_point lastProgress; // the executor's
    std::future<void> pendingWrite;

    // Adds the path to the crawled paths; false when it was among them already.
    bool markCrawled(const std::string& path) {
        if (FingerprintTable::Entry* stored = fingerprints.find(path))
            return !std::exchange(stored->marked, true);
        return crawledNew.insert(path).second;
    }
    bool wasCrawled(const std::string& path) const {
        const FingerprintTable::Entry* stored = fingerprints.find(path);
        return stored ? stored->marked : crawledNew.contains(path);
    }
};

struct LibraryService::Candidate {
    FileStat file;
    DocumentClassification classification;
    DocumentReader::Content content;
};

namespace {

bool liesBelowAny(const std::string& path, const std::set<std::string>& folders) {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::string& folder) { return pathtext::isUnder(path, folder); });
}

} // namespace

std::vector<std::string> LibraryService::rescanOrder(const std::set<std::string>& folders) {
    std::vector<std::string> kept;
    for (const std::string& folder : folders) {
        const bool inside = std::any_of(folders.begin(), folders.end(), [&](const std::string& other) {
            return folder.size() > other.size() && folder.starts_with(other) && folder[other.size()] == '/';
        });
        if (!inside) kept.push_back(folder);
    }
    std::stable_partition(kept.begin(), kept.end(),
                          [](const std::string& folder) { return !FileStat::isGone(folder); });
    return kept;
}

// Reading and hashing a batch is the part of a write that does not need the index, so it runs
// on every core the process may use while the executor writes the previous batch. A cancelled
// scan stops between documents.
void LibraryService::readContents(std::vector<Candidate>& candidates, const CancellationToken& cancel) {
    const std::size_t workers = std::min({availableCores(), candidates.size(), std::size_t(8)});
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t k; !cancel.isCancelled() && (k = next.fetch_add(1)) < candidates.size();)
            candidates[k].content = DocumentReader::read(candidates[k].file);
    };
    std::vector<std::thread> helpers;
    for (std::size_t k = 1; k < workers; ++k)
        helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers)
        helper.join();
}

bool LibraryService::isScanning() {
    return onService([&] { return static_cast<bool>(scanTask_); });
}

void LibraryService::scan(ScanMode mode) {
    onService([&] { startScan(mode); });
}

// The token is reached under its own lock, so a cancel takes effect while the executor is
// still busy with the scan's batch, which then stops between two documents.
void LibraryService::cancelScan() {
    cancelRunningScan();
}

void LibraryService::cancelRunningScan() {
    std::lock_guard<std::mutex> guard(scanControlMutex_);
    if (scanCancel_) scanCancel_->cancel();
}

void LibraryService::startScan(ScanMode mode) {
    if (scanTask_ || isShutDown_) return;
    if (!watcher_) startWatching(FileEventStream::currentEventId());
    const CancellationToken cancel;
    const std::uint64_t generation = ++scanGeneration_;
    {
        std::lock_guard<std::mutex> guard(scanControlMutex_);
        scanCancel_ = cancel;
    }
    scanActive_ = true;
    scanTask_ = std::make_unique<BackgroundTask>(
        "scan", [this, mode, generation, cancel](const CancellationToken& task) {
            performScan(mode, generation, cancel, task);
        });
}

ImportFilter LibraryService::currentFilter() const {
    std::lock_guard<std::mutex> guard(filterMutex_);
    return publishedFilter_;
}

void LibraryService::performScan(ScanMode mode, std::uint64_t generation, const CancellationToken& cancel,
                                 const CancellationToken& task) {
    ScanRun run;
    run.mode = mode;
    run.generation = generation;
    run.cancel = cancel;
    onService([&] { setUpScan(run); });
    if (mode == ScanMode::full && options_.preScan->hasSource()) preScanPhase(run);
    crawlPhase(run);
    run.report.cancelled = cancel.isCancelled();
    if (!run.report.cancelled) catchUpWithWatcher(cancel);
    if (!run.report.cancelled) onService([&] { cleaningPhase(run); });
    onService([&] { finishScan(run); });
    processDeferredRescans(task);
    onService([&] {
        if (!scanTask_) scanStartedAt_.reset();
    });
}

void LibraryService::setUpScan(ScanRun& run) {
    run.classifier = makeClassifier();
    run.roots = configuration_.roots;
    run.matcher = matcher_;
    // With no pre-scan before it, the walk may as well start now: it streams into its buffer
    // while the stored state is read, and its events are handled in the crawl phase as ever.
    if (run.mode == ScanMode::changesOnly)
        run.crawl = FileCrawler::crawl(run.roots, run.matcher, batchSize, run.cancel);
    run.report = ScanReport(run.mode, Date::now());
    // The fingerprints and the kept paths come from one pass over the documents.
    try {
        LibraryIndex::StoredFiles stored = index_->storedFiles();
        run.fingerprints = std::move(stored.fingerprints);
        run.kept = std::move(stored.kept);
    } catch (const std::exception&) {
    }
    // The scan's batches follow one another; the writer tunes its connection for that run.
    logged([&] { index_->beginBulkWrites(); });
    run.lastProgress = std::chrono::steady_clock::now();
    scanStartedAt_ = run.report.startedAt;
    logger_.info("开始扫描（%s），%ld 个根目录", std::string(storedName(run.mode)).c_str(),
                 static_cast<long>(run.roots.size()));
    yieldProgress(run,
                  run.mode == ScanMode::full ? ScanProgress::Phase::spotlight : ScanProgress::Phase::crawling,
                  0, std::nullopt, Pace::always);
}

void LibraryService::yieldProgress(ScanRun& run, ScanProgress::Phase phase, std::int64_t discovered,
                                   std::optional<std::string> directory, Pace pace) {
    const auto now = std::chrono::steady_clock::now();
    if (pace == Pace::throttled &&
        std::chrono::duration<double>(now - run.lastProgress).count() <= progressInterval)
        return;
    events_.yield(
        LibraryEvent::scanProgress(ScanProgress{run.mode, phase, discovered, std::move(directory)}));
    run.lastProgress = now;
}

// The candidate rule over one batch. Runs on the scan's thread, which alone touches the
// scan's seen paths, classifier and stored fingerprints while the crawl lasts.
std::vector<LibraryService::Candidate>
LibraryService::prepareCandidates(ScanRun& run, const std::vector<FileStat>& records) {
    const ImportFilter filter = currentFilter();
    const Date now = Date::now();
    std::vector<Candidate> candidates;
    for (const FileStat& file : records) {
        // The filter needs the source only; the rest of the classification is made for the
        // files that are read.
        if (!run.kept.contains(file.path) &&
            !filter.accepts(run.classifier->source(file.path), file.modifiedAt, now)) {
            run.outOfScope.insert(file.path);
            continue;
        }
        if (run.mode == ScanMode::changesOnly) {
            const FingerprintTable::Entry* stored = run.fingerprints.find(file.path);
            if (stored && stored->print.size == file.size && stored->print.modifiedAt == file.modifiedAt)
                continue;
        }
        candidates.push_back(Candidate{file, run.classifier->classify(file.path), {}});
    }
    if (!candidates.empty()) readContents(candidates, run.cancel);
    if (run.cancel.isCancelled()) candidates.clear(); // not all of them were read
    return candidates;
}

void LibraryService::writeCandidates(ScanRun& run, std::vector<Candidate>& candidates) {
    std::vector<DocumentUpsert> upserts;
    upserts.reserve(candidates.size());
    for (Candidate& candidate : candidates) {
        if (candidate.file.isPlaceholder) ++run.report.placeholders;
        const bool baseline = isBaseline(candidate.file, candidate.classification);
        if (!candidate.content.hash) run.unhashed.push_back(candidate.file.path);
        upserts.push_back(DocumentUpsert{std::move(candidate.file), std::move(candidate.content),
                                         std::move(candidate.classification), baseline});
    }
    // The batch is one transaction while nobody waits. A user's write that arrives meanwhile
    // (a new note, a save) does not wait for the whole batch: the batch gives way (rolled back),
    // the write runs, and the batch is written again in slices, between which the next writes
    // run. A rolled-back batch costs its work once; typing cannot starve the scan.
    const auto count = [&run](const std::optional<IndexDelta>& delta) {
        if (!delta) return;
        run.report.inserted += delta->inserted;
        run.report.updated += delta->updated;
    };
    bool gaveWay = false;
    count(applyOnService(upserts, {}, &run.cancel, [&] { return gaveWay = executor_.hasUrgentWork(); }));
    executor_.runUrgent();
    if (!gaveWay) return;
    for (std::size_t start = 0; start < upserts.size() && !run.cancel.isCancelled(); start += scanSliceSize) {
        const auto end =
            upserts.begin() + static_cast<std::ptrdiff_t>(std::min(upserts.size(), start + scanSliceSize));
        count(applyOnService({upserts.begin() + static_cast<std::ptrdiff_t>(start), end}, {}, &run.cancel));
        executor_.runUrgent();
    }
}

void LibraryService::writePipelined(ScanRun& run, const std::vector<FileStat>& records,
                                    std::function<void()> afterWrite) {
    auto candidates = std::make_shared<std::vector<Candidate>>(prepareCandidates(run, records));
    if (candidates->empty()) {
        // Nothing to write (the usual case for an unchanged library): the progress step is
        // queued behind the earlier writes without waiting for them.
        executor_.post(std::move(afterWrite));
        return;
    }
    finishWrites(run);
    run.pendingWrite = executor_.submit([this, &run, candidates, afterWrite = std::move(afterWrite)] {
        writeCandidates(run, *candidates);
        afterWrite();
    });
}

void LibraryService::finishWrites(ScanRun& run) {
    if (run.pendingWrite.valid()) run.pendingWrite.get();
}

void LibraryService::preScanPhase(ScanRun& run) {
    const std::vector<std::string> paths = options_.preScan->markdownPaths(
        run.roots, std::chrono::duration_cast<std::chrono::milliseconds>(preScanTimeout));
    const std::vector<FileStat> records = onService([&] {
        run.report.spotlightTotal = static_cast<std::int64_t>(paths.size());
        std::vector<FileStat> accepted;
        for (const std::string& path : paths) {
            if (!matcher_->isIndexableFile(path)) continue;
            if (auto record = FileStat::read(path)) accepted.push_back(std::move(*record));
        }
        run.report.spotlightAccepted = static_cast<std::int64_t>(accepted.size());
        return accepted;
    });
    for (const FileStat& record : records)
        run.spotlight.insert(record.path);
    run.discovered = static_cast<std::int64_t>(records.size());
    for (std::size_t start = 0; start < records.size(); start += batchSize) {
        if (run.cancel.isCancelled()) continue;
        const std::size_t end = std::min(records.size(), start + batchSize);
        std::vector<FileStat> chunk;
        for (std::size_t k = start; k < end; ++k)
            if (run.seen.insert(records[k].path).second) chunk.push_back(records[k]);
        writePipelined(run, chunk, [this, &run, discovered = run.discovered] {
            yieldProgress(run, ScanProgress::Phase::spotlight, discovered, std::nullopt, Pace::throttled);
        });
    }
}

void LibraryService::crawlPhase(ScanRun& run) {
    const auto matcher = onService([&] {
        yieldProgress(run, ScanProgress::Phase::crawling, run.discovered, std::nullopt, Pace::always);
        return matcher_;
    });
    std::unique_ptr<CrawlStream> stream = std::move(run.crawl);
    if (!stream)
        stream = FileCrawler::crawl(run.roots, matcher,
                                    run.mode == ScanMode::full ? fullScanBatchSize : batchSize, run.cancel);
    while (auto event = stream->next()) {
        if (run.cancel.isCancelled()) break;
        if (auto* files = std::get_if<CrawlEvent::Files>(&event->payload)) {
            run.report.crawlFound += static_cast<std::int64_t>(files->records.size());
            // A path met before (crawled earlier or handled in the pre-scan) is not a
            // candidate again; the rest go on to the candidate rule.
            std::vector<FileStat>& records = files->records;
            std::size_t fresh = 0;
            for (FileStat& file : records) {
                if (!run.markCrawled(file.path) || run.spotlight.contains(file.path)) continue;
                ++run.crawledOnly;
                if (&records[fresh] != &file) records[fresh] = std::move(file);
                ++fresh;
            }
            records.resize(fresh);
            run.discovered = static_cast<std::int64_t>(run.spotlight.size()) + run.crawledOnly;
            const auto progress = [this, &run, discovered = run.discovered,
                                   directory = run.currentDirectory] {
                yieldProgress(run, ScanProgress::Phase::crawling, discovered, directory, Pace::throttled);
            };
            if (run.mode == ScanMode::full)
                for (std::vector<FileStat>& batch : byteBoundedBatches(records))
                    writePipelined(run, batch, progress);
            else
                writePipelined(run, records, progress);
        } else if (const auto* directory = event->as<CrawlEvent::Directory>()) {
            run.currentDirectory = directory->path;
            executor_.post([this, &run, discovered = run.discovered, path = directory->path] {
                yieldProgress(run, ScanProgress::Phase::crawling, discovered, path, Pace::throttled);
            });
        } else if (const auto* finished = event->as<CrawlEvent::Finished>()) {
            run.report.unreadableDirectories = finished->unreadableDirectories;
            run.report.placeholderDirectories = finished->placeholders;
        }
    }
    finishWrites(run);
}

void LibraryService::cleaningPhase(ScanRun& run) {
    yieldProgress(run, ScanProgress::Phase::cleaning, run.discovered, std::nullopt, Pace::always);
    recordMountPoints(run.roots);
    // The stored paths are looked at as they are read, without a copy of them all; a read that
    // fails part way removes nothing.
    std::vector<std::string> removals;
    std::string path;
    try {
        index_->forEachPath([&](std::string_view stored) {
            path.assign(stored);
            if (run.outOfScope.contains(path)) {
                removals.push_back(path);
            } else if (run.spotlight.contains(path) || run.wasCrawled(path)) {
                return;
            } else if (isGone(path)) {
                // A folder that moved or vanished during the scan is dealt with after the
                // folders parked for rescanning, which may hold its documents under new paths.
                if (!liesBelowAny(path, deferredRemovals_)) removals.push_back(path);
            } else if (matcher_->root(path) && !matcher_->isIndexableFile(path)) {
                removals.push_back(path);
            }
        });
    } catch (const std::exception&) {
        removals.clear();
    }
    // A crawled file whose read failed because it was renamed or deleted meanwhile left a row
    // without content; it stays only while its file is there.
    for (const std::string& unhashed : run.unhashed)
        if (!run.outOfScope.contains(unhashed) && isGone(unhashed) &&
            !liesBelowAny(unhashed, deferredRemovals_))
            removals.push_back(unhashed);
    if (const auto delta = applyOnService({}, removals)) run.report.removed = delta->removed;

    std::map<DocumentSource, std::int64_t> outOfScope;
    for (const std::string& path : run.outOfScope)
        ++outOfScope[run.classifier->classify(path).source];
    run.report.outOfScope = std::move(outOfScope);

    scannedRoots_.insert(run.roots.begin(), run.roots.end());
    try {
        JSON roots = JSON::array();
        for (const std::string& root : scannedRoots_)
            roots.push_back(encodePath(root));
        index_->setMeta("scan.scannedRoots", roots.dump());
    } catch (const std::exception&) {
    }
    if (!needsFollowUpScan_) reimportBaseline_.reset();
}

void LibraryService::finishScan(ScanRun& run) {
    logged([&] { index_->endBulkWrites(); });
    ScanReport& report = run.report;
    // The coverage counts compare the pre-scan with the walk; without a pre-scan there is none.
    if (run.mode == ScanMode::full && report.spotlightTotal) {
        report.spotlightOnly = static_cast<std::int64_t>(std::count_if(
            run.spotlight.begin(), run.spotlight.end(), [&](const auto& p) { return !run.wasCrawled(p); }));
        report.crawlOnly = run.crawledOnly;
    }
    report.duration = Date::now().timeIntervalSince(report.startedAt);
    try {
        index_->setMeta("scan.lastReport", JSON(report).dump());
    } catch (const std::exception&) {
    }
    saveLastEventID();
    logger_.info("扫描结束：新增 %ld，更新 %ld，移除 %ld，耗时 %.*fs", static_cast<long>(report.inserted),
                 static_cast<long>(report.updated), static_cast<long>(report.removed), 1, report.duration);
    if (scanTask_ && scanGeneration_ == run.generation) {
        retire(std::move(scanTask_));
        std::lock_guard<std::mutex> guard(scanControlMutex_);
        scanCancel_.reset();
        scanActive_ = false;
        // Training waited for this: the library is now whole.
        if (embeddingLoop_) embeddingLoop_->wake();
    }
    events_.yield(LibraryEvent::scanFinished(report));
    // Copying the run's log into the file takes a few hundred milliseconds after a first scan;
    // it comes after the announcement, so a stopped scan is seen to stop at once. A closing
    // library copies it as it closes, and a reset's compaction with the compacted file.
    executor_.post([this] {
        if (interrupted()) return;
        logged([this] { index_->checkpoint(); });
        compactFullTextIfWanted();
    });
}

void LibraryService::processDeferredRescans(const CancellationToken& token) {
    std::unique_ptr<DocumentClassifier> classifier;
    std::set<std::string> removed;
    const std::vector<std::string> folders = onService([&] {
        if (needsFollowUpScan_) {
            // The follow-up scan's crawl and cleaning cover the parked folders.
            needsFollowUpScan_ = false;
            deferredRescans_.clear();
            deferredRemovals_.clear();
            startScan(ScanMode::changesOnly);
            return std::vector<std::string>();
        }
        std::set<std::string> parked;
        parked.swap(deferredRescans_);
        removed.swap(deferredRemovals_);
        classifier = makeClassifier();
        return rescanOrder(parked);
    });
    for (const std::string& folder : folders) {
        if (token.isCancelled() || interrupted()) break;
        rescan(folder, *classifier, token);
    }
    if (token.isCancelled() || interrupted()) return;
    onService([&] {
        removedFolders_.insert(removed.begin(), removed.end());
        removeVanishedWhenQuiet();
    });
}

// The rows are read in one step and sorted on the task's thread; the new sources are written a
// slice at a time, so the list and every other read or write waits for one slice at most. A
// document whose path changed meanwhile was classified again when it was written, and keeps
// that source. The version is stored once every slice is written: a pass that was stopped runs
// again at the next start.
void LibraryService::reclassifySources(const CancellationToken& token) {
    std::unique_ptr<DocumentClassifier> classifier;
    auto rows = onService([&] {
        classifier = makeClassifier();
        return logged([&] { return index_->documentSources(); });
    });
    if (!rows) return;
    const auto stopped = [&] { return token.isCancelled() || interrupted(); };
    std::vector<LibraryIndex::SourceEntry> changes;
    for (auto& row : *rows) {
        if (stopped()) return;
        const DocumentSource source = classifier->source(row.path);
        if (row.source == source) continue;
        row.source = source;
        changes.push_back(row);
    }
    for (std::size_t start = 0; start < changes.size(); start += reclassifySlice) {
        if (stopped()) return;
        const std::size_t end = std::min(changes.size(), start + reclassifySlice);
        onService([&] {
            logged([&] {
                index_->setSources({changes.begin() + static_cast<std::ptrdiff_t>(start),
                                    changes.begin() + static_cast<std::ptrdiff_t>(end)});
            });
        });
    }
    if (stopped()) return;
    onService([&] {
        // Out of scope by the filter as it is now: the user may have changed it meanwhile.
        const ImportFilter filter = configuration_.filter;
        const std::set<std::string> kept = keptPathsOrNone();
        const Date now = Date::now();
        std::vector<std::string> removals;
        for (const auto& row : *rows)
            if (row.source && !filter.accepts(*row.source, row.modifiedAt, now) && !kept.contains(row.path))
                removals.push_back(row.path);
        applyOnService({}, removals);
        try {
            index_->setMeta("classifier.sourceVersion", sourceRuleVersion);
        } catch (const std::exception&) {
        }
        if (changes.empty() && removals.empty()) return;
        logger_.info("按新的来源规则重新归类 %ld 篇，移出导入范围外的 %ld 篇",
                     static_cast<long>(changes.size()), static_cast<long>(removals.size()));
        announce({}, {});
    });
}

} // namespace quillet
