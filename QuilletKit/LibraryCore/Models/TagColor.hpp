// The colour of a tag, stored as its integer code 0 to 7 in tags.color. Readers of the tags
// table show an unknown stored code as `none` (see `tagColorFromStoredOrNone`).
#pragma once

#include "LibraryCore/Models/JSONCoding.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillet {

enum class TagColor : int {
    none = 0,
    red = 1,
    orange = 2,
    yellow = 3,
    green = 4,
    blue = 5,
    purple = 6,
    gray = 7
};

inline constexpr std::array<TagColor, 8> allTagColors{
    TagColor::none,  TagColor::red,  TagColor::orange, TagColor::yellow,
    TagColor::green, TagColor::blue, TagColor::purple, TagColor::gray,
};

constexpr int storedValue(TagColor color) {
    return static_cast<int>(color);
}

// 0 to 7; any other code gives no value.
constexpr std::optional<TagColor> tagColorFromStored(std::int64_t code) {
    if (code < 0 || code > 7) return std::nullopt;
    return static_cast<TagColor>(code);
}

// What a row of the tags table reads as: an unknown code shows no colour.
constexpr TagColor tagColorFromStoredOrNone(std::int64_t code) {
    return tagColorFromStored(code).value_or(TagColor::none);
}

std::string_view displayName(TagColor color);

inline void to_json(JSON& json, TagColor color) {
    json = storedValue(color);
}

inline void from_json(const JSON& json, TagColor& color) {
    auto decoded = tagColorFromStored(decodeValue<std::int64_t>(json));
    if (!decoded) throw DecodingError("unknown tag colour");
    color = *decoded;
}

} // namespace quillet
