// A folder of the sidebar: manual (members are rows of collection_documents) or smart (its
// members are the documents that meet its query).
#pragma once

#include "LibraryCore/Models/SmartQuery.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quillet {

struct DocumentCollection {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> emoji;
    std::optional<SmartQuery> query; // present exactly for a smart folder, even when empty
    std::int64_t count = 0;          // documents it shows, filled when the folder list is read

    bool isSmart() const { return query.has_value(); }
    bool operator==(const DocumentCollection&) const = default;
};

} // namespace quillet
