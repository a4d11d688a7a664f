// A document a link may mean: what resolution needs to know of it.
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

    bool operator==(const LinkCandidate&) const = default;
};

} // namespace quillet
