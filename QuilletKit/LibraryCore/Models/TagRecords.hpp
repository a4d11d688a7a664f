// A tag as the rest of the system sees it: attached to a document record, listed in the
// sidebar, or shown in a document's tag editor with who put it there.
#pragma once

#include "LibraryCore/Models/TagColor.hpp"
#include "LibraryCore/Models/TagSource.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quillet {

struct TagRef {
    std::int64_t id = 0;
    std::string name; // already normalized; unique in the library ignoring ASCII letter case
    TagColor color = TagColor::none;
    std::optional<std::string> emoji; // one character when set, shown instead of the colour dot

    bool operator==(const TagRef&) const = default;
};

struct TagSummary {
    std::int64_t id = 0;
    std::string name;
    TagColor color = TagColor::none;
    std::optional<std::string> emoji;
    bool pinned = false;
    std::int64_t count = 0; // documents carrying the tag that are not ignored

    bool operator==(const TagSummary&) const = default;
};

struct DocumentTag {
    TagRef tag;
    TagSource source = TagSource::manual;
    std::optional<double> confidence; // set when the AI organizer proposed the tag
    bool pending = false;             // an AI tag waiting for the user's confirmation

    std::int64_t id() const { return tag.id; }
    bool operator==(const DocumentTag&) const = default;
};

} // namespace quillet
