/*
 * Folds flat entries into nested lists by recursion. Each call takes the smallest level in its
 * slice as the base, makes items of the entries at that level and passes each deeper stretch to a
 * further call, whose lists are appended to the item before it.
 */
#include "DocumentImport/ListEntry.hpp"

#include <algorithm>

namespace quillet {

namespace {

std::vector<ImportBlock> buildAt(std::span<const ListEntry> entries, int depth) {
    std::vector<ImportBlock> out;
    if (entries.empty()) return out;
    // At the cap every entry counts as the outer level: nothing nests any further.
    const auto deeper = [&](const ListEntry& entry, std::int64_t base) {
        return depth < ListEntry::maximumDepth && entry.level > base;
    };
    // Levels 0, 2, 1, 0 give two outer items. The stretch 2, 1 goes to the next call, where the
    // base is 1 and the 2 nests under an empty item.
    const std::int64_t base =
        std::min_element(entries.begin(), entries.end(), [](const ListEntry& a, const ListEntry& b) {
            return a.level < b.level;
        })->level;
    std::size_t i = 0;
    while (i < entries.size()) {
        // Only the first entry's number is kept as the list's start.
        ImportList list(entries[i].ordered, entries[i].start, {});
        while (i < entries.size()) {
            const ListEntry& entry = entries[i];
            if (!deeper(entry, base)) {
                if (!list.items.empty() && entry.ordered != list.ordered) break;
                list.items.push_back(ImportListItem{entry.blocks, entry.checked});
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < entries.size() && deeper(entries[end], base))
                ++end;
            if (list.items.empty()) list.items.push_back(ImportListItem{});
            auto nested = buildAt(entries.subspan(i, end - i), depth + 1);
            auto& blocks = list.items.back().blocks;
            blocks.insert(blocks.end(), std::make_move_iterator(nested.begin()),
                          std::make_move_iterator(nested.end()));
            i = end;
        }
        out.push_back(ImportBlock::list(std::move(list)));
    }
    return out;
}

} // namespace

std::vector<ImportBlock> ListEntry::build(std::span<const ListEntry> entries) {
    return buildAt(entries, 0);
}

} // namespace quillet
