/*
 * Ranks documents of equal content so that the copy to keep comes first. One compact key is
 * computed per record, the keys are sorted, and the records are then moved out in key order. This
 * way the path work is done once per record and whole records are not shuffled during the sort.
 */
#include "LibraryCore/Models/DuplicateGroup.hpp"

#include "Platform/Unicode.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace quillet {

namespace {

constexpr std::array<std::string_view, 5> copyMarkers{"备份", "副本", "backup", "copy", "拷贝"};

// What the comparison looks at, computed once per record rather than once per comparison.
struct RankKey {
    bool isDownload;
    bool isCopy;
    double openedAt; // never opened counts as the earliest time
    std::size_t pathLength;
    std::string normalizedPath;
    std::size_t index;
};

// Each test decides only when the two keys differ, otherwise the next one does. A copy opened
// yesterday therefore still ranks behind an unopened file that does not look like a copy.
bool keepsBefore(const RankKey& a, const RankKey& b) {
    if (a.isDownload != b.isDownload) return !a.isDownload;
    if (a.isCopy != b.isCopy) return !a.isCopy;
    if (a.openedAt != b.openedAt) return a.openedAt > b.openedAt;
    if (a.pathLength != b.pathLength) return a.pathLength < b.pathLength;
    // Byte order of valid UTF-8 is the order of its scalar values.
    return a.normalizedPath < b.normalizedPath;
}

} // namespace

bool DuplicateGroup::looksLikeCopy(std::string_view path) {
    // Lower-casing lets the lower-case markers match any letter case: "/Backup/plan.md" contains
    // "backup".
    std::string lowered = unicode::lowercased(path);
    return std::any_of(copyMarkers.begin(), copyMarkers.end(),
                       [&](std::string_view marker) { return lowered.find(marker) != std::string::npos; });
}

std::vector<DocumentRecord> DuplicateGroup::ranked(std::vector<DocumentRecord> records) {
    std::vector<RankKey> keys;
    keys.reserve(records.size());
    for (std::size_t index = 0; index < records.size(); ++index) {
        const DocumentRecord& record = records[index];
        // Length is counted in characters, not bytes: "/笔记.md" has 6 characters but 10 bytes, so
        // it ranks as shorter than the 9 characters of "/notes.md".
        keys.push_back(RankKey{
            record.source == DocumentSource::downloads,
            looksLikeCopy(record.path),
            record.openedAt ? record.openedAt->secondsSince1970 : -std::numeric_limits<double>::infinity(),
            unicode::graphemeCount(record.path),
            unicode::nfc(record.path),
            index,
        });
    }
    std::stable_sort(keys.begin(), keys.end(), keepsBefore);
    std::vector<DocumentRecord> result;
    result.reserve(records.size());
    // Every index occurs in exactly one key, so no record is moved from twice.
    for (const RankKey& key : keys)
        result.push_back(std::move(records[key.index]));
    return result;
}

} // namespace quillet
