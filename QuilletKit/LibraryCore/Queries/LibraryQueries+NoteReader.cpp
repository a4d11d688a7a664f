// The reads only the read-only note reader needs: the index's version, the shared excluded
// folders, documents by link name and which documents hold secrets.
#include "LibraryCore/Models/SharedSettingsKey.hpp"
#include "LibraryCore/NoteReader/SensitiveContent.hpp"
#include "LibraryCore/Queries/LibraryQueries.hpp"
#include "LibraryCore/Store/Schema.hpp"
#include "LibraryCore/Store/TierSQL.hpp"

#include <nlohmann/json.hpp>

namespace quillet {

int LibraryQueries::schemaVersion() {
    return Schema::userVersion(db_);
}

// Nothing is returned for a missing, null or malformed value, while a stored empty array gives an
// empty list, so callers can tell "not set" from "no patterns".
std::optional<std::vector<std::string>> LibraryQueries::sharedExcludedPatterns() {
    std::optional<std::optional<std::string>> value = db_.queryOne(
        "SELECT value FROM meta WHERE key = ?", {std::string(SharedSettingsKey::excludedPatterns)},
        [](const Statement::Row& row) { return row.optionalText(0); });
    if (!value || !*value) return std::nullopt;
    // The false argument turns parse exceptions off; bad JSON comes back as a discarded value,
    // tested next.
    nlohmann::json decoded = nlohmann::json::parse(**value, nullptr, false);
    if (decoded.is_discarded() || !decoded.is_array()) return std::nullopt;
    std::vector<std::string> patterns;
    for (const nlohmann::json& element : decoded) {
        // One element that is not a string rejects the whole list, so a partly read list is never
        // returned.
        if (!element.is_string()) return std::nullopt;
        patterns.push_back(element.get<std::string>());
    }
    return patterns;
}

std::vector<DocumentRecord> LibraryQueries::documents(const std::string& namedKey) {
    // The first sort key is 0 where the document's own link name equals the key and 1 where only
    // an alias does, so own names come first. IS NOT also gives 1 for a null link name, where !=
    // would give null, which sorts ahead of 0.
    const std::string sql = "SELECT " + columns("documents") +
                            " FROM documents WHERE (link_name = ?1 OR id IN (SELECT document_id FROM "
                            "aliases WHERE alias_key = ?1)) AND " +
                            tierSQL::notIgnored +
                            "\n"
                            "ORDER BY link_name IS NOT ?1, tier, LENGTH(path) LIMIT 20";
    return records(sql, {namedKey});
}

std::set<std::int64_t> LibraryQueries::documentsHoldingSecrets(const std::vector<std::int64_t>& ids) {
    std::set<std::int64_t> holding;
    if (ids.empty()) return holding;
    // An index may lack this column, and a statement naming it would then fail to prepare.
    const bool flagged =
        db_.queryOne("SELECT 1 FROM pragma_table_info('documents') WHERE name = 'holds_secret'", {},
                     [](const Statement::Row&) { return true; })
            .value_or(false);
    std::vector<std::int64_t> unknown;
    if (flagged) {
        const Database::Arguments list(ids.begin(), ids.end());
        for (const auto& [id, flag] :
             db_.queryIn("SELECT id, holds_secret FROM documents WHERE id IN (", list, ")",
                         [](const Statement::Row& row) {
                             return std::pair(row.integer(0), row.column<std::optional<std::int64_t>>(1));
                         })) {
            // A null flag means undecided and sends the document to the body scan; 0 settles it as
            // not holding.
            if (!flag)
                unknown.push_back(id);
            else if (*flag != 0)
                holding.insert(id);
        }
    } else {
        unknown = ids;
    }
    // Only undecided documents have their bodies read and scanned. One without an indexed body is
    // left out of the result.
    for (std::int64_t id : unknown) {
        const std::optional<std::string> body = indexedBody(id);
        if (body && SensitiveContent::containsSecrets(*body)) holding.insert(id);
    }
    return holding;
}

} // namespace quillet
