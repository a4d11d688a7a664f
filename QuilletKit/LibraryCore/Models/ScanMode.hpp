// The kind of scan, carried in JSON as its case name.
#pragma once

#include "LibraryCore/Models/JSONCoding.hpp"

#include <optional>
#include <string_view>

namespace quillet {

enum class ScanMode { full, changesOnly };

constexpr std::string_view storedName(ScanMode mode) {
    return mode == ScanMode::full ? "full" : "changesOnly";
}

// "full" or "changesOnly" exactly; any other text gives no value.
constexpr std::optional<ScanMode> scanModeFromStored(std::string_view name) {
    if (name == "full") return ScanMode::full;
    if (name == "changesOnly") return ScanMode::changesOnly;
    return std::nullopt;
}

inline void to_json(JSON& json, ScanMode mode) {
    json = storedName(mode);
}

inline void from_json(const JSON& json, ScanMode& mode) {
    auto decoded = scanModeFromStored(decodeValue<std::string>(json));
    if (!decoded) throw DecodingError("unknown scan mode");
    mode = *decoded;
}

} // namespace quillet
