// One search result: the document, a short excerpt around the hit and the terms to highlight.
#pragma once

#include "LibraryCore/Models/DocumentRecord.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace quillet {

struct SearchHit {
    DocumentRecord document;
    std::string snippet;
    std::vector<std::string> terms;

    std::int64_t id() const { return document.id; }
    bool operator==(const SearchHit&) const = default;
};

} // namespace quillet
