// Primary documents that share one content, ranked so that the copy to keep comes first.
// `ranked` is the one rule for which copy of a duplicated content the library proposes to
// keep; everything that offers to ignore or trash duplicates goes through it.
#pragma once

#include "LibraryCore/Models/DocumentRecord.hpp"

#include <span>
#include <string>
#include <vector>

namespace quillet {

struct DuplicateGroup {
    std::string contentHash;
    std::vector<DocumentRecord> documents; // in the order of `ranked`

    // Keeper first: not in Downloads, then not looking like a copy, then most recently
    // opened, then the shorter path (in user-perceived characters), then path order. The
    // result does not depend on the input order.
    static std::vector<DocumentRecord> ranked(std::vector<DocumentRecord> records);

    // Whether a path looks like a copy: its lower-cased text contains a copy marker anywhere,
    // folder names included.
    static bool looksLikeCopy(std::string_view path);

    const std::string& id() const { return contentHash; }
    // The group must not be empty; the query layer builds groups of two or more.
    const DocumentRecord& keeper() const { return documents.front(); }
    std::span<const DocumentRecord> copies() const {
        if (documents.empty()) return {};
        return std::span<const DocumentRecord>(documents).subspan(1);
    }

    bool operator==(const DuplicateGroup&) const = default;
};

} // namespace quillet
