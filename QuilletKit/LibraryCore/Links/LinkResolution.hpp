// The one rule that turns a link into a document, seen from the document that holds the link.
// The index, the reader and link completion all call it, so they always agree. Pure.
#pragma once

#include "LibraryCore/Links/LinkCandidate.hpp"
#include "LibraryCore/Models/LinkKind.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace quillet {

class LinkResolution {
public:
    LinkResolution() = delete;

    // `candidates` are the documents bearing the link's key; ignored ones are never chosen.
    // Markdown links need an exact path; wiki links and embeds prefer a file-name match to an
    // alias match, then the linking document's folder, then its project, then primary
    // documents, shorter paths and text order.
    static std::optional<LinkCandidate> best(std::string_view target, LinkKind kind,
                                             const std::vector<LinkCandidate>& candidates,
                                             std::string_view sourcePath,
                                             const std::optional<std::string>& sourceProject);
};

} // namespace quillet
