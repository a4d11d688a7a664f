// The AI organizer's and the embedding loop's queues. Nothing is queued: a document is due
// exactly as long as the conditions below hold over its row, its `ai_state` and its stored
// embedding, so a recorded outcome takes it out and a content change brings it back. Only
// primary documents take part.
#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/Queries/SemanticText.hpp"
#include "LibraryCore/Store/TierSQL.hpp"
#include "LibraryCore/Store/VectorCode.hpp"

#include <cstring>

namespace quillet {

namespace {

// Applies when the content hash has changed but the size moved by no more than a fifth; a larger
// change does not wait. Counted in seconds, from `processed_at`.
constexpr double sizeChangeRetryDelay = 604'800; // 7 days for a small edit
// Applies only while the content is still the one that failed and fewer than three attempts are
// recorded. After the third, the document stays out until its content changes, and then the rules
// for edits decide.
constexpr double failureRetryDelay = 600;        // 10 minutes after a failure

} // namespace

// Returns due documents, most recently modified first, without marking them as taken, so a second
// call before an outcome is recorded returns the same ones. The size test multiplies to avoid
// integer division: with 1000 bytes stored, 1200 gives 200 * 5 = 1000, not above 1000, and waits,
// while 1201 gives 1005 and is due at once.
std::vector<AIJob> LibraryIndex::nextAIJobs(std::int64_t limit) {
    const double now = clock_();
    // The left joins keep documents that have no full-text row, whose body then reads as empty,
    // and those without an `ai_state` row, which are due immediately. The body is found through
    // `body_id` because documents with equal content can share one full-text row.
    return db_.query(
        "SELECT d.id, d.path, d.title, COALESCE(f.body, ''), d.content_hash, d.size, d.project_name, "
        "d.source, "
        "d.kind, d.tags_locked\n"
        "FROM documents d LEFT JOIN documents_fts f ON f.rowid = d.body_id\n"
        "LEFT JOIN ai_state a ON a.document_id = d.id\n"
        "WHERE d." +
            tierSQL::primary +
            " AND d.is_placeholder = 0 AND d.content_hash IS NOT NULL AND d.size > 0 AND (\n"
            "    a.document_id IS NULL\n"
            "    OR (a.content_hash != d.content_hash AND (ABS(d.size - a.size) * 5 > a.size OR "
            "a.processed_at < "
            "?1))\n"
            "    OR (a.status = 2 AND a.content_hash = d.content_hash AND a.attempts < 3 AND a.processed_at "
            "< "
            "?2)\n"
            ")\nORDER BY d.mtime DESC LIMIT ?3",
        {now - sizeChangeRetryDelay, now - failureRetryDelay, limit}, [](const Statement::Row& row) {
            AIJob job;
            job.id = row.integer(0);
            job.path = row.text(1);
            job.title = row.text(2);
            job.body = row.text(3);
            job.hash = row.text(4);
            job.size = row.integer(5);
            job.projectName = row.optionalText(6);
            // A stored value that is not recognised becomes `other`, so one odd row does not stop
            // the batch.
            job.source = documentSourceFromStored(row.textView(7)).value_or(DocumentSource::other);
            job.kind = documentKindFromStored(row.textView(8)).value_or(DocumentKind::other);
            job.tagsLocked = row.integer(9) != 0;
            return job;
        });
}

// Done means not due now, so it also counts documents waiting out a delay and those that used up
// their attempts. With 100 eligible and 30 due, it reports 70 of 100.
JobProgress LibraryIndex::aiProgressCounts() {
    const double now = clock_();
    const auto count = [](const Statement::Row& row) { return row.integer(0); };
    const std::int64_t total = db_.queryOne("SELECT COUNT(*) FROM documents d WHERE d." + tierSQL::primary +
                                                " AND d.is_placeholder = 0 AND "
                                                "d.content_hash IS NOT NULL AND d.size > 0",
                                            {}, count)
                                   .value_or(0);
    // The same condition as the selection above, so the progress and the queue never disagree.
    const std::int64_t due =
        db_.queryOne(
               "SELECT COUNT(*) FROM documents d LEFT JOIN ai_state a ON a.document_id = d.id WHERE d.tier = "
               "0 AND d.is_placeholder = 0 AND d.content_hash IS NOT NULL AND d.size > 0 AND (\n"
               "    a.document_id IS NULL\n"
               "    OR (a.content_hash != d.content_hash AND (ABS(d.size - a.size) * 5 > a.size OR "
               "a.processed_at < ?1))\n"
               "    OR (a.status = 2 AND a.content_hash = d.content_hash AND a.attempts < 3 AND "
               "a.processed_at < ?2)\n"
               ")",
               {now - sizeChangeRetryDelay, now - failureRetryDelay}, count)
            .value_or(0);
    const std::int64_t done = total - due;
    // The two counts are separate statements, so a write between them could make due exceed total;
    // the result is held at zero.
    return {done < 1 ? 0 : done, total};
}

std::set<std::int64_t> LibraryIndex::clearAIResults() {
    const int aiSource = 1;
    // Read before the deletion, since afterwards no row tells which documents carried AI tags.
    // Documents that lose only a summary or kind are not in the returned set.
    const auto tagged = db_.query("SELECT DISTINCT document_id FROM document_tags WHERE source = ?",
                                  {aiSource}, [](const Statement::Row& row) { return row.integer(0); });
    db_.transaction([&] {
        db_.run("DELETE FROM document_tags WHERE source = ?", {aiSource});
        db_.run("UPDATE documents SET ai_kind = NULL, summary = NULL");
        // With no outcomes left, every eligible document becomes due again.
        db_.run("DELETE FROM ai_state");
        refreshFullTextTags(tagged);
        sweepUnusedTags();
    });
    return {tagged.begin(), tagged.end()};
}

// Only a missing embedding or a differing content hash makes a document due; a new title or
// summary alone does not. Unlike the AI queue, placeholders and empty files are not excluded.
std::vector<EmbeddingJob> LibraryIndex::nextEmbeddingJobs(std::int64_t limit) {
    return db_.query(
        "SELECT d.id, d.content_hash, d.title, COALESCE(d.summary, ''), COALESCE(substr(f.body, 1, 3000), "
        "'')\n"
        "FROM documents d LEFT JOIN documents_fts f ON f.rowid = d.body_id\n"
        "LEFT JOIN embeddings e ON e.document_id = d.id\n"
        "WHERE d." +
            tierSQL::primary +
            " AND d.content_hash IS NOT NULL AND (e.document_id IS NULL OR e.content_hash != "
            "d.content_hash)\n"
            "ORDER BY d.mtime DESC LIMIT ?",
        {limit}, [](const Statement::Row& row) {
            return EmbeddingJob{row.integer(0), row.text(1),
                                SemanticText::make(row.textView(2), row.textView(3), row.textView(4))};
        });
}

// Writes four bytes per float, lowest byte first whatever the machine's byte order: 1.0f has the
// bits 0x3F800000 and becomes 00 00 80 3F. Stored vectors depend on this layout.
Bytes LibraryIndex::packedVector(const std::vector<float>& vector) {
    Bytes bytes;
    bytes.reserve(vector.size() * 4);
    for (float value : vector) {
        std::uint32_t bits = 0;
        // Copying the bits avoids the undefined behaviour of reading a float through an integer
        // pointer.
        std::memcpy(&bits, &value, sizeof bits);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
    return bytes;
}

// The vectors were computed outside the writer while documents kept coming and going: a
// vector whose document was removed meanwhile has nothing to belong to and is dropped.
void LibraryIndex::storeEmbeddings(const std::vector<EmbeddingEntry>& entries) {
    db_.transaction([&] {
        // The hash stored is the one the job carried, not the document's current one, so a
        // document edited during the computation stays due. If an id occurs twice, the later entry
        // wins.
        for (const auto& entry : entries)
            db_.run("INSERT INTO embeddings (document_id, content_hash, model, vector, code)\n"
                    "SELECT ?1, ?2, ?3, ?4, ?5 WHERE EXISTS (SELECT 1 FROM documents WHERE id = ?1)\n"
                    "ON CONFLICT(document_id) DO UPDATE SET content_hash = excluded.content_hash, model = "
                    "excluded.model, vector = excluded.vector, code = excluded.code",
                    {entry.id, entry.hash, entry.model, packedVector(entry.vector),
                     VectorCode::encode(entry.vector)});
    });
}

JobProgress LibraryIndex::embeddingProgressCounts() {
    const auto count = [](const Statement::Row& row) { return row.integer(0); };
    const std::int64_t total = db_.queryOne("SELECT COUNT(*) FROM documents WHERE " + tierSQL::primary +
                                                " AND content_hash IS NOT NULL",
                                            {}, count)
                                   .value_or(0);
    // An embedding of earlier content does not count, so total minus done is exactly what
    // `nextEmbeddingJobs` would select without a limit.
    const std::int64_t done =
        db_.queryOne("SELECT COUNT(*) FROM documents d JOIN embeddings e ON e.document_id = d.id\n"
                     "WHERE d." +
                         tierSQL::primary + " AND e.content_hash = d.content_hash",
                     {}, count)
            .value_or(0);
    return {done, total};
}

} // namespace quillet
