// The reads only the read-only note reader needs: the index's version, the shared excluded
// folders, documents by link name, stored bodies and the links of one document.
#include "LibraryCore/Queries/LibraryQueries.hpp"
#include "LibraryCore/Store/Schema.hpp"

#include <nlohmann/json.hpp>

namespace quillet {

namespace {

// The number of columns `LibraryQueries::columns` selects; link columns follow them.
constexpr int documentColumnCount = 18;

} // namespace

int LibraryQueries::schemaVersion() {
    return Schema::userVersion(db_);
}

std::optional<std::vector<std::string>> LibraryQueries::sharedExcludedPatterns() {
    std::optional<std::optional<std::string>> value =
        db_.queryOne("SELECT value FROM meta WHERE key = ?", {std::string("privacy.excludedPatterns")},
                     [](const Statement::Row& row) { return row.optionalText(0); });
    if (!value || !*value) return std::nullopt;
    nlohmann::json decoded = nlohmann::json::parse(**value, nullptr, false);
    if (decoded.is_discarded() || !decoded.is_array()) return std::nullopt;
    std::vector<std::string> patterns;
    for (const nlohmann::json& element : decoded) {
        if (!element.is_string()) return std::nullopt;
        patterns.push_back(element.get<std::string>());
    }
    return patterns;
}

std::vector<DocumentRecord> LibraryQueries::documents(const std::string& namedKey) {
    const std::string sql =
        "SELECT " + columns("documents") +
        " FROM documents WHERE (link_name = ?1 OR id IN (SELECT document_id FROM "
        "aliases WHERE alias_key = ?1)) AND tier != 2 ORDER BY tier, LENGTH(path) LIMIT 20";
    return records(sql, {namedKey});
}

std::optional<std::string> LibraryQueries::indexedBody(std::int64_t documentID) {
    return db_
        .queryOne("SELECT body FROM documents_fts WHERE rowid = (SELECT body_id FROM documents WHERE id = ?)",
                  {documentID}, [](const Statement::Row& row) { return row.optionalText(0); })
        .value_or(std::nullopt);
}

std::vector<OutgoingLink> LibraryQueries::outgoingLinks(std::int64_t documentID) {
    const std::string sql =
        "SELECT " + columns("t") +
        ", l.target, l.anchor, l.alias, l.kind, l.line FROM links l LEFT JOIN documents t "
        "ON t.id = l.target_id WHERE l.source_id = ? ORDER BY l.line, l.rowid";
    return db_.query(sql, {documentID}, [](const Statement::Row& row) {
        OutgoingLink link;
        if (!row.isNull(0)) link.document = record(row);
        link.target = row.text(documentColumnCount);
        link.anchor = row.optionalText(documentColumnCount + 1);
        link.alias = row.optionalText(documentColumnCount + 2);
        link.kind = linkKindFromStored(row.integer(documentColumnCount + 3)).value_or(LinkKind::wiki);
        link.line = row.integer(documentColumnCount + 4);
        return link;
    });
}

std::vector<Backlink> LibraryQueries::backlinks(std::int64_t documentID) {
    const std::string sql = "SELECT " + columns("s") +
                            ", l.line, l.context FROM links l JOIN documents s ON s.id = l.source_id "
                            "WHERE l.target_id = ?1 AND l.source_id != ?1 ORDER BY l.source_id, l.line";
    return db_.query(sql, {documentID}, [](const Statement::Row& row) {
        Backlink link;
        link.source = record(row);
        link.line = row.integer(documentColumnCount);
        link.context = row.text(documentColumnCount + 1);
        return link;
    });
}

} // namespace quillet
