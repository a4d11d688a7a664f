// Earlier versions of a document: the writer keeps the previously indexed text as a snapshot
// when the content changes. Listing reads only the small columns; a snapshot is decoded only
// when its text is asked for, and one that does not decode is simply absent.
#include "LibraryCore/Index/SnapshotCodec.hpp"
#include "LibraryCore/Queries/LibraryQueries.hpp"
#include "Platform/Unicode.hpp"

namespace quillet {

std::vector<DocumentVersion> LibraryQueries::versions(std::int64_t documentID) {
    const auto seen = db_.queryOne("SELECT seen_hash FROM documents WHERE id = ?", {documentID},
                                   [](const Statement::Row& row) { return row.optionalText(0); });
    const std::optional<std::string> seenHash = seen ? *seen : std::nullopt;
    return db_.query(
        "SELECT content_hash, created_at, size FROM snapshots WHERE document_id = ? ORDER BY created_at DESC",
        {documentID}, [&](const Statement::Row& row) {
            DocumentVersion version;
            version.contentHash = row.text(0);
            version.createdAt = Date{row.real(1)};
            version.size = row.integer(2);
            version.isLastSeen = seenHash && *seenHash == version.contentHash;
            return version;
        });
}

std::optional<std::string> LibraryQueries::snapshotText(std::int64_t documentID, const std::string& hash) {
    const auto data = db_.queryOne("SELECT data FROM snapshots WHERE document_id = ? AND content_hash = ?",
                                   {documentID, hash}, [](const Statement::Row& row) { return row.blob(0); });
    if (!data || data->empty()) return std::nullopt;
    const auto text =
        SnapshotCodec::decode(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    if (!text) return std::nullopt;
    if (unicode::isValidUTF8(*text)) return text;
    std::string repaired;
    for (char32_t scalar : unicode::codePoints(*text))
        unicode::appendCodePoint(repaired, scalar);
    return repaired;
}

std::optional<std::string> LibraryQueries::lastSeenText(std::int64_t documentID) {
    const auto row = db_.queryOne(
        "SELECT seen_hash, content_hash FROM documents WHERE id = ?", {documentID},
        [](const Statement::Row& row) { return std::pair(row.optionalText(0), row.optionalText(1)); });
    if (!row) return std::nullopt;
    const auto& [seen, current] = *row;
    if (!seen || seen->empty() || (current && *current == *seen)) return std::nullopt;
    return snapshotText(documentID, *seen);
}

} // namespace quillet
