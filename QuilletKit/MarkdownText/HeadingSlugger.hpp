// Heading ids: one slugger per render hands out ids that are unique within the rendered page.
// The builder copies the slugger into nested builders and takes it back afterwards, so the
// fields stay public; an embedded note renders with a slugger of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quillet {

struct HeadingSlugger {
    std::unordered_set<std::string> used;                // every id handed out so far
    std::unordered_map<std::string, int64_t> nextSuffix; // per base slug, the suffix to try next

    // A new id for the heading text, never one this slugger handed out before.
    std::string slug(std::string_view text);

    // The heading's id without a uniqueness suffix: lower case, each white-space scalar a "-",
    // letters, marks, numbers, "_" and "-" kept, everything else dropped; "section" when empty.
    static std::string baseSlug(std::string_view text);
};

} // namespace quillet
