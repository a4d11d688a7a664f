// The reads only the read-only note reader needs: the index's version, the shared excluded
// folders and documents by link name.
#include "LibraryCore/Models/SharedSettingsKey.hpp"
#include "LibraryCore/Queries/LibraryQueries.hpp"
#include "LibraryCore/Store/Schema.hpp"

#include <nlohmann/json.hpp>

namespace quillet {

int LibraryQueries::schemaVersion() {
    return Schema::userVersion(db_);
}

std::optional<std::vector<std::string>> LibraryQueries::sharedExcludedPatterns() {
    std::optional<std::optional<std::string>> value = db_.queryOne(
        "SELECT value FROM meta WHERE key = ?", {std::string(SharedSettingsKey::excludedPatterns)},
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
    const std::string sql = "SELECT " + columns("documents") +
                            " FROM documents WHERE (link_name = ?1 OR id IN (SELECT document_id FROM "
                            "aliases WHERE alias_key = ?1)) AND tier != 2\n"
                            "ORDER BY link_name IS NOT ?1, tier, LENGTH(path) LIMIT 20";
    return records(sql, {namedKey});
}

} // namespace quillet
