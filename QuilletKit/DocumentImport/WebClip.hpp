// The result of clipping a web link, as the library writes it: the page's main content, the
// title the note is named after, the clipped link (its absolute string is the import's source)
// and the clipper's hash of the content, compared only as an opaque string.
#pragma once

#include "DocumentImport/ImportedDocument.hpp"

#include <string>

namespace quillet {

struct WebClip {
    ImportedDocument document;
    std::string title;
    std::string link; // absolute URL string
    std::string contentHash;
    bool operator==(const WebClip&) const = default;
};

} // namespace quillet
