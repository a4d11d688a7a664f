// Word list numbering: the abstract definitions and instances of the numbering part, and the
// counters that advance paragraph by paragraph as the reader meets numbered paragraphs.
// Counters belong to the abstract definition, so every instance of one definition continues
// one sequence until an instance with start overrides restarts it, once, at its first use.
// Counter arithmetic saturates at the ends of the 64-bit range instead of overflowing.
#pragma once

#include "DocumentImport/XMLElement.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quillet {

struct Numbering {
    struct Level {
        std::string format = "decimal";
        std::string text; // "%1." and the like; %k stands for level k - 1's number
        std::int64_t start = 1;
        bool operator==(const Level&) const = default;
    };
    using Levels = std::map<std::int64_t, Level>;

    struct Instance {
        std::string abstract;
        Levels levels;
        std::map<std::int64_t, std::int64_t> startOverrides;
    };

    std::map<std::string, Instance> instances;
    std::map<std::string, std::map<std::int64_t, std::int64_t>> counters;
    std::set<std::string> restarted;

    // The w:lvl children of an abstract definition or level override, by level.
    static Levels levels(xml::Element element);
    // Reads a numbering part's root (w:numbering).
    static Numbering load(xml::Element root);

    // Counts one paragraph of the instance at the level; returns its label ("" for bullets and
    // "none"), or none when the instance or the level is undefined (nothing changes then).
    std::optional<std::string> advance(const std::string& id, std::int64_t level);
    // The current number at the instance's level, once advanced.
    std::optional<std::int64_t> counter(const std::string& id, std::int64_t level) const;

    static std::string format(std::int64_t number, std::string_view format);
    static std::string roman(std::int64_t number);
    static std::string chinese(std::int64_t number);
};

// An optionally signed decimal integer with nothing around it; none when it does not parse.
std::optional<std::int64_t> parseInteger(std::string_view text);

} // namespace quillet
