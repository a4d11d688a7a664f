// Heading ids: one slugger per render hands out ids that are unique within the rendered page.
// The builder copies the slugger into nested builders and takes it back afterwards, so the
// fields stay public; an embedded note renders with a slugger of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quillet {

struct HeadingSlugger {
    // Every id handed out so far, each with the suffix to try next where a later heading has it
    // for its base slug.
    std::unordered_map<std::string, int64_t> used;

    // A new id for the heading text, never one this slugger handed out before.
    std::string slug(std::string_view text);

    // The heading's id without a uniqueness suffix: lower case, each white-space scalar a "-",
    // letters, marks, numbers, "_" and "-" kept, everything else dropped; "section" when empty.
    static std::string baseSlug(std::string_view text);
};

} // namespace quillet
