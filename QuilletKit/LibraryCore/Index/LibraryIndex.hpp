// The one writer of the index database. It owns the only read-write connection; the library
// service posts every change here and nowhere else: batches of scanned files, removals, the
// user's marks, tags and folders, scope decisions, the background loops' results and library
// state. Every multi-statement write is one immediate transaction, so readers on other
// connections see a batch whole or not at all. Methods are synchronous and run one at a time
// on the owner's executor; a failed write leaves the database exactly as it was.
#pragma once

#include "LibraryCore/Index/FingerprintTable.hpp"
#include "LibraryCore/Index/IndexRecords.hpp"
#include "LibraryCore/Index/KeptPhrases.hpp"
#include "LibraryCore/Index/ScopeDecision.hpp"
#include "LibraryCore/Links/DocumentMetadata.hpp"
#include "LibraryCore/Links/LinkCandidate.hpp"
#include "LibraryCore/Models/DocumentTier.hpp"
#include "LibraryCore/Models/SmartQuery.hpp"
#include "LibraryCore/Models/TagColor.hpp"
#include "LibraryCore/Store/Database.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillet {

class LibraryIndex {
public:
    // The wall clock in seconds since 1970; tests pass their own.
    using Clock = std::function<double()>;

    // Snapshots are taken only of earlier versions at most this large.
    static constexpr std::int64_t snapshotSizeLimit = 1'048'576;
    static constexpr std::int64_t snapshotsPerDocument = 20;
    // The cap `apply` passes to the snapshot pruning (200 MiB).
    static constexpr std::int64_t snapshotStoreCap = 209'715'200;
    static constexpr std::int64_t snapshotsExaminedPerPrune = 2000;

    struct SourceEntry {
        std::int64_t id = 0;
        std::string path;
        std::optional<DocumentSource> source; // none for a stored name that is no known case
        double modifiedAt = 0;
    };

    // Opens (creating) the file read-write, migrates it and loads the scope decisions.
    explicit LibraryIndex(const std::string& path, Clock clock = {});

    // What a scan compares the files on disk with: every document's fingerprint, and the paths
    // `keptPaths` gives, read in one pass over the documents.
    struct StoredFiles {
        FingerprintTable fingerprints;
        std::set<std::string> kept;
    };

    // --- documents, marks and meta --------------------------------------------------------
    std::unordered_map<std::string, Fingerprint> fingerprints();
    StoredFiles storedFiles();
    std::optional<Fingerprint> fingerprint(const std::string& path);
    // Paths strictly below the folder (the folder's own row excluded).
    std::vector<std::string> paths(const std::string& under);
    std::vector<SourceEntry> documentSources();
    // Each entry's source, on its document only while it still has the entry's path.
    void setSources(const std::vector<SourceEntry>& sources);
    // Paths the user has touched: opened, starred, tags locked, brought in by hand or in a folder.
    std::set<std::string> keptPaths();
    std::vector<std::string> allPaths();
    // Every stored path, handed over one at a time and valid only during the call.
    void forEachPath(const std::function<void(std::string_view)>& visit);
    // Paths that are none of the folders and lie below none of them.
    std::vector<std::string> pathsOutside(const std::vector<std::string>& folders);

    // Thrown by `apply` when its caller asked it to stop; the transaction was rolled back.
    class Interrupted : public std::exception {
    public:
        const char* what() const noexcept override { return "index write interrupted"; }
    };
    // Asked between documents and within long statements; true stops the write.
    using StopCheck = std::function<bool()>;

    // The only way documents enter or leave the index: one transaction, or nothing at all
    // when both lists are empty. `shouldStop` is asked before each document and every few
    // thousand steps of a statement, so that a long batch gives way to a cancelled scan or a
    // closing library; a stopped write leaves the index as it was and throws `Interrupted`.
    IndexDelta apply(const std::vector<DocumentUpsert>& upserts, const std::vector<std::string>& removals,
                     const StopCheck& shouldStop = {});

    // Where a stored document's file is now, given its stored path and key; none when unknown.
    using Locator =
        std::function<std::optional<std::string>(const std::string& path, const std::string& fileKey)>;
    // Rows of files that moved where no crawl followed them (a folder renamed while it could not
    // be read, or renamed again before its new name was crawled): each stored path given whose
    // file is gone takes the path `locate` names, keeping its row, tags, star, folders and
    // history; its content stays as stored until the file is read again. A row is left where
    // it is when `locate` names nothing or a path that already has a row.
    IndexDelta relocate(const std::vector<std::string>& paths, const Locator& locate,
                        const std::function<DocumentClassification(const std::string&)>& classify);

    void markOpened(std::int64_t id);
    // The file was brought into the library by hand: it is kept against the import filter.
    void markAddedByHand(std::int64_t id);
    void markRead(const std::vector<std::int64_t>& ids);
    void markAllRead();
    void markUnread(std::int64_t id);
    void setIgnored(const std::vector<std::int64_t>& ids, bool ignored);
    void setStarred(std::int64_t id, bool starred);
    std::optional<std::string> meta(const std::string& key);
    // No value deletes the key.
    void setMeta(const std::string& key, const std::optional<std::string>& value);
    // Empties every table; ids start again at 1. What the old full-text tables held stays in
    // the file until `tidyAfterReset`.
    void reset();
    // Drops what `reset` set aside and compacts the file, so nothing of the old library stays.
    void tidyAfterReset();

    // Tuning for a run of many batches (a scan), called outside any transaction. During the
    // run, links are resolved again by name only once, at its end; the end also restores the
    // connection's settings, gives the larger cache's memory back and leaves the file's
    // full-text settings as they were. A run cut short by a crash is tidied up by the next
    // open, which then resolves every link. The run's long checkpoint interval stays in force
    // until `checkpoint`, so that the few writes that close a run (its report) do not wait
    // for the run's log to be copied into the file.
    void beginBulkWrites();
    void endBulkWrites();
    // Puts back the connection's checkpoint interval and copies the log into the file, as far
    // as no reader still needs it.
    void checkpoint();

    // --- shared full-text bodies (inside the caller's transaction) -----------------------
    void storeFullText(std::int64_t id, const std::string& title, const std::string& path,
                       const std::optional<std::string>& hash, const std::optional<std::string>& body);
    void handOffBody(std::int64_t from);
    void replaceFullText(std::int64_t id, const std::string& title, const std::string& path,
                         const std::optional<std::string>& body);
    void refreshFullTextTags(const std::vector<std::int64_t>& ids);
    void refreshFullTextTags(const std::set<std::int64_t>& ids);
    // Keeps the rows of a common search phrase (a full-text query of one quoted phrase) for its
    // ranking, or marks a kept one used now (see KeptPhrases). Its own transaction.
    void keepPhrase(const std::string& phrase);
    // How many times kept phrases were let go: all of them by a large batch (see
    // KeptPhrases::bulkRows), or the least recently searched to make room for another.
    std::uint64_t keptPhrasesLetGo() const { return keptPhrases_.timesLetGo(); }

    // --- AI and embedding job queues -------------------------------------------------------
    // The writer connection, for the AI organizer's result transaction and state records, run
    // on the owner's executor like every other call.
    Database& db() { return db_; }
    // Records a document's AI outcome, binding (document id, content hash, size, status,
    // processed_at, error). A failure (status 2) counts one more attempt at unchanged content
    // and restarts the count at changed content; any other status clears it.
    static constexpr const char* aiStateUpsert =
        "INSERT INTO ai_state (document_id, content_hash, size, status, attempts, processed_at, error)\n"
        "VALUES (?1, ?2, ?3, ?4, CASE WHEN ?4 = 2 THEN 1 ELSE 0 END, ?5, ?6)\n"
        "ON CONFLICT(document_id) DO UPDATE SET\n"
        "    attempts = CASE WHEN excluded.status != 2 THEN 0\n"
        "                    WHEN ai_state.content_hash IS excluded.content_hash THEN ai_state.attempts + 1\n"
        "                    ELSE 1 END,\n"
        "    content_hash = excluded.content_hash, size = excluded.size, status = excluded.status,\n"
        "    processed_at = excluded.processed_at, error = excluded.error";
    std::vector<AIJob> nextAIJobs(std::int64_t limit);
    JobProgress aiProgressCounts();
    // Removes every AI result; returns the documents that had AI tags.
    std::set<std::int64_t> clearAIResults();
    std::vector<EmbeddingJob> nextEmbeddingJobs(std::int64_t limit);
    void storeEmbeddings(const std::vector<EmbeddingEntry>& entries);
    JobProgress embeddingProgressCounts();
    // 32-bit floats, little-endian, packed without header.
    static Bytes packedVector(const std::vector<float>& vector);

    // --- tags and folders ------------------------------------------------------------------
    static std::string normalizedTagName(std::string_view name);
    std::vector<std::string> topTagNames(std::int64_t limit);
    // Inside the caller's transaction; `name` must normalize to a non-empty name.
    std::int64_t tagID(std::string_view named, double now);
    std::vector<std::string> tagNames(std::int64_t of);
    void setManualTags(std::int64_t documentID, const std::vector<std::string>& names);
    void addTag(std::string_view named, const std::vector<std::int64_t>& to);
    void removeTag(std::int64_t tagID, const std::vector<std::int64_t>& from);
    void confirmPendingTags(std::optional<std::int64_t> documentID, std::optional<std::int64_t> tagID);
    // A name held by another tag (ignoring ASCII case) merges this tag into it.
    std::set<std::int64_t> renameTag(std::int64_t tagID, std::string_view to);
    std::set<std::int64_t> mergeTag(std::int64_t tagID, std::int64_t into);
    void setTagAppearance(std::int64_t tagID, TagColor color, const std::optional<std::string>& emoji);
    void setTagPinned(std::int64_t tagID, bool pinned);
    std::set<std::int64_t> deleteTag(std::int64_t tagID);
    // The collection after all others, with its first members, in one transaction.
    std::int64_t createCollection(const std::string& name, const std::optional<std::string>& emoji,
                                  const std::optional<SmartQuery>& query,
                                  const std::vector<std::int64_t>& documents = {});
    // No query (or one that cannot be encoded) makes the collection a plain folder.
    void updateCollection(std::int64_t id, const std::string& name, const std::optional<std::string>& emoji,
                          const std::optional<SmartQuery>& query);
    void deleteCollection(std::int64_t id);
    void addDocuments(const std::vector<std::int64_t>& ids, std::int64_t toCollection);
    void removeDocuments(const std::vector<std::int64_t>& ids, std::int64_t fromCollection);

    // --- link metadata, aliases and snapshots -------------------------------------------
    // Inside the caller's transaction.
    void replaceFileMetadata(std::int64_t id, const DocumentMetadata& metadata, LinkWork& work);
    std::set<std::string> aliasKeys(std::int64_t of);
    void resolveLinks(const LinkWork& work);
    std::vector<LinkCandidate> linkCandidates(const std::string& forKey);
    // Maintenance passes, one batch per call in a transaction of its own; 0 when done.
    std::int64_t backfillMetadataBatch(std::int64_t size);
    // Tests the bodies of documents after the id not tested for secrets yet (an index from
    // before the flag) and gives the last id tested; when none is left, documents without a
    // body are marked as holding none, the flag goes and it gives none.
    std::optional<std::int64_t> flagSecretsBatch(std::int64_t after, std::int64_t size);
    // When no copy is left (a batch returns 0), the caller gives the space of the dropped
    // bodies back and clears the flag through the finishing steps, each a call of its own:
    // vacuuming a large library takes seconds, and other writes run between the steps.
    std::int64_t dedupeFullTextBatch(std::int64_t size);
    std::vector<std::function<void()>> dedupeFinishingSteps();
    // The full-text index merged into one segment, a step at a time. A search looks each of its
    // trigrams up in every segment and reads its list from each, and a scan of many documents
    // leaves a dozen segments or more, which the table's own merging (of a level's segments,
    // several at a time) leaves as they are. Worth it once the segments besides the largest
    // hold a quarter of the leaf pages: the whole index is then rewritten only after writes of
    // about a third as much as it held, and the small segments of everyday writes are left to
    // the table's own merging.
    static bool fullTextWorthCompacting(std::span<const std::int64_t> segmentPages);
    bool fullTextNeedsCompacting();
    // Merges about `compactionStepPages` leaf pages towards one segment, in a transaction of its
    // own; false when nothing was left to merge.
    bool compactFullTextStep();
    static constexpr std::int64_t compactionStepPages = 1000;
    // The meta key that asks for `compactFullTextStep` until it has nothing left to merge.
    static constexpr const char* fullTextCompactionKey = "fulltext.compact";
    bool saveSnapshotOfIndexedBody(std::int64_t id, const std::string& hash, double now);
    // The meta key that asks for `flagSecretsBatch` until no document is left untested.
    static constexpr const char* secretFlagsKey = "secrets.backfill";
    // The meta key and value that tell which ranking the stored link targets were chosen by.
    static constexpr const char* linkRankingKey = "links.ranking";
    static constexpr const char* linkRanking = "name-first";
    void pruneSnapshotsIfNeeded(std::int64_t maximumBytes);

    // --- scope decisions and tiers --------------------------------------------------------
    static std::unordered_map<std::string, ScopeDecision> loadDecisions(Database& db);
    DocumentTier tier(const std::string& path, const std::optional<std::string>& projectRoot,
                      DocumentTier classified) const;
    std::vector<std::string> holdNewProjects(const std::set<std::string>& among, double since,
                                             std::int64_t threshold);
    std::int64_t acceptProjects(const std::vector<std::string>& roots);
    void holdProjects(const std::vector<std::string>& roots);
    void include(const std::string& path);

    struct LinkRow;

private:
    struct StoredRow;

    void write(const DocumentUpsert& upsert, double now, IndexDelta& delta, LinkWork& links);
    // The row an upsert without a row of its own belongs to (see the definition).
    struct Match;
    Match movedRow(const DocumentUpsert& upsert, const std::string& storedKey);
    void updateRow(const DocumentUpsert& upsert, const StoredRow& row, DocumentTier tier,
                   const std::string& linkName, const std::string& storedKey, double now, IndexDelta& delta,
                   LinkWork& links);
    void insertRow(const DocumentUpsert& upsert, DocumentTier tier, const std::string& linkName,
                   const std::string& storedKey, double now, IndexDelta& delta, LinkWork& links);
    void removeRow(const std::string& path, IndexDelta& delta, LinkWork& links);
    std::set<std::string> holderPaths(const std::vector<std::string>& among);
    void resolve(const std::vector<LinkRow>& rows);
    void storeTargets(const std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>>& targets);
    void resolveLinksRankedEarlier();
    void resolveDeferredLinks();
    void deleteFullText(std::int64_t id);
    void updateFullTextPath(std::int64_t id, const std::string& path);
    std::set<std::int64_t> documents(std::int64_t withTag);
    void insertMembers(const std::vector<std::int64_t>& ids, std::int64_t collection, double now);
    void sweepUnusedTags();
    bool isIncluded(const std::string& path) const;
    void saveDecision(ScopeDecision decision, const std::string& path, double now);
    void tuneFullTextForBulkWrites();
    void restoreFullTextSettings();
    void restoreCheckpointInterval();
    void restoreLeftoverBulkSettings();

    struct ConnectionSettings {
        std::int64_t cacheSize = 0;
        std::int64_t autocheckpoint = 0;
    };

    Database db_;
    KeptPhrases keptPhrases_{db_};
    std::unordered_map<std::string, ScopeDecision> decisions_;
    Clock clock_;
    std::optional<ConnectionSettings> beforeBulkWrites_;
    bool fullTextTunedForBulk_ = false;
    std::optional<std::int64_t> owedCheckpointInterval_;
    // During a run of bulk writes: the link keys whose incoming links wait for the run's end.
    std::optional<std::set<std::string>> deferredKeys_;
};

} // namespace quillet
