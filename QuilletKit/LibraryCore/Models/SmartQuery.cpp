/*
 * Hashes a smart folder's conditions and converts them to and from JSON. The defaulted equality
 * picks up a new field by itself, but the functions here list the fields by hand: one left out of
 * the JSON pair is lost on saving, while one left out of the hash only adds collisions.
 */
#include "LibraryCore/Models/SmartQuery.hpp"

#include "LibraryCore/Models/Hashing.hpp"

namespace quillet {

std::size_t hashValue(const SmartQuery& query) {
    std::size_t seed = 0;
    hashCombine(seed, query.text);
    // Elements are mixed in list order; equality compares in order too, so tag IDs 1, 2 and 2, 1
    // are different queries.
    for (auto id : query.tagIDs)
        hashCombine(seed, id);
    for (const auto& root : query.projectRoots)
        hashCombine(seed, root);
    for (auto source : query.sources)
        hashCombine(seed, source);
    for (auto kind : query.kinds)
        hashCombine(seed, kind);
    // Mixing in the presence flag first keeps "no limit" distinct from a limit of 0 days as hash
    // input.
    hashCombine(seed, query.modifiedWithinDays.has_value());
    if (query.modifiedWithinDays) hashCombine(seed, *query.modifiedWithinDays);
    hashCombine(seed, query.onlyUnread);
    hashCombine(seed, query.onlyChanged);
    hashCombine(seed, query.onlyStarred);
    hashCombine(seed, query.matchesMeaning);
    return seed;
}

void to_json(JSON& json, const SmartQuery& query) {
    // Starting from a fresh object keeps keys the caller's value already held out of the result.
    json = JSON::object();
    json["text"] = query.text;
    json["tagIDs"] = query.tagIDs;
    json["projectRoots"] = query.projectRoots;
    json["sources"] = query.sources;
    json["kinds"] = query.kinds;
    encodeOptional(json, "modifiedWithinDays", query.modifiedWithinDays);
    json["onlyUnread"] = query.onlyUnread;
    json["onlyChanged"] = query.onlyChanged;
    json["onlyStarred"] = query.onlyStarred;
    json["matchesMeaning"] = query.matchesMeaning;
}

void from_json(const JSON& json, SmartQuery& query) {
    SmartQuery decoded;
    decoded.text = decodeOr<std::string>(json, "text", {});
    decoded.tagIDs = decodeOr<std::vector<std::int64_t>>(json, "tagIDs", {});
    decoded.projectRoots = decodeOr<std::vector<std::string>>(json, "projectRoots", {});
    decoded.sources = decodeOr<std::vector<DocumentSource>>(json, "sources", {});
    decoded.kinds = decodeOr<std::vector<DocumentKind>>(json, "kinds", {});
    decoded.modifiedWithinDays = decodeOptional<std::int64_t>(json, "modifiedWithinDays");
    decoded.onlyUnread = decodeOr(json, "onlyUnread", false);
    decoded.onlyChanged = decodeOr(json, "onlyChanged", false);
    decoded.onlyStarred = decodeOr(json, "onlyStarred", false);
    decoded.matchesMeaning = decodeOr(json, "matchesMeaning", false);
    // Reached only once every key has decoded, so a throw leaves the caller's query as it was.
    query = std::move(decoded);
}

} // namespace quillet
