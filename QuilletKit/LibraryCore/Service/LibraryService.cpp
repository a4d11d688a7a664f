// Construction, start, configuration changes and the orderly stop of the library service,
// and the bookkeeping of the threads it starts. Library state lives in the index's meta table
// ("scan.scannedRoots", "fsevents.lastEventId", "scan.lastReport", ...); a value that is
// missing, unreadable or undecodable counts as absent.
#include "LibraryCore/Service/LibraryService.hpp"

#include "LibraryCore/AppleNotes/AppleNotesMirror.hpp"
#include "LibraryCore/AppleNotes/AppleNotesStore.hpp"
#include "LibraryCore/LibraryLocation.hpp"
#include "LibraryCore/Models/JSONCoding.hpp"
#include "LibraryCore/Store/Schema.hpp"

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quillet {
namespace {

std::optional<std::string> metaValue(LibraryIndex& index, const std::string& key) {
    try {
        return index.meta(key);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The whole text has to be one unsigned decimal number. "120" gives 120; "120x" stops before the
// end and gives none, as do "-1", an empty text and a value too large for 64 bits.
std::optional<std::uint64_t> parsedEventID(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    std::uint64_t value = 0;
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// Parsing and conversion share one try block, so valid JSON of the wrong shape gives none just as
// broken JSON does.
template <class T> std::optional<T> decoded(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    try {
        return JSON::parse(*text).get<T>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The state the stored values describe, whichever connection `meta` reads them through.
LibraryState storedState(const std::function<std::optional<std::string>(const std::string&)>& meta) {
    LibraryState state;
    const auto roots = decoded<std::vector<std::string>>(meta("scan.scannedRoots"));
    // A stored but empty list is no baseline either: "[]" decodes well and still gives false.
    state.hasBaseline = roots && !roots->empty();
    state.hasSkippedInitialScan = meta("welcome.skippedInitialScan") == "1";
    state.lastReport = decoded<ScanReport>(meta("scan.lastReport"));
    return state;
}

// Whether the file is of an earlier format than the writer's that the reading connection still
// reads; false when its version cannot be read (the writer's opening then reports why).
bool readableWhileMigrating(const std::string& path) {
    try {
        Database probe(path, Database::Access::readOnly);
        const int version = Schema::userVersion(probe);
        // The upper bound is exclusive: a file already at Schema::version gives false, and the
        // constructor then opens it directly instead of leaving that to the executor.
        return version >= Schema::oldestReadVersion && version < Schema::version;
    } catch (const std::exception&) {
        return false;
    }
}

// A new index file is made owner-only before SQLite opens it: SQLite gives the write-ahead log
// and its index the mode of the database file, and would create the file readable by all.
void createPrivately(const std::string& path) {
    // There is no O_TRUNC, so an existing index keeps its contents, and also its mode, because
    // 0600 applies only to a file created here. O_NOFOLLOW refuses a symbolic link as the last
    // path component. A failure is not reported at this point; the opening that follows meets the
    // file as it is.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor >= 0) ::close(descriptor);
}

} // namespace

// Leaves the service in one of two states. Either index_ and queries_ are both open on return, or
// only queries_ is, with readsWhileOpening_ set and openIndex posted as the last act. Code that
// dereferences index_ therefore has to run as an executor step that went through requireIndex.
LibraryService::LibraryService(const std::string& databasePath, const LibraryConfiguration& configuration,
                               std::string home, std::string notesContainer, Options options)
    : options_(std::move(options)), notesContainer_(std::move(notesContainer)), databasePath_(databasePath) {
    if (!options_.preScan) options_.preScan = PreScanProvider::none();
    // A bare file name has an empty parent path, and then no folder is made private.
    const std::filesystem::path folder = std::filesystem::path(databasePath).parent_path();
    if (!folder.empty()) LibraryLocation::makePrivate(folder.string());
    createPrivately(databasePath);
    if (readableWhileMigrating(databasePath)) {
        // The migration holds the writer's transaction open until it commits; the reading
        // connection goes on reading the last committed state, the file as it was stored. The
        // migration is the executor's first step, queued once everything else is made.
        queries_ = std::make_unique<LibraryQueries>(databasePath);
        // Set without openingMutex_: no other thread can reach the service yet, and the step that
        // clears the flag is posted only at the end of the constructor.
        readsWhileOpening_ = true;
    } else {
        index_ = std::make_unique<LibraryIndex>(databasePath);
        queries_ = std::make_unique<LibraryQueries>(databasePath);
    }
    home_ = std::move(home);
    // Uses the members, not the parameters, which have been moved from by now.
    configuration_ = effective(configuration, home_, notesContainer_);
    publishedFilter_ = configuration_.filter;
    matcher_ = std::make_shared<const ScanRuleMatcher>(configuration_.rules, configuration_.roots, home_);
    if (options_.embedding == BackgroundEmbedding::running) {
        EmbeddingLoop::Backend backend = EmbeddingLoop::Backend::forIndex(index_, executor_, databasePath);
        backend.isScanning = [this] { return scanActive_.load(); };
        embeddingLoop_ = std::make_unique<EmbeddingLoop>(
            std::move(backend), [this](LibraryEvent event) { events_.yield(event); });
    }
    // The organizer reaches the index only through this callback. From its own thread onService
    // submits the step, so by the time index_ is dereferenced it is open, or the opening's error
    // has been thrown instead.
    aiTagger_ = std::make_unique<AITagger>(
        [this](const std::function<void(LibraryIndex&)>& step) { onService([&] { step(*index_); }); },
        ChatClient::Session::ephemeral(),
        [this](const AIProgress& progress) { events_.yield(LibraryEvent::aiProgress(progress)); },
        [this](const std::set<std::int64_t>& ids) { events_.yield(LibraryEvent::documentsChanged(ids, {})); },
        AITagger::Environment{options_.aiConditions, options_.aiClock, home_});
    if (!index_) executor_.post([this] { openIndex(); });
}

LibraryService::~LibraryService() {
    // Has to come before the executor stops, because shutdown submits a step to it. After an
    // earlier explicit shutdown this second call finds no tasks left to take.
    shutdown();
    executor_.stop();
}

std::optional<std::string> LibraryService::availableNotesContainer(const std::string& notesContainer) {
    auto container =
        AppleNotesStore::containerPath(notesContainer.empty() ? std::nullopt : std::optional(notesContainer));
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file counts, while a folder of that name
    // does not.
    if (!container || ::stat(AppleNotesStore::databasePath(*container).c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode))
        return std::nullopt;
    return container;
}

// Besides computing the result this creates the mirror folder on disk. Both ways out return a
// normalized configuration, so that update can compare the result with configuration_ directly.
LibraryConfiguration LibraryService::effective(const LibraryConfiguration& configuration,
                                               const std::string& home, const std::string& notesContainer) {
    if (configuration.filter.excludedSources.contains(DocumentSource::appleNotes) ||
        !availableNotesContainer(notesContainer))
        return configuration.normalized();
    const std::string mirror = AppleNotesMirror::directory(home);
    std::error_code ignored;
    // Errors of creating the folder and setting its mode are dropped; the mirror is added to the
    // roots either way.
    std::filesystem::create_directories(mirror, ignored);
    ::chmod(mirror.c_str(), 0700);
    LibraryConfiguration withMirror = configuration;
    withMirror.roots.push_back(mirror);
    return withMirror.normalized();
}

// --- life --------------------------------------------------------------------------------------

void LibraryService::openIndex() {
    // Both the step posted by the constructor and requireIndex come here, so repeated calls must
    // do nothing. A kept failure counts as an outcome too: the opening is tried once and not
    // again.
    if (index_ || openingFailure_) return;
    try {
        // Runs without openingMutex_, so callers can go on reading through queries_ for as long as
        // the migration takes.
        index_ = std::make_unique<LibraryIndex>(databasePath_);
    } catch (...) {
        openingFailure_ = std::current_exception();
    }
    {
        // Taking the mutex waits for a read in progress on a caller's thread. Once the flag is
        // down, no new read starts there, and queries_ belongs to the executor alone.
        std::lock_guard<std::mutex> opening(openingMutex_);
        readsWhileOpening_ = false;
    }
    // Wakes every waiting reader: each sees the flag down, gets an empty turn and goes through
    // onService instead.
    readTurns_.notify_all();
}

LibraryService::ReadTurn::ReadTurn(LibraryService& service, std::unique_lock<std::mutex> lock)
    : service_(&service), lock_(std::move(lock)) {}

LibraryService::ReadTurn::~ReadTurn() {
    // An empty turn holds no lock and must not count as a served read.
    if (!lock_.owns_lock()) return;
    // Counted while the mutex is still held, since the wait in readTurnWhileOpening reads this
    // number under the same mutex.
    ++service_->readsServed_;
    lock_.unlock();
    service_->readTurns_.notify_all();
}

LibraryService::ReadTurn LibraryService::readTurnWhileOpening() {
    std::unique_lock<std::mutex> lock(openingMutex_);
    if (!readsWhileOpening_) return ReadTurn();
    // The first read draws ticket 0 while readsServed_ is 0 and runs with the mutex locked. Its
    // end raises readsServed_ to 1, which admits ticket 1. A turn that ended without raising the
    // count would block the reads after it until the opening is over.
    const std::uint64_t ticket = readTickets_++;
    readTurns_.wait(lock, [&] { return readsServed_ == ticket || !readsWhileOpening_; });
    if (!readsWhileOpening_) return ReadTurn();
    return ReadTurn(*this, std::move(lock));
}

void LibraryService::requireIndex() {
    // A step submitted as urgent can overtake the opening posted by the constructor, so the index
    // is opened here if that has not happened yet.
    openIndex();
    if (openingFailure_) std::rethrow_exception(openingFailure_);
}

std::optional<LibraryState> LibraryService::stateWhileOpening() {
    const ReadTurn turn = readTurnWhileOpening();
    if (!turn) return std::nullopt;
    try {
        // Reads through queries_->meta directly, not through metaValue: one failing read gives no
        // state at all, where metaValue would make that value look absent. The turn is held until
        // both the reads and the decoding are done.
        return storedState([&](const std::string& key) { return queries_->meta(key); });
    } catch (const std::exception&) {
        return std::nullopt; // a file that cannot be read as stored has nothing to show yet
    }
}

LibraryState LibraryService::start() {
    return onService([&] {
        LibraryState state = storedState([&](const std::string& key) { return metaValue(*index_, key); });
        const auto roots = decoded<std::vector<std::string>>(metaValue(*index_, "scan.scannedRoots"));
        scannedRoots_.clear();
        if (roots)
            for (const std::string& root : *roots)
                scannedRoots_.insert(decodePath(root));
        lastEventID_ = parsedEventID(metaValue(*index_, "fsevents.lastEventId"));
        if (const auto mountPoints =
                decoded<std::vector<std::string>>(metaValue(*index_, "scan.mountPoints"))) {
            // The other members filled here are left to the executor, but isGone reads
            // mountPoints_ from a rescan's thread as well, hence the lock.
            std::lock_guard<std::mutex> guard(mountPointsMutex_);
            mountPoints_.clear();
            for (const std::string& mountPoint : *mountPoints)
                mountPoints_.insert(decodePath(mountPoint));
        }
        skippedInitialScan_ = state.hasSkippedInitialScan;

        // Without scanned roots nothing has been indexed by a scan yet, so there is nothing to
        // watch or to tidy.
        if (!scannedRoots_.empty()) {
            startWatching(lastEventID_);
            std::vector<std::string> outside;
            try {
                // The configuration may have changed since the last run, so the index can hold
                // documents below none of the current roots. If the query fails, the list stays
                // empty and nothing is removed.
                outside = index_->pathsOutside(matcher_->roots());
            } catch (const std::exception&) {
            }
            std::vector<std::string> gone;
            for (const std::string& path : outside)
                if (FileStat::isGone(path)) gone.push_back(path);
            applyOnService({}, gone);
        }
        startTasks();
        return state;
    });
}

// Each maintenance pass is started by a value in the meta table, so one that did not finish is
// started again for as long as its value says so. The passes run on threads of their own and come
// back to the executor for their steps.
void LibraryService::startTasks() {
    if (metaValue(*index_, "metadata.backfill"))
        startTask("metadata backfill", [this](const CancellationToken& token) { backfillMetadata(token); });
    if (metaValue(*index_, "fulltext.dedupe"))
        startTask("full-text dedupe", [this](const CancellationToken& token) { dedupeFullText(token); });
    // An absent or unreadable version differs from sourceRuleVersion too, so it starts the pass
    // just as an older one such as "4" does.
    if (metaValue(*index_, "classifier.sourceVersion") != sourceRuleVersion)
        startTask("source reclassification",
                  [this](const CancellationToken& token) { reclassifySources(token); });
    if (metaValue(*index_, LibraryIndex::secretFlagsKey))
        startTask("secret flags", [this](const CancellationToken& token) { flagSecrets(token); });
    compactFullTextIfWanted();
    startEmbeddingLoop();
    // Posted, not called, so start returns without waiting for the folder work.
    executor_.post([this] { updateAppleNotes(); });
}

void LibraryService::skipInitialScan() {
    onService([&] {
        // Stored before the member is set: if the write throws, the caller gets the error and
        // skippedInitialScan_ stays as it was.
        index_->setMeta("welcome.skippedInitialScan", "1");
        skippedInitialScan_ = true;
    });
}

LibraryConfiguration LibraryService::currentConfiguration() {
    return onService([&] { return configuration_; });
}

// The order matters: the old filter is kept first, then the configuration is replaced, and only
// then do Apple Notes, scan, matcher and watcher follow, since they read configuration_.
void LibraryService::update(const LibraryConfiguration& configuration) {
    onService([&] {
        // The mirror root is part of the comparison below. The same settings can therefore still
        // count as a change when the Notes database has appeared or gone since the last call.
        LibraryConfiguration next = effective(configuration, home_, notesContainer_);
        if (next == configuration_) return;
        const ImportFilter& old = configuration_.filter;
        const bool filterChanged =
            old.excludedSources != next.filter.excludedSources || old.maximumAge != next.filter.maximumAge;
        // Only the first filter is kept while a baseline is waiting: going from A to B to C leaves
        // A here. The copy must be made before the move below, because `old` refers into
        // configuration_.
        if (filterChanged && !reimportBaseline_) reimportBaseline_ = old;
        configuration_ = std::move(next);
        {
            std::lock_guard<std::mutex> guard(filterMutex_);
            publishedFilter_ = configuration_.filter;
        }

        const bool excluded = configuration_.filter.excludedSources.contains(DocumentSource::appleNotes);
        // Equal means the sync is in the wrong state: excluded but present, so it has to stop, or
        // wanted but missing, so it has to start. In the two other cases nothing is to be done.
        if (excluded == static_cast<bool>(appleNotes_)) updateAppleNotes();

        // Without scanned roots a filter change starts a scan only if the user skipped the first
        // one and the new filter lets something in.
        if (filterChanged &&
            (!scannedRoots_.empty() || (skippedInitialScan_ && !configuration_.filter.importsNothing()))) {
            // A second scan is not started beside the running one; the flag asks for another after
            // it.
            if (scanTask_)
                needsFollowUpScan_ = true;
            else
                startScan(scannedRoots_.empty() ? ScanMode::full : ScanMode::changesOnly);
        }
        // A new matcher replaces the shared one instead of altering it, so code still holding the
        // old pointer keeps a consistent set of rules.
        matcher_ = std::make_shared<const ScanRuleMatcher>(configuration_.rules, configuration_.roots, home_);
        // The roots may have changed, so a running watcher is started anew. It resumes from the
        // last known event id, or from the present one when none is known.
        if (watcher_) startWatching(lastEventID_ ? lastEventID_ : FileEventStream::currentEventId());
        if (filterChanged) removeOutOfScope();
    });
}

std::set<std::string> LibraryService::keptPathsOrNone() {
    try {
        return index_->keptPaths();
    } catch (const std::exception&) {
        return {};
    }
}

void LibraryService::removeOutOfScope() {
    const ImportFilter filter = configuration_.filter;
    const auto rows = logged([&] { return index_->documentSources(); });
    if (!rows) return;
    const std::set<std::string> kept = keptPathsOrNone();
    // Taken once, so that all rows are measured against the same moment.
    const Date now = Date::now();
    const std::optional<double> limit = span(filter.maximumAge);
    std::vector<std::string> removals;
    for (const auto& row : *rows) {
        if (!row.source) continue;
        // With a limit of 30 days, 2,592,000 seconds, a document modified 31 days ago is out of
        // scope and one exactly at the limit still stays. Without a limit only the source decides.
        // Rows without a source were passed over above.
        const bool outOfScope = filter.excludedSources.contains(*row.source) ||
                                (limit && row.modifiedAt < now.secondsSince1970 - *limit);
        if (outOfScope && !kept.contains(row.path)) removals.push_back(row.path);
    }
    applyOnService({}, removals);
}

void LibraryService::updateAppleNotes() {
    const bool excluded = configuration_.filter.excludedSources.contains(DocumentSource::appleNotes);
    const std::string mirror = AppleNotesMirror::directory(home_);
    if (excluded && appleNotes_) {
        // Moved out first, so appleNotes_ is already empty while the old sync is being stopped.
        std::unique_ptr<AppleNotesSync> old = std::move(appleNotes_);
        old->stop();
    } else if (excluded) {
        std::error_code ignored;
        // Reached when Apple Notes are excluded and no sync exists, for instance at start: a
        // mirror left from an earlier run is removed. Clearing the flag below lets the next
        // switching on report a missing database again.
        std::filesystem::remove_all(mirror, ignored);
        reportedNotesUnavailable_ = false;
    } else if (!appleNotes_) {
        const auto container = availableNotesContainer(notesContainer_);
        if (!container) {
            // Nothing to mirror: no watch, no folder; the views learn why from one report.
            if (!reportedNotesUnavailable_)
                events_.yield(
                    LibraryEvent::appleNotesSynced({0, 0, 0, AppleNotesReport::Failure::unavailable}));
            reportedNotesUnavailable_ = true;
            return;
        }
        appleNotes_ =
            std::make_unique<AppleNotesSync>(mirror, *container, [this](const AppleNotesReport& report) {
                events_.yield(LibraryEvent::appleNotesSynced(report));
            });
        // The first pass runs on the sync's own thread; its report arrives as an event.
        appleNotes_->startInBackground();
    }
}

void LibraryService::syncAppleNotesNow() {
    onService([&] {
        if (appleNotes_) appleNotes_->requestSync();
    });
}

// The running batch gives way first (see `interrupted`), so shutting down never waits for one.
void LibraryService::shutdown() {
    // Raised on the calling thread, ahead of the executor step, so it already shows while that
    // step is still queued.
    closing_ = true;
    // Lives to the end of the function, so running loops keep giving way during the joins as well.
    const Interruption interruption(*this);
    std::vector<std::unique_ptr<BackgroundTask>> tasks;
    try {
        // Not through `onService`: an index that could not be opened has nothing to save, and
        // what the service started must still end.
        const auto stop = [&] {
            isShutDown_ = true;
            if (appleNotes_) appleNotes_->shutdown();
            stopWatching();
            aiTagger_->stop();
            // The index is missing when its opening failed; the steps around this one are needed
            // all the same.
            if (index_) saveLastEventID();
            return takeTasks();
        };
        // On the executor itself the step runs inline, because waiting there for a submitted step
        // would wait forever.
        tasks = executor_.isCurrent() ? stop() : executor_.submit(stop).get();
    } catch (const std::future_error&) {
        return; // the executor already stopped: everything was joined then
    }
    // The loop's last step may still wait for the executor, so it is joined outside it; every
    // wait, sleep and request of the loop ends at the cancellation, so this is short.
    aiTagger_->join();
    if (embeddingLoop_) embeddingLoop_->stop();
    // Joined here and not inside the step: a task may be waiting in onService for the executor,
    // which could not serve it while blocked in a join.
    for (auto& task : tasks)
        task->join();
}

// --- tasks ----------------------------------------------------------------------------------

LibraryService::Interruption::Interruption(LibraryService& service) : service_(service) {
    // A count, not a flag, so that interruptions may overlap: with two alive, the end of one
    // leaves 1 and interrupted() stays true.
    service_.interruptions_.fetch_add(1, std::memory_order_acq_rel);
    service_.cancelRunningScan();
}

LibraryService::Interruption::~Interruption() {
    service_.interruptions_.fetch_sub(1, std::memory_order_acq_rel);
}

void LibraryService::startTask(std::string name, std::function<void(const CancellationToken&)> body) {
    // Clears out finished tasks on each start, so the list does not grow with every pass; running
    // ones stay to be joined later.
    std::erase_if(tasks_, [](const auto& task) { return task->isFinished(); });
    tasks_.push_back(std::make_unique<BackgroundTask>(std::move(name), std::move(body)));
}

// Keeps a replaced task that may still be winding down, so that takeTasks can hand it to whoever
// joins the rest. Null is allowed and does nothing.
void LibraryService::retire(std::unique_ptr<BackgroundTask> task) {
    if (!task) return;
    std::erase_if(tasks_, [](const auto& t) { return t->isFinished(); });
    tasks_.push_back(std::move(task));
}

// Empties the three slots and tasks_, handing ownership to the caller, who has to join what it
// gets.
std::vector<std::unique_ptr<BackgroundTask>> LibraryService::takeTasks() {
    std::vector<std::unique_ptr<BackgroundTask>> taken;
    for (auto* slot : {&scanTask_, &watcherTask_, &fallbackScans_})
        if (*slot) taken.push_back(std::move(*slot));
    // Must follow scanTask_, which was just emptied; otherwise the embedding loop would go on
    // seeing a scan.
    scanActive_ = false;
    for (auto& task : tasks_)
        taken.push_back(std::move(task));
    tasks_.clear();
    // All are cancelled before the caller joins the first, so they wind down at the same time and
    // not one after another.
    for (const auto& task : taken)
        task->cancel();
    return taken;
}

void LibraryService::backfillMetadata(const CancellationToken& token) {
    std::int64_t processed = 0;
    while (!token.isCancelled()) {
        const auto count =
            onService([&] { return logged([&] { return index_->backfillMetadataBatch(300); }); });
        // An empty result is a logged failure and 0 means nothing is left; both end the loop. If
        // the batches return 300, 300 and 50, the fourth returns 0 and processed stands at 650.
        if (!count || *count == 0) break;
        processed += *count;
    }
    if (processed == 0) return;
    onService([&] {
        logger_.info("已为 %ld 篇文档补建链接与标签", static_cast<long>(processed));
        // Two empty sets announce a change without naming documents.
        announce({}, {});
    });
}

void LibraryService::flagSecrets(const CancellationToken& token) {
    std::int64_t after = 0;
    while (!token.isCancelled() && !interrupted()) {
        const auto last =
            onService([&] { return logged([&] { return index_->flagSecretsBatch(after, 100); }); });
        // Two layers of optional: the outer is empty when the step failed, the inner when no batch
        // is left. Otherwise the inner value is where the next batch goes on.
        if (!last || !*last) break;
        after = **last;
    }
}

// The closing optimize, vacuum and log truncation run as separate steps, so that a save waits
// behind at most one of them rather than all in a row.
void LibraryService::dedupeFullText(const CancellationToken& token) {
    std::int64_t merged = 0;
    bool finishing = false;
    while (!token.isCancelled()) {
        const auto count =
            onService([&] { return logged([&] { return index_->dedupeFullTextBatch(300); }); });
        if (!count) break;
        if (*count == 0) {
            finishing = true;
            break;
        }
        merged += *count;
    }
    // Set only when a batch returned 0, so the closing steps are left out after a failure or a
    // cancellation.
    if (finishing)
        for (const auto& step : onService([&] { return index_->dedupeFinishingSteps(); }))
            if (token.isCancelled() || !onService([&] { return logged(step); })) break;
    if (merged > 0) logger_.info("已去掉 %ld 份副本里重复存的正文", static_cast<long>(merged));
}

void LibraryService::compactFullTextIfWanted() {
    if (compactingFullText_) return;
    // A stored request is taken up again without measuring. Otherwise the index is measured and
    // the request stored before any work begins, so a compaction cut short is resumed. A failure
    // of either call counts as not wanted.
    const bool wanted = metaValue(*index_, LibraryIndex::fullTextCompactionKey).has_value() ||
                        logged([&] {
                            if (!index_->fullTextNeedsCompacting()) return false;
                            index_->setMeta(LibraryIndex::fullTextCompactionKey, "1");
                            return true;
                        }).value_or(false);
    if (!wanted) return;
    // Set here on the executor, before the thread exists, so a second call cannot start another
    // compaction beside it.
    compactingFullText_ = true;
    startTask("full-text compaction", [this](const CancellationToken& token) { compactFullText(token); });
}

// A scan's batches would wait behind the steps, so the steps wait for the scan: its end asks
// again.
void LibraryService::compactFullText(const CancellationToken& token) {
    std::int64_t steps = 0;
    bool finished = false;
    while (!token.isCancelled() && !interrupted() && !scanActive_) {
        const auto merged = onService([&] { return logged([&] { return index_->compactFullTextStep(); }); });
        if (!merged) break; // the flag stays: the next start tries again
        if (!*merged) {
            finished = true;
            break;
        }
        ++steps;
    }
    onService([&] {
        // Cleared however the loop ended, so that the next request can start the task again. The
        // stored key goes only when nothing was left to merge.
        compactingFullText_ = false;
        if (!finished) return;
        logged([&] { index_->setMeta(LibraryIndex::fullTextCompactionKey, std::nullopt); });
        if (steps > 0) logger_.info("全文索引已合为一段（%ld 步）", static_cast<long>(steps));
    });
}

void LibraryService::startEmbeddingLoop() {
    if (embeddingLoop_) embeddingLoop_->start();
}

void LibraryService::requestBackgroundWork() {
    aiTagger_->poke();
    embeddingWakeRequested_ = true;
    // The loop exists only when the options ask for background embedding.
    if (embeddingLoop_) embeddingLoop_->wake();
}

// --- announcing -------------------------------------------------------------------------------

void LibraryService::announce(const std::set<std::int64_t>& changed,
                              const std::set<std::int64_t>& contentChanged) {
    events_.yield(LibraryEvent::documentsChanged(changed, contentChanged));
}

void LibraryService::notifyStateChanged(const std::set<std::int64_t>& ids) {
    onService([&] { announce(ids, {}); });
}

std::unique_ptr<DocumentClassifier> LibraryService::makeClassifier() const {
    return std::make_unique<DocumentClassifier>(matcher_, home_);
}

void LibraryService::saveLastEventID() {
    if (!lastEventID_) return;
    // The error is dropped because shutdown calls this before takeTasks: a throw would leave the
    // tasks uncancelled and unjoined. The id stored earlier then remains for the next start.
    try {
        index_->setMeta("fsevents.lastEventId", std::to_string(*lastEventID_));
    } catch (const std::exception&) {
    }
}

} // namespace quillet
