// The kind of a link, stored as its integer code in links.kind.
#pragma once

#include "LibraryCore/Models/JSONCoding.hpp"

#include <cstdint>
#include <optional>

namespace quillet {

enum class LinkKind : int { wiki = 0, markdown = 1, embed = 2 };

constexpr int storedValue(LinkKind kind) {
    return static_cast<int>(kind);
}

// 0 to 2; any other code gives no value.
constexpr std::optional<LinkKind> linkKindFromStored(std::int64_t code) {
    if (code < 0 || code > 2) return std::nullopt;
    return static_cast<LinkKind>(code);
}

inline void to_json(JSON& json, LinkKind kind) {
    json = storedValue(kind);
}

inline void from_json(const JSON& json, LinkKind& kind) {
    auto decoded = linkKindFromStored(decodeValue<std::int64_t>(json));
    if (!decoded) throw DecodingError("unknown link kind");
    kind = *decoded;
}

} // namespace quillet
