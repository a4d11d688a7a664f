// How a document counts in the library, stored as a small integer in the documents' tier
// column. Only primary documents appear in the default lists, most counts and duplicate
// detection.
#pragma once

#include "LibraryCore/Models/JSONCoding.hpp"

#include <cstdint>
#include <optional>

namespace quillet {

enum class DocumentTier : int { primary = 0, dependency = 1, ignored = 2, held = 3 };

constexpr int storedValue(DocumentTier tier) {
    return static_cast<int>(tier);
}

// 0 to 3; any other integer, negative ones included, gives no value.
constexpr std::optional<DocumentTier> documentTierFromStored(std::int64_t value) {
    if (value < 0 || value > 3) return std::nullopt;
    return static_cast<DocumentTier>(value);
}

inline void to_json(JSON& json, DocumentTier tier) {
    json = storedValue(tier);
}

inline void from_json(const JSON& json, DocumentTier& tier) {
    auto decoded = documentTierFromStored(decodeValue<std::int64_t>(json));
    if (!decoded) throw DecodingError("unknown tier");
    tier = *decoded;
}

} // namespace quillet
