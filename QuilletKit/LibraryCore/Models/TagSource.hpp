// Where a tag on a document came from, stored as its integer code in document_tags.source.
// Code 2 (from the file itself) is reserved: nothing writes it, but rows holding it are kept.
#pragma once

#include "LibraryCore/Models/JSONCoding.hpp"

#include <cstdint>
#include <optional>

namespace quillet {

enum class TagSource : int { manual = 0, ai = 1, file = 2 };

constexpr int storedValue(TagSource source) {
    return static_cast<int>(source);
}

// 0, 1 or 2; any other code gives no value.
constexpr std::optional<TagSource> tagSourceFromStored(std::int64_t code) {
    if (code < 0 || code > 2) return std::nullopt;
    return static_cast<TagSource>(code);
}

inline void to_json(JSON& json, TagSource source) {
    json = storedValue(source);
}

inline void from_json(const JSON& json, TagSource& source) {
    auto decoded = tagSourceFromStored(decodeValue<std::int64_t>(json));
    if (!decoded) throw DecodingError("unknown tag source");
    source = *decoded;
}

} // namespace quillet
