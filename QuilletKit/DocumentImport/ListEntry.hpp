// One flat list paragraph as a reader meets it (Word numbering, rich-text bullets), and the
// fold that nests a run of them into list blocks by level. The fold's nesting is capped: past
// 256 levels the remaining entries are kept as items of the deepest list, so a file that
// claims a hundred thousand levels cannot overflow the stack here or in the writer.
#pragma once

#include "DocumentImport/ImportedDocument.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quillet {

struct ListEntry {
    std::int64_t level = 0; // 0 is the outermost
    bool ordered = false;
    std::int64_t start = 1; // this item's own number
    std::vector<ImportBlock> blocks;
    std::optional<bool> checked; // present for task items

    static constexpr int maximumDepth = 256;

    // The smallest level is the outer one; an entry of that level with another ordered flag
    // starts a new list; deeper stretches nest under the item before them (an empty item
    // first when there is none).
    static std::vector<ImportBlock> build(std::span<const ListEntry> entries);

    bool operator==(const ListEntry&) const = default;
};

} // namespace quillet
