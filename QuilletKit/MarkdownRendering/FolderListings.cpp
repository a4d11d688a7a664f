// Folder listings kept for one render; see the header.
#include "MarkdownRendering/FolderListings.hpp"

#include "Platform/Unicode.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace quillet {

// Both sides are case-folded before they are compared. Several entries can match where the file
// system keeps names that differ only in case apart.
std::vector<std::string> FolderListings::otherCaseEntries(const std::string& folder, std::string_view name) {
    const std::string wanted = unicode::caseFolded(name);
    std::vector<std::string> found;
    for (const Entry& entry : entries(folder)) {
        if (entry.name != name && entry.folded == wanted) found.push_back(folder + "/" + entry.name);
    }
    return found;
}

const std::vector<FolderListings::Entry>& FolderListings::entries(const std::string& folder) {
    // The place is taken before the folder is read, so one that is empty or unreadable is not
    // tried again. Map nodes stay put, so returned references survive later insertions.
    auto [place, added] = listed.try_emplace(folder);
    if (!added) return place->second;
    std::vector<Entry>& read = place->second;
    std::error_code error;
    // With the error code, a failed open or step ends the loop instead of throwing.
    for (std::filesystem::directory_iterator entries(folder.empty() ? "/" : folder, error), end;
         !error && entries != end; entries.increment(error)) {
        std::string entryName = entries->path().filename().string();
        std::string folded = unicode::caseFolded(entryName);
        read.push_back({std::move(entryName), std::move(folded)});
    }
    std::sort(read.begin(), read.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return read;
}

} // namespace quillet
