// The library's single entry point for the application. The service owns the one writing
// connection to the index, the compiled scan rules, the file watcher, the background work
// (scans, the watcher's batch loop, maintenance passes) and the event stream through which
// every change is announced.
//
// Its state is touched only on its own serial executor (but for the reading connection, which
// callers read on their own threads while an older index is being brought to the current
// format; see the constructor). Public operations are synchronous and thread-safe: each runs its
// short steps on the executor and returns when done (never call one from the executor itself).
// Long loops run on threads of their own and post one short step at a time to the executor, so
// a scan or a folder rescan never keeps other calls waiting for longer than one batch; each loop
// checks its cancellation token between steps. Every document write goes through `apply`, which
// writes one transaction, holds large new project folders, announces `documentsChanged` and
// wakes the background loops.
#pragma once

#include "DocumentImport/ImportedDocument.hpp"
#include "DocumentImport/WebClip.hpp"
#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/Models/AIProgress.hpp"
#include "LibraryCore/Models/AISettings.hpp"
#include "LibraryCore/Models/DocumentRecord.hpp"
#include "LibraryCore/Models/DuplicateGroup.hpp"
#include "LibraryCore/Models/LibraryConfiguration.hpp"
#include "LibraryCore/Models/LibraryState.hpp"
#include "LibraryCore/Models/ScanMode.hpp"
#include "LibraryCore/Models/ScanProgress.hpp"
#include "LibraryCore/Models/ScanReport.hpp"
#include "LibraryCore/Queries/LibraryQueries.hpp"
#include "LibraryCore/Recordings/CloudRecordingModel.hpp"
#include "LibraryCore/Scanning/DocumentClassifier.hpp"
#include "LibraryCore/Scanning/FileStat.hpp"
#include "LibraryCore/Scanning/ScanRuleMatcher.hpp"
#include "LibraryCore/Service/AITagger.hpp"
#include "LibraryCore/Service/AppleNotesSync.hpp"
#include "LibraryCore/Service/BackgroundTask.hpp"
#include "LibraryCore/Service/EmbeddingLoop.hpp"
#include "LibraryCore/Service/ImportOrigin.hpp"
#include "LibraryCore/Service/LibraryEventStream.hpp"
#include "LibraryCore/Store/Database.hpp"
#include "MarkdownText/TextFormat.hpp"
#include "Platform/FileEventStream.hpp"
#include "Platform/Log.hpp"
#include "Platform/PreScanProvider.hpp"
#include "Platform/SerialExecutor.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace quillet {

// Whether the service keeps vectors for search by meaning up to date in the background.
enum class BackgroundEmbedding { running, off };

struct LibraryServiceOptions {
    // The pre-scan of full scans; none means the provider that finds nothing.
    std::shared_ptr<PreScanProvider> preScan;
    // A cap on the watcher's folder watches below the system's limit.
    std::optional<std::size_t> watchLimit;
    // How often a changes-only scan runs while the folders cannot be watched.
    std::chrono::milliseconds fallbackScanInterval{std::chrono::minutes(1)};
    // Off for callers that only index (benchmarks, tests of the scanner).
    BackgroundEmbedding embedding = BackgroundEmbedding::running;
    // Runs after a document was loaded for a link edit (mention linking) and before it is
    // written back, with its path: where tests change the file in between.
    std::function<void(const std::string& path)> beforeLinkWrite;
    // What the AI organizer asks about network and power, and its time; none: the machine's.
    std::shared_ptr<RuntimeConditions> aiConditions;
    std::shared_ptr<AITagger::Clock> aiClock;
};

class LibraryService {
public:
    struct TrashResult {
        std::int64_t moved = 0;   // moved to the Trash and removed from the index
        std::int64_t skipped = 0; // left in place
        bool operator==(const TrashResult&) const = default;
    };
    // Moves one file to the Trash; throws (any std::exception) when it could not.
    using TrashFunction = std::function<void(const std::string& path)>;

    using Options = LibraryServiceOptions;

    static constexpr std::size_t batchSize = 256;
    // Documents whose new source one executor step writes when the source rules changed.
    static constexpr std::size_t reclassifySlice = 256;
    static constexpr std::chrono::seconds preScanTimeout{30};
    static constexpr double progressInterval = 0.15; // seconds
    static constexpr const char* sourceRuleVersion = "5";
    static constexpr double watchLatency = 0.3; // seconds
    static constexpr std::int64_t heldProjectThreshold = 100;

    // Creates the database folder, opens (and migrates) the index and a reading connection,
    // compiles the rules and creates the event stream. Throws when any of that fails.
    // An index of an earlier format that the reading connection still reads is brought to the
    // current one on the executor instead, as its first step (seconds for a large library):
    // meanwhile `queries` reads the file as it was stored, every other call waits for the
    // step, and when it fails, they throw its error (`start` first), the file left as it was.
    LibraryService(const std::string& databasePath, const LibraryConfiguration& configuration,
                   std::string home, std::string notesContainer, Options options = {});
    // Shuts down (when not done yet) and joins every thread the service started.
    ~LibraryService();
    LibraryService(const LibraryService&) = delete;
    LibraryService& operator=(const LibraryService&) = delete;

    LibraryEventStream& events() { return events_; }
    // Runs `read(LibraryQueries&)` on the service's reading connection, which belongs to the
    // service's executor, and returns its result.
    // A common phrase the read searched alone, and searched before, is kept afterwards by the
    // writer (see KeptPhrases), in a step of its own after the read's.
    // While an older index is being brought to the current format, the read runs on the calling
    // thread instead, one at a time in the order asked, and reads the file as it was stored. A
    // read never calls the service: it would wait for the opening, which waits for the read.
    template <class F> auto queries(F&& read) {
        if (const ReadTurn turn = readTurnWhileOpening()) return read(*queries_);
        return onService([&] {
            struct AfterRead {
                LibraryService& service;
                ~AfterRead() { service.noteCommonPhrases(); }
            } afterRead{*this};
            return read(*queries_);
        });
    }

    // --- life -------------------------------------------------------------------------------
    LibraryState start();
    // While an older index is being brought to the current format, the state `start` will
    // report, read from the file as it was stored; none once the index is open, or when the
    // file cannot be read as it is.
    std::optional<LibraryState> stateWhileOpening();
    void skipInitialScan();
    LibraryConfiguration currentConfiguration();
    // The configuration with the Apple Notes mirror folder as its last root (created owner-only)
    // while Apple Notes are imported and the Notes container holds its database.
    static LibraryConfiguration effective(const LibraryConfiguration& configuration, const std::string& home,
                                          const std::string& notesContainer);
    // The Notes container when one is configured and holds "NoteStore.sqlite"; else nothing.
    static std::optional<std::string> availableNotesContainer(const std::string& notesContainer);
    void update(const LibraryConfiguration& configuration);
    void syncAppleNotesNow();
    // Cancels the background work, stops watching and saves the event id; returns when every
    // thread the service started has ended.
    void shutdown();

    // --- scans ------------------------------------------------------------------------------
    bool isScanning();
    void scan(ScanMode mode);
    void cancelScan();

    // --- the write path ------------------------------------------------------------------------
    std::optional<IndexDelta> apply(const std::vector<DocumentUpsert>& upserts,
                                    const std::vector<std::string>& removals);
    // Indexes a file the user brought in by hand, where it lies (an import of Markdown, a file
    // dropped on a tag or folder), and keeps it in the same step: one whose source the import
    // filter leaves out is kept from the moment it is in the library, so neither the watcher's
    // next look at it nor the next scan takes it out again.
    std::optional<DocumentRecord> indexFile(const std::string& path);
    // `indexFile` for a file the user opens, also marked opened in the same step.
    std::optional<DocumentRecord> openFile(const std::string& path);

    // --- document state -------------------------------------------------------------------------
    void markOpened(std::int64_t id);
    void markRead(const std::vector<std::int64_t>& ids);
    void markAllRead();
    void markUnread(std::int64_t id);
    void setStarred(std::int64_t id, bool starred);
    void setIgnored(const std::vector<std::int64_t>& ids, bool ignored);
    std::int64_t ignoreDuplicateCopies();
    std::int64_t acceptHeldProjects(const std::vector<std::string>& roots);
    void holdProjects(const std::vector<std::string>& roots);
    void include(const std::string& path);
    TrashResult trashDuplicateCopies();
    TrashResult trashDuplicateCopies(const TrashFunction& trash);
    TrashResult moveToTrash(const std::vector<std::string>& paths);
    TrashResult moveToTrash(const std::vector<std::string>& paths, const TrashFunction& trash);
    // Empties the index. Throws the index's error; then nothing else changed.
    void reset();

    // Announces changed documents (`documentsChanged` with no content change).
    void notifyStateChanged(const std::set<std::int64_t>& ids);

    // --- notes ------------------------------------------------------------------------------
    class Closed : public std::exception {
    public:
        const char* what() const noexcept override { return "文库已关闭"; }
    };
    // The operations on document files throw to their caller (DocumentWriter::WriteError, the
    // file system's errors, query errors); their own index bookkeeping is logged and dropped.
    // Each file they write is indexed at once, marked read again and announced.

    // A new Markdown note in `folder` (created with its parents when missing), named after the
    // title made safe and numbered " 2", " 3", ... on a collision; its text is `content`, or
    // "# <title>" and an empty line when none is given. A file that yields no index row throws
    // `notFound` and stays on disk. Asked for once the library has begun to shut down, it
    // writes nothing and throws `Closed`: no one would open the note any more.
    DocumentRecord createNote(const std::string& title, const std::string& folder,
                              const std::optional<std::string>& content = std::nullopt);
    // Writes an edited document in the format it was read with, only while the file still
    // has `expectedHash` (when given); `conflict` otherwise, the file untouched and nothing
    // announced. Returns the hash of the bytes written.
    std::string saveDocument(const std::string& path, const std::string& text, const TextFormat& format,
                             const std::optional<std::string>& expectedHash);

    // --- tags and folders -------------------------------------------------------------------------
    // None of these throws: a failed index write is logged and rolled back. Each announces
    // `documentsChanged` afterwards, also after a failure: with the documents it touched (for
    // renaming, merging and deleting a tag, those the index reported; none after a failure),
    // or with no ids when only tag or folder records changed.

    // The document's manual tags become `names`; tags from the file stay. Locks its tags.
    void setTags(const std::vector<std::string>& names, std::int64_t documentID);
    // Adds (or confirms and makes manual) the tag on each document and locks their tags. False
    // when the write failed (callers that must report it, such as the desktop actions, ask).
    bool addTag(const std::string& name, const std::vector<std::int64_t>& documents);
    void removeTag(std::int64_t tagID, const std::vector<std::int64_t>& documents);
    // Every pending tag, narrowed to the document and to the tag when given.
    void confirmPendingTags(std::optional<std::int64_t> documentID, std::optional<std::int64_t> tagID);
    void rejectPendingTag(std::int64_t tagID, std::int64_t documentID);
    // Onto the name of another tag (ignoring ASCII case) merges into that tag.
    void renameTag(std::int64_t tagID, const std::string& name);
    void mergeTag(std::int64_t tagID, std::int64_t into);
    void setTagAppearance(std::int64_t tagID, TagColor color, const std::optional<std::string>& emoji);
    void setTagPinned(std::int64_t tagID, bool pinned);
    void deleteTag(std::int64_t tagID);

    // The new collection's id; none when it or any of its first members could not be written,
    // and then no collection was created.
    std::optional<std::int64_t> createCollection(const std::string& name,
                                                 const std::optional<std::string>& emoji,
                                                 const std::optional<SmartQuery>& query,
                                                 const std::vector<std::int64_t>& documents);
    void updateCollection(std::int64_t id, const std::string& name, const std::optional<std::string>& emoji,
                          const std::optional<SmartQuery>& query);
    void deleteCollection(std::int64_t id);
    void addDocuments(const std::vector<std::int64_t>& ids, std::int64_t toCollection);
    void removeDocuments(const std::vector<std::int64_t>& ids, std::int64_t fromCollection);

    // --- AI set-up --------------------------------------------------------------------------
    // Hands the organizer its settings and key, then publishes the AI-excluded folder patterns
    // under SharedSettingsKey::excludedPatterns for the command-line tool and the MCP server
    // (a failed write is logged; the previous patterns stay). Announces nothing.
    void configureAI(const AISettings& settings, const std::optional<std::string>& apiKey);
    // The user's pause of the organizer; wakes it either way.
    void setAIPaused(bool paused);
    AIProgress aiProgress();
    // Removes every AI tag, kind, summary and state, announces the documents that had AI tags
    // (none after a failure) and wakes the organizer.
    void clearAIResults();
    // The model ids an OpenAI-compatible service offers, sorted; one request, nothing kept.
    // Throws ChatClient::ChatError: the address refusal (before any request) for an address
    // that is neither "https" nor plain "http" to this machine, else the service's answer.
    static std::vector<std::string> availableModels(const std::string& baseURL, const std::string& apiKey);
    // The chat model of the recordings' polish and summary, over the organizer's service and
    // model with `apiKey` (already trimmed): every request's tokens count against the month's
    // budget and show in the organizer's progress. None when the service address is no URL;
    // throws RecordingAIError::budgetReached once this month's tokens reach the settings'
    // limit (a model built below it serves its job to the end). A model must not outlive the
    // service.
    std::optional<CloudRecordingModel> cloudRecordingModel(const AISettings& settings,
                                                           const std::string& apiKey);

    // --- renaming and mentions ---------------------------------------------------------------
    // Both edit other documents' text on the user's behalf: each is loaded, changed only in
    // the links concerned, and written back only while it still has the bytes that were
    // loaded; file work runs on the caller's thread, index steps on the service.

    struct RenameResult {
        DocumentRecord document;           // as the index holds it afterwards: same id, new path
        std::int64_t updatedDocuments = 0; // other documents whose links were rewritten
        std::vector<std::string> skipped;  // documents that could not be updated, in order
        bool operator==(const RenameResult&) const = default;
    };
    // Renames the document's file in its folder to the name made safe, keeping its extension,
    // then points the links of the documents linking to it at the new name. Throws `notFound`
    // (no such document), `alreadyExists` (another file has the name; a change of letter case
    // only when the name is this very file's) and the file system's error of the move, in
    // all of which nothing changed. A document that cannot be updated is skipped.
    RenameResult renameDocument(std::int64_t id, const std::string& newName);
    // Turns the plain mentions of document `of` (by its title and its file name) in document
    // `in` into wiki links that reach it, and returns how many it made; 0 writes nothing.
    // Throws `notFound` (either document, or `in` unreadable), `conflict` (`in` changed on disk
    // meanwhile), `encodingFailed` and the file system's errors; the file is then untouched.
    std::int64_t linkMentions(std::int64_t of, std::int64_t in);

    // Moves an imported note to the Trash, and its assets folder with it when the note carries
    // an import origin. Throws what `trash` throws for the note itself.
    static void trashWithAssets(const std::string& path, const TrashFunction& trash);

    // --- imported notes ---------------------------------------------------------------------------
    // The earlier import of the source file among "<stem>.md", "<stem> N.md" in the folder,
    // shortest name first; nothing when there is none or the folder cannot be listed.
    static std::optional<PreviousImport> previousImport(const std::string& source, const std::string& folder);
    // The first note of the folder (by name) imported from exactly this link.
    static std::optional<PreviousImport>
    previousImport(const std::string& link, const std::string& contentHash, const std::string& folder);
    // "<name>.md", "<name> 2.md", ... whose note and assets folder are both free. Throws
    // DocumentWriter::WriteError::alreadyExists when all 9999 are taken.
    static std::string availableNoteURL(const std::string& name, const std::string& folder);
    // Writes the document as a note (replacing the given earlier import only while it is
    // unchanged since), indexes it, marks it read and returns its record. Throws the source's
    // read error, DocumentWriter::WriteError (conflict, notFound, alreadyExists,
    // encodingFailed), ImportError::unreadable for an unsafe asset name, or the platform's error.
    DocumentRecord importDocument(const ImportedDocument& document, const std::string& source,
                                  const std::string& folder, const std::optional<std::string>& replacing);
    DocumentRecord importClip(const WebClip& clip, const std::string& folder,
                              const std::optional<std::string>& replacing);

private:
    struct ScanRun;
    struct BatchQueue;

    // A read's turn at the reading connection while the index is being opened, held until it
    // goes; reads take their turns in the order they asked. None once the index is open.
    class ReadTurn {
    public:
        ReadTurn() = default;
        ReadTurn(LibraryService& service, std::unique_lock<std::mutex> lock);
        ~ReadTurn();
        ReadTurn(const ReadTurn&) = delete;
        ReadTurn& operator=(const ReadTurn&) = delete;
        explicit operator bool() const { return lock_.owns_lock(); }

    private:
        LibraryService* service_ = nullptr;
        std::unique_lock<std::mutex> lock_;
    };
    ReadTurn readTurnWhileOpening();

    // While it lives, running work gives way: every long write and loop stops between two
    // documents (`interrupted`), and the running scan is cancelled.
    class Interruption {
    public:
        explicit Interruption(LibraryService& service);
        ~Interruption();
        Interruption(const Interruption&) = delete;
        Interruption& operator=(const Interruption&) = delete;

    private:
        LibraryService& service_;
    };

    // Runs `step` on the executor and returns its result (inline when already there). The
    // index is open by then: a step queued before the opening ends waits for it, and throws the
    // opening's error when it failed.
    template <class F> auto onService(F&& step) -> std::invoke_result_t<F&>;
    // The same for a write the user waits for (a new note, a save): it runs before the work
    // queued on the executor, and a scan's batch being written gives way to it.
    template <class F> auto onServiceFirst(F&& step) -> std::invoke_result_t<F&>;
    // Runs an operation, logs its failure as "操作失败：%s" and gives none then.
    template <class F> auto logged(F&& operation);
    // The paths the user chose to keep; none when they cannot be read.
    std::set<std::string> keptPathsOrNone();

    // life (executor)
    // Opens the index when that was left to the executor; a failure is kept and thrown to
    // every step after it. Ends the reads of the file as stored either way.
    void openIndex();
    void requireIndex();
    void startTasks();
    void removeOutOfScope();
    void updateAppleNotes();
    void startTask(std::string name, std::function<void(const CancellationToken&)> body);
    void retire(std::unique_ptr<BackgroundTask> task);
    std::vector<std::unique_ptr<BackgroundTask>> takeTasks();
    void backfillMetadata(const CancellationToken& token);
    void dedupeFullText(const CancellationToken& token);
    // Asks for the full-text index's compaction where it is worth it (or was asked for and not
    // finished), and starts it unless it runs; after a scan and at start.
    void compactFullTextIfWanted();
    // A step per executor call, giving way to a scan: the flag stays until nothing is left to merge.
    void compactFullText(const CancellationToken& token);
    void startEmbeddingLoop();
    void requestBackgroundWork();

    // scans
    void startScan(ScanMode mode);
    // Cancels the running scan from any thread, without waiting for the executor.
    void cancelRunningScan();
    // `cancel` is the scan's own cancellation (cancelScan); `task` ends the whole task
    // (shutdown, reset), deferred rescans included.
    void performScan(ScanMode mode, std::uint64_t generation, const CancellationToken& cancel,
                     const CancellationToken& task);
    void setUpScan(ScanRun& run);
    void preScanPhase(ScanRun& run);
    void crawlPhase(ScanRun& run);
    void cleaningPhase(ScanRun& run);
    void finishScan(ScanRun& run);
    struct Candidate;
    static void readContents(std::vector<Candidate>& candidates, const CancellationToken& cancel);
    // The candidate rule, off the executor: what is left of a batch, classified and read.
    std::vector<Candidate> prepareCandidates(ScanRun& run, const std::vector<FileStat>& records);
    // One write of prepared candidates, on the executor.
    void writeCandidates(ScanRun& run, std::vector<Candidate>& candidates);
    // Prepares batch k+1 while the executor writes batch k.
    void writePipelined(ScanRun& run, const std::vector<FileStat>& records, std::function<void()> afterWrite);
    void finishWrites(ScanRun& run);
    // Whether a progress report may be dropped when the last one went out too recently.
    enum class Pace : bool { always, throttled };
    void yieldProgress(ScanRun& run, ScanProgress::Phase phase, std::int64_t discovered,
                       std::optional<std::string> directory, Pace pace);
    // The import filter as last set, readable from any thread.
    ImportFilter currentFilter() const;
    void processDeferredRescans(const CancellationToken& token);
    // The folders to rescan in the order that keeps moved documents: those inside another one
    // dropped (its rescan covers them), those that exist before those that vanished.
    static std::vector<std::string> rescanOrder(const std::set<std::string>& folders);
    void reclassifySources(const CancellationToken& token);
    // Tests the bodies an older index stored untested for secrets, a batch per executor step.
    void flagSecrets(const CancellationToken& token);

    // imported notes (executor)
    DocumentRecord writeImport(const ImportedDocument& document, const std::string& name,
                               const std::string& source, const std::string& sourceHash,
                               const std::string& folder, const std::optional<std::string>& replacing);

    // the write path (executor, except `rescan`, which runs on a task's thread)
    enum class Opening { indexed, opened };
    std::optional<DocumentRecord> indexFileOnService(const std::string& path, Opening opening);
    // The path with its links and dots resolved; the path as given when it cannot be resolved.
    static std::string canonicalOrGiven(const std::string& path);
    DocumentUpsert makeUpsert(const FileStat& file, DocumentClassifier& classifier);
    bool isBaseline(const FileStat& file, const DocumentClassification& classification) const;
    // `cancel`: the running scan's own cancellation, for the scan's batches; `givesWay`: a
    // stop that rolls the write back without cancelling anything (it is written again).
    std::optional<IndexDelta> applyOnService(const std::vector<DocumentUpsert>& upserts,
                                             const std::vector<std::string>& removals,
                                             const CancellationToken* cancel = nullptr,
                                             const std::function<bool()>& givesWay = {});
    // Whether a stored document's file is gone: nothing is at its path, while the root that
    // holds it is there. A root missing as a whole keeps its documents until it returns, and
    // so does a disk unmounted from below a root (see `isOnAwayDisk`).
    bool isGone(const std::string& path) const;
    // Whether the path lies below a recorded mount point whose disk is away: only the empty
    // folder it was mounted on is left.
    bool isOnAwayDisk(const std::string& path) const;
    // Records the mount points under the roots as they are now, keeping those recorded before
    // whose disk is away, and stores them under "scan.mountPoints".
    void recordMountPoints(const std::vector<std::string>& roots);
    // The stored paths below the folder; none when they cannot be read.
    std::vector<std::string> storedPathsBelow(const std::string& folder);
    // Removes the stored documents below the folders whose files are gone, after moving those
    // the watcher's folder moves lead to (`whereMoved`) to their new paths. While folders are
    // moving, what is still gone may have moved on by a rename whose event has not arrived
    // yet: when it may wait, its folder waits in `movedOnFolders_` instead.
    enum class Removal : bool { now, mayWait };
    void removeGoneBelow(const std::set<std::string>& folders, Removal removal);
    // Where the file of a stored path is now, following the folder moves heard since the last
    // removal: the path they lead to when the file there is the stored one, or cannot be looked
    // at (its folder cannot be read).
    std::optional<std::string> whereMoved(const std::string& path, const std::string& fileKey) const;
    // Asked between documents by every long write and loop: shutdown or reset is waiting.
    bool interrupted() const { return interruptions_.load(std::memory_order_acquire) > 0; }
    void sync(const std::vector<std::string>& files, DocumentClassifier& classifier);
    void rescan(const std::string& directory, DocumentClassifier& classifier, const CancellationToken& token);
    void holdNewProjects(const std::set<std::string>& among);
    std::unique_ptr<DocumentClassifier> makeClassifier() const;

    // watching
    void startWatching(std::optional<std::uint64_t> since);
    void stopWatching();
    void handle(const std::vector<FileEventStream::Event>& events, const CancellationToken& token);
    void startFallbackScans();
    // Whether a folder whose attributes changed is to be crawled again: it can be read now.
    bool opensAgain(const std::string& folder) const;

    // Removes the stored documents below the vanished folders whose files are gone, once the
    // watcher has nothing more to hand over: until then a folder's documents may still turn
    // up under a new name that a later batch crawls. While a scan runs they wait for its end.
    void removeVanishedWhenQuiet();
    // Waits (off the executor) until the watcher has handled every change heard so far, so
    // that a rename made a moment ago moves its document before a scan's cleaning would take
    // the old path for gone.
    void catchUpWithWatcher(const CancellationToken& cancel);
    void saveLastEventID();

    // notes (executor)
    // Brings one file into the index through `apply`; its row id, or none when the path is no
    // regular file, the write failed or no row holds the path.
    std::optional<std::int64_t> reindex(const std::string& path);
    // renaming: brings many written files into the index in one write, as `reindex` does one.
    void reindexAll(const std::vector<std::string>& paths);
    // Whether a file the service wrote for the user is marked read again once indexed: the
    // user's own writes never make a document look unread or changed.
    enum class ReadState { markRead, keep };
    // Brings a file the service has just written into the index, marks it read as told and
    // announces it; its row id, or none when it could not be indexed (see `reindex`).
    std::optional<std::int64_t> indexWritten(const std::string& path, ReadState state);
    // `indexWritten`, marking it read, then its record; throws `notFound` when there is none.
    DocumentRecord indexWrittenRecord(const std::string& path);

    // Takes the common phrases the last read found (see `queries`): each phrase seen the second
    // time, or kept and not yet marked used in this run, is kept by a step queued after the read.
    // Never throws.
    void noteCommonPhrases() noexcept;
    static constexpr std::size_t commonPhrasesRemembered = 256;

    // state
    TrashResult trashDuplicatesOnService(const TrashFunction& trash);
    TrashResult moveToTrashOnService(const std::vector<std::string>& paths, const TrashFunction& trash);
    void announce(const std::set<std::int64_t>& changed, const std::set<std::int64_t>& contentChanged);

    // Everything below is touched only on `executor_`.
    Logger logger_{"library"};
    Options options_;
    std::string home_;
    std::string notesContainer_;
    std::string databasePath_;
    // None until the executor's first step has opened an index of an older format.
    std::unique_ptr<LibraryIndex> index_;
    std::exception_ptr openingFailure_;
    std::unique_ptr<LibraryQueries> queries_;
    // Set while `queries_` is read on callers' threads, before the index has been opened;
    // guarded by the mutex, which a read holds while it runs, and reads take turns in the order
    // of their tickets.
    std::mutex openingMutex_;
    std::condition_variable readTurns_;
    bool readsWhileOpening_ = false;
    std::uint64_t readTickets_ = 0;
    std::uint64_t readsServed_ = 0;
    // Common phrases searched once in this run, and those kept or marked used in it.
    std::set<std::string> commonPhrasesSeen_;
    std::set<std::string> commonPhrasesKept_;
    // The index's count of times it let its kept phrases go, when `commonPhrasesKept_` was right.
    std::uint64_t keptPhrasesLetGo_ = 0;
    LibraryConfiguration configuration_;
    std::shared_ptr<const ScanRuleMatcher> matcher_;
    std::set<std::string> scannedRoots_;
    // The mount points under the roots that completed scans saw, kept while their disk is
    // away; read by `isGone`, which a rescan's thread asks too.
    mutable std::mutex mountPointsMutex_;
    std::set<std::string> mountPoints_;
    bool skippedInitialScan_ = false;
    std::unique_ptr<BackgroundTask> scanTask_;
    // Mirrors whether `scanTask_` is set, for the embedding loop's thread.
    std::atomic<bool> scanActive_{false};
    // Set by `shutdown` on the executor: a scan asked for afterwards (by a watcher batch or a
    // follow-up queued before it) is not started, since nothing would stop it again.
    bool isShutDown_ = false;
    std::uint64_t scanGeneration_ = 0;
    std::unique_ptr<FileEventStream> watcher_;
    std::unique_ptr<BackgroundTask> watcherTask_;
    std::shared_ptr<BatchQueue> watcherQueue_; // the watcher task's queue, woken when it stops
    std::unique_ptr<BackgroundTask> fallbackScans_;
    std::optional<std::uint64_t> lastEventID_;
    std::set<std::string> deferredRescans_;
    // Folders that moved away or vanished while a scan ran: their documents are looked for at
    // the new place (the parked rescans, the scan's own crawl) before what is left goes.
    std::set<std::string> deferredRemovals_;
    // Folders the watcher heard vanish, waiting for the batches after them to be handled.
    std::set<std::string> removedFolders_;
    // Folder moves (old path, new path) the watcher paired since vanished folders were last
    // removed, in the order they happened.
    std::vector<std::pair<std::string, std::string>> folderMoves_;
    // Folders whose documents moved on beyond the moves heard so far, each with the number of
    // moves heard when it was set aside: it is looked at again once the watcher is quiet, and
    // what is still gone then goes unless more moves arrived meanwhile.
    std::map<std::string, std::size_t> movedOnFolders_;
    bool needsFollowUpScan_ = false;
    std::optional<ImportFilter> reimportBaseline_;
    std::optional<Date> scanStartedAt_;
    std::unique_ptr<AITagger> aiTagger_;
    // Set at construction and never replaced, so any thread may reach it.
    std::unique_ptr<EmbeddingLoop> embeddingLoop_;
    bool embeddingWakeRequested_ = false;
    std::unique_ptr<AppleNotesSync> appleNotes_;
    // Without a Notes database one report says so each time Apple Notes are switched on.
    bool reportedNotesUnavailable_ = false;
    bool compactingFullText_ = false; // executor
    // Maintenance passes and tasks that were replaced or cleared while still winding down.
    std::vector<std::unique_ptr<BackgroundTask>> tasks_;
    // A copy of configuration_.filter for the scan's preparing thread.
    mutable std::mutex filterMutex_;
    ImportFilter publishedFilter_;
    // The running scan's own cancellation, reachable from any thread: cancelling must not
    // wait behind the batch the executor is writing.
    mutable std::mutex scanControlMutex_;
    std::optional<CancellationToken> scanCancel_;
    // Raised while shutdown or reset waits for the background work to give way.
    std::atomic<int> interruptions_{0};
    // Raised for good when shutdown begins, before it waits for the executor.
    std::atomic<bool> closing_{false};

    LibraryEventStream events_;
    // Declared last: destroyed first, so queued steps never outlive the state they touch.
    SerialExecutor executor_{"cn.ferrow.quillet.library"};
};

template <class F> auto LibraryService::onService(F&& step) -> std::invoke_result_t<F&> {
    if (executor_.isCurrent()) return step();
    return executor_
        .submit([this, &step]() -> std::invoke_result_t<F&> {
            requireIndex();
            return step();
        })
        .get();
}

template <class F> auto LibraryService::onServiceFirst(F&& step) -> std::invoke_result_t<F&> {
    if (executor_.isCurrent()) return step();
    return executor_
        .submitUrgent([this, &step]() -> std::invoke_result_t<F&> {
            requireIndex();
            return step();
        })
        .get();
}

template <class F> auto LibraryService::logged(F&& operation) {
    using Result = std::invoke_result_t<F&>;
    using Value = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
    try {
        if constexpr (std::is_void_v<Result>) {
            operation();
            return std::optional<Value>(std::monostate{});
        } else {
            return std::optional<Value>(operation());
        }
    } catch (const std::exception& error) {
        logger_.error("操作失败：%s", error.what());
        return std::optional<Value>();
    }
}

} // namespace quillet
