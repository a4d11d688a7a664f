/*
 * Reads document records for the library service over its own read-only SQLite connection. Both
 * reads select the same column list and turn rows into records through one mapping function, so
 * list and mapping must change together. A lookup by path adds the document's tags with a second
 * query; the duplicate search leaves tags unfilled and gathers records by content hash before
 * ranking each group.
 */
#include "LibraryCore/Service/LibraryServiceReader.hpp"

#include "LibraryCore/Models/TagColor.hpp"

#include <map>

namespace quillet {
namespace {

// The position in this list is the index recordFrom reads: id is 0, summary is 16. A column
// inserted in the middle shifts every index after it.
constexpr const char* documentColumns =
    "id, path, title, size, mtime, project_root, project_name, source, kind, tier, is_placeholder, "
    "content_hash, seen_hash, starred, opened_at, changed_at, summary";

DocumentRecord recordFrom(const Statement::Row& row) {
    DocumentRecord record;
    record.id = row.integer(0);
    record.path = row.text(1);
    record.title = row.text(2);
    record.size = row.integer(3);
    record.modifiedAt = Date{row.real(4)};
    record.projectRoot = row.optionalText(5);
    record.projectName = row.optionalText(6);
    // A stored value the conversion does not recognise becomes a default here, as for kind and
    // tier below, so the row still yields a record.
    record.source = documentSourceFromStored(row.textView(7)).value_or(DocumentSource::other);
    record.kind = documentKindFromStored(row.textView(8)).value_or(DocumentKind::other);
    record.tier = documentTierFromStored(row.integer(9)).value_or(DocumentTier::primary);
    record.isPlaceholder = row.integer(10) != 0;
    record.contentHash = row.optionalText(11);
    const std::optional<std::string> seen = row.optionalText(12);
    record.isUnread = !seen;
    // A null seen_hash means unread. An empty one counts as read but never as changed, and neither
    // does a document without a content hash; otherwise any difference between the two hashes
    // marks a change.
    record.isChanged = seen && !seen->empty() && record.contentHash && *seen != *record.contentHash;
    record.isStarred = row.integer(13) != 0;
    if (!row.isNull(14)) record.openedAt = Date{row.real(14)};
    if (!row.isNull(15)) record.changedAt = Date{row.real(15)};
    record.summary = row.optionalText(16);
    return record;
}

} // namespace

LibraryService::Reader::Reader(const std::string& path) : db_(path, Database::Access::readOnly) {
    db_.execute("PRAGMA query_only = 1");
}

std::optional<DocumentRecord> LibraryService::Reader::document(const std::string& path) {
    auto record = db_.queryOne(std::string("SELECT ") + documentColumns + " FROM documents WHERE path = ?",
                               {path}, recordFrom);
    if (!record) return std::nullopt;
    record->tags = db_.query(
        "SELECT t.id, t.name, t.color, t.emoji FROM document_tags dt JOIN tags t ON t.id = dt.tag_id\n"
        "WHERE dt.document_id = ? ORDER BY t.name COLLATE NOCASE",
        {record->id}, [](const Statement::Row& row) {
            return TagRef{row.integer(0), row.text(1), tagColorFromStoredOrNone(row.integer(2)),
                          row.optionalText(3)};
        });
    return record;
}

std::vector<DuplicateGroup> LibraryService::Reader::duplicateGroups() {
    // The size and tier conditions stand in both selects: the inner one counts only primary
    // copies, so a hash held by one primary and one other document forms no group. IN never
    // matches NULL, so each row returned has the content hash dereferenced below.
    const auto rows = db_.query(std::string("SELECT ") + documentColumns +
                                    " FROM documents\n"
                                    "WHERE tier = 0 AND size > 0 AND content_hash IN (\n"
                                    "    SELECT content_hash FROM documents WHERE tier = 0 AND size > 0 AND "
                                    "content_hash IS NOT NULL\n"
                                    "    GROUP BY content_hash HAVING COUNT(*) > 1)\n"
                                    "ORDER BY content_hash",
                                {}, recordFrom);
    std::map<std::string, std::vector<DocumentRecord>> byHash;
    for (const DocumentRecord& record : rows)
        byHash[*record.contentHash].push_back(record);
    std::vector<DuplicateGroup> groups;
    for (auto& [hash, records] : byHash)
        groups.push_back(DuplicateGroup{hash, DuplicateGroup::ranked(std::move(records))});
    return groups;
}

} // namespace quillet
