// What link extraction finds in one document: the aliases of its front matter and every link
// of its body. The index stores the fields exactly as they are here.
#pragma once

#include "LibraryCore/Models/LinkKind.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quillet {

struct ExtractedLink {
    // Wiki links and embeds: the target as written (trimmed; empty for a link into the same
    // document). Markdown links: the absolute, normalised path of the linked file.
    std::string target;
    std::string key;
    std::optional<std::string> anchor;
    std::optional<std::string> alias;
    LinkKind kind = LinkKind::wiki;
    int line = 0; // 1-based, front-matter lines counted
    std::string context;

    bool operator==(const ExtractedLink&) const = default;
};

struct DocumentMetadata {
    std::vector<std::string> aliases; // front-matter order, duplicates kept
    std::vector<ExtractedLink> links; // document order

    bool operator==(const DocumentMetadata&) const = default;
};

} // namespace quillet
