// How the writer works through a scan, which sends batch after batch of new documents. Almost
// all of a batch's time goes into the trigram full-text table; three things make it cheaper
// without changing what is stored:
//
// - A 64 MiB page cache instead of 2 MiB: each batch writes new full-text segments and merges
//   them with recent ones; with the small cache those were read back from the file, and dirty
//   pages spilled into the log before the commit.
// - A checkpoint after 64 MiB of log instead of 4 MiB: the pages that successive batches
//   rewrite (segment b-tree interiors, the structure record, the document indexes) are copied
//   into the database once instead of at nearly every commit.
// - Merges of eight full-text segments of a level instead of four: each segment is merged
//   into a larger one less often while the run goes on. The pending data before a flush stays
//   at its default of 1 MiB: with 8 MiB a scan of 10,000 to 50,000 documents took 5-10 % longer
//   and held more memory, and one of 200,000 gained nothing. The setting lives in the full-text
//   table's own configuration rows, so the end of the run writes the default back (which
//   updates this connection) and then removes the row, leaving the file as it was.
//
// Besides, the links that name a key whose candidates changed during the run (README, index,
// any name a batch added or removed) are resolved once at the run's end rather than in every
// batch that adds another such document, and so are the links of the documents written that
// name such a key; their other links are resolved in their own batch.
//
// None of this weakens durability: the journal mode and synchronous setting stay as the
// schema sets them, and a crash mid-run leaves a valid index whose log is replayed on open.
#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/Store/FullTextSegments.hpp"

#include <algorithm>
#include <exception>
#include <numeric>

namespace quillet {

namespace {

// Earlier versions also raised the pending data size; a run of theirs cut short left that row.
constexpr std::int64_t defaultPendingBytes = 1024 * 1024;
constexpr std::int64_t automergeInBulk = 8;
constexpr std::int64_t defaultAutomerge = 4;

} // namespace

void LibraryIndex::beginBulkWrites() {
    if (beforeBulkWrites_) return;
    const auto value = [&](std::string_view pragma) {
        return db_.queryOne(pragma, {}, [](const Statement::Row& row) { return row.integer(0); }).value_or(0);
    };
    // A run whose log was not yet checkpointed still has the long interval in force.
    const ConnectionSettings before{value("PRAGMA cache_size"),
                                    owedCheckpointInterval_.value_or(value("PRAGMA wal_autocheckpoint"))};
    owedCheckpointInterval_.reset();
    db_.execute("PRAGMA cache_size = -65536; PRAGMA wal_autocheckpoint = 16384;");
    beforeBulkWrites_ = before;
    deferredKeys_.emplace();
}

// Inside the first batch's transaction, so a run that writes no document writes no setting.
void LibraryIndex::tuneFullTextForBulkWrites() {
    db_.run("INSERT INTO documents_fts (documents_fts, rank) VALUES ('automerge', ?)", {automergeInBulk});
}

void LibraryIndex::endBulkWrites() {
    if (!beforeBulkWrites_) return;
    std::exception_ptr failure;
    try {
        resolveDeferredLinks();
    } catch (...) {
        failure = std::current_exception(); // the settings are restored all the same
    }
    const ConnectionSettings before = *beforeBulkWrites_;
    const bool tuned = fullTextTunedForBulk_;
    beforeBulkWrites_.reset();
    fullTextTunedForBulk_ = false;
    // The pragma takes no parameters; the number is the connection's own earlier value.
    db_.execute("PRAGMA cache_size = " + std::to_string(before.cacheSize) + "; PRAGMA shrink_memory;");
    owedCheckpointInterval_ = before.autocheckpoint;
    if (tuned) restoreFullTextSettings();
    if (failure) std::rethrow_exception(failure);
}

void LibraryIndex::checkpoint() {
    restoreCheckpointInterval();
    db_.execute("PRAGMA wal_checkpoint(PASSIVE)");
}

void LibraryIndex::restoreCheckpointInterval() {
    if (!owedCheckpointInterval_) return;
    // The pragma takes no parameters; the number is the connection's own earlier value.
    db_.execute("PRAGMA wal_autocheckpoint = " + std::to_string(*owedCheckpointInterval_));
    owedCheckpointInterval_.reset();
}

void LibraryIndex::restoreFullTextSettings() {
    db_.transaction([&] {
        db_.run("INSERT INTO documents_fts (documents_fts, rank) VALUES ('hashsize', ?)",
                {defaultPendingBytes});
        db_.run("INSERT INTO documents_fts (documents_fts, rank) VALUES ('automerge', ?)",
                {defaultAutomerge});
    });
    // Without its rows the table reads the same defaults; removing them afterwards keeps the
    // defaults in force even where the table's rows may not be written directly.
    db_.run("DELETE FROM documents_fts_config WHERE k IN ('hashsize', 'automerge')");
}

// A run that ended in a crash left its full-text settings in the file. They only tune the
// speed of writing, so failing to take them out (a file of a later version laid out otherwise,
// a table whose rows may not be written directly) is no reason to refuse opening the index.
void LibraryIndex::restoreLeftoverBulkSettings() {
    try {
        const auto leftover =
            db_.queryOne("SELECT 1 FROM documents_fts_config WHERE k IN ('hashsize', 'automerge')", {},
                         [](const Statement::Row& row) { return row.integer(0); });
        if (leftover) restoreFullTextSettings();
    } catch (const DatabaseError&) {
    }
}

namespace {

std::optional<std::string> fullTextStructure(Database& db) {
    return db.queryOne("SELECT block FROM documents_fts_data WHERE id = ?", {FullTextSegments::structureRow},
                       [](const Statement::Row& row) { return std::string(row.blobView(0)); });
}

} // namespace

bool LibraryIndex::fullTextWorthCompacting(std::span<const std::int64_t> segmentPages) {
    if (segmentPages.size() < 2) return false;
    const std::int64_t total = std::accumulate(segmentPages.begin(), segmentPages.end(), std::int64_t{0});
    const std::int64_t largest = *std::max_element(segmentPages.begin(), segmentPages.end());
    return (total - largest) * 4 >= total;
}

bool LibraryIndex::fullTextNeedsCompacting() {
    const std::optional<std::string> structure = fullTextStructure(db_);
    if (!structure) return false;
    const std::optional<std::vector<std::int64_t>> pages = FullTextSegments::segmentPages(*structure);
    return pages && fullTextWorthCompacting(*pages);
}

// A negative amount merges every segment, of whatever level, into one, as the table's own
// 'optimize' does at once; each call goes on with the merge the last one left.
bool LibraryIndex::compactFullTextStep() {
    return db_.transaction([&] {
        const std::optional<std::string> before = fullTextStructure(db_);
        db_.run("INSERT INTO documents_fts (documents_fts, rank) VALUES ('merge', ?)",
                {-compactionStepPages});
        return fullTextStructure(db_) != before;
    });
}

} // namespace quillet
