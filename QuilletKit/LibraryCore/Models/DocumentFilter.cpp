/*
 * Builds the filters that carry a payload, reads back the two integer payloads and hashes a
 * filter. Each factory pairs a case with its own payload type, and the accessors rely on that
 * pairing. The hash covers the same case and payload that equality compares, so equal filters hash
 * alike.
 */
#include "LibraryCore/Models/DocumentFilter.hpp"

#include "LibraryCore/Models/Hashing.hpp"

namespace quillet {

DocumentFilter DocumentFilter::project(std::optional<std::string> root) {
    return DocumentFilter(Kind::project, ProjectPayload{std::move(root)});
}

DocumentFilter DocumentFilter::source(DocumentSource source) {
    return DocumentFilter(Kind::source, source);
}

DocumentFilter DocumentFilter::tag(std::int64_t tagID) {
    return DocumentFilter(Kind::tag, tagID);
}

DocumentFilter DocumentFilter::collection(std::int64_t collectionID) {
    return DocumentFilter(Kind::collection, collectionID);
}

DocumentFilter DocumentFilter::smart(SmartQuery query) {
    return DocumentFilter(Kind::smart, std::move(query));
}

std::int64_t DocumentFilter::tagID() const {
    // Tags and collections share the variant's integer alternative, so std::get alone cannot tell
    // them apart: without this check a filter for collection 5 would answer 5 as a tag.
    if (kind_ != Kind::tag) throw std::bad_variant_access();
    return std::get<std::int64_t>(payload_);
}

std::int64_t DocumentFilter::collectionID() const {
    if (kind_ != Kind::collection) throw std::bad_variant_access();
    return std::get<std::int64_t>(payload_);
}

std::size_t hashValue(const DocumentFilter& filter) {
    std::size_t seed = 0;
    // Mixing in the case first lets tag 5 and collection 5 hash differently.
    hashCombine(seed, static_cast<int>(filter.kind_));
    std::visit(
        [&seed](const auto& payload) {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, DocumentFilter::ProjectPayload>) {
                // Whether a root exists is hashed before its text, which sets a missing root apart
                // from an empty one.
                hashCombine(seed, payload.root.has_value());
                if (payload.root) hashCombine(seed, *payload.root);
            } else if constexpr (std::is_same_v<T, SmartQuery>) {
                hashCombine(seed, hashValue(payload));
            } else if constexpr (!std::is_same_v<T, std::monostate>) {
                hashCombine(seed, payload);
            }
        },
        filter.payload_);
    return seed;
}

} // namespace quillet
