// A document a link may mean: what resolution needs to know of it, and whether it answers
// to the link's key by its file name or only through an alias.
#pragma once

#include "LibraryCore/Models/DocumentTier.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quillet {

struct LinkCandidate {
    std::int64_t id = 0;
    std::string path;
    std::optional<std::string> projectRoot;
    DocumentTier tier = DocumentTier::primary;
    // Whether the document bears the key as its file name; false when only an alias does.
    bool byFileName = true;

    bool operator==(const LinkCandidate&) const = default;
};

} // namespace quillet
