// The folders read while one render looks up image embeds under other letter cases. Every
// picture of a page searches the same few folders (the document's, its attachment folders,
// the one above), so each is read once per render and kept, with its names case-folded, for
// the pictures after it. A render is short: a file added meanwhile is seen by the next one.
// One render at a time; the builder's copies share a single instance.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

class FolderListings {
public:
    // The entries of `folder` ("" for the root) whose names are `name` apart from letter case,
    // other than `name` itself, as paths in byte order of their names for a stable answer.
    // An unreadable folder has none.
    std::vector<std::string> otherCaseEntries(const std::string& folder, std::string_view name);

private:
    struct Entry {
        std::string name;
        std::string folded;
    };

    // Sorted by name; read on first use.
    const std::vector<Entry>& entries(const std::string& folder);

    std::map<std::string, std::vector<Entry>, std::less<>> listed;
};

} // namespace quillet
