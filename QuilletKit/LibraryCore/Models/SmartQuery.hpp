// The conditions of a smart folder, kept as JSON in collections.query. Every field is
// writable so the folder editor can change a query in place; a field at its default sets no
// condition, and the conditions that are set must all hold.
#pragma once

#include "LibraryCore/Models/DocumentKind.hpp"
#include "LibraryCore/Models/DocumentSource.hpp"
#include "LibraryCore/Models/JSONCoding.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillet {

struct SmartQuery {
    std::string text;
    std::vector<std::int64_t> tagIDs;
    std::vector<std::string> projectRoots;
    std::vector<DocumentSource> sources;
    std::vector<DocumentKind> kinds;
    std::optional<std::int64_t> modifiedWithinDays;
    bool onlyUnread = false;
    bool onlyChanged = false;
    bool onlyStarred = false;
    bool matchesMeaning = false; // `text` is matched by meaning rather than by keywords

    // Equal to the default query in every field (so `matchesMeaning` alone is not empty).
    bool isEmpty() const { return *this == SmartQuery{}; }

    bool operator==(const SmartQuery&) const = default;
};

std::size_t hashValue(const SmartQuery& query);

// Every key is written except "modifiedWithinDays" when it has no value.
void to_json(JSON& json, const SmartQuery& query);
// Every key is optional (absent or null gives the default); a wrong type or an unknown source
// or kind name throws DecodingError, and the folder then counts as a manual folder.
void from_json(const JSON& json, SmartQuery& query);

} // namespace quillet

template <> struct std::hash<quillet::SmartQuery> {
    std::size_t operator()(const quillet::SmartQuery& query) const { return quillet::hashValue(query); }
};
