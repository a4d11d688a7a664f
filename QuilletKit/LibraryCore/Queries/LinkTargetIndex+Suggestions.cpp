// Link completion over the link-target index. Runs at every keystroke while a link is open, so
// it makes one pass over the keys with a prefix and a substring test, looks at candidates only
// for the keys that match, sorts just far enough to find the entries kept, and works out link
// targets only for those.
#include "LibraryCore/Links/LinkKey.hpp"
#include "LibraryCore/Links/LinkResolution.hpp"
#include "LibraryCore/Links/RankedCandidates.hpp"
#include "LibraryCore/Queries/LinkTargetIndex.hpp"
#include "LibraryCore/Scanning/PathText.hpp"
#include "LibraryCore/Scanning/ScanRuleMatcher.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <unordered_set>

namespace quillet {

namespace {

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::size_t characterCount(std::string_view text) {
    return isASCII(text) ? text.size() : unicode::graphemeCount(text);
}

// The last path component without a Markdown extension, in the case it is written in.
std::string_view fileName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name;
    const std::string_view extension = name.substr(dot + 1);
    if (!isASCII(extension)) return name;
    return ScanRuleMatcher::markdownExtensions().contains(unicode::asciiLowercased(extension))
               ? name.substr(0, dot)
               : name;
}

struct Entry {
    int rank = 0;
    int closeness = 0;
    std::size_t nameLength = 0;
    std::size_t order = 0;
    const std::string* path = nullptr;
    std::string_view name;
    mutable std::size_t pathLength = std::string::npos; // measured when first compared

    std::size_t measuredPathLength() const {
        if (pathLength == std::string::npos) pathLength = characterCount(*path);
        return pathLength;
    }
};

bool ranksBefore(const Entry& a, const Entry& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.closeness != b.closeness) return a.closeness < b.closeness;
    if (a.nameLength != b.nameLength) return a.nameLength < b.nameLength;
    if (a.path != b.path) {
        const std::size_t aLength = a.measuredPathLength();
        const std::size_t bLength = b.measuredPathLength();
        if (aLength != bLength) return aLength < bLength;
        if (*a.path != *b.path) return *a.path < *b.path;
    }
    return a.order < b.order;
}

// The file name alone, then with one more of its folders before it each time, until a text
// resolves to the path; all folders when none does.
std::string shortestTarget(std::string_view path, const std::function<bool(const std::string&)>& resolves) {
    const std::vector<std::string_view> folders = pathtext::components(pathtext::parent(path));
    std::string text(fileName(path));
    if (resolves(text)) return text;
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        text = std::string(*folder) + "/" + text;
        if (resolves(text)) return text;
    }
    return text;
}

} // namespace

std::vector<LinkSuggestion> LinkTargetIndex::linkSuggestions(std::string_view typed,
                                                             std::string_view sourcePath,
                                                             const std::optional<std::string>& sourceProject,
                                                             std::size_t limit) const {
    if (limit == 0) return {};
    const std::string query = LinkKey::normalize(typed);
    const std::string_view sourceFolder = pathtext::parent(sourcePath);

    std::vector<Entry> entries;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string& key = keys[i];
        int rank = 0;
        if (!query.empty() && !key.starts_with(query)) {
            if (key.find(query) == std::string::npos) continue;
            rank = 1;
        }
        const std::vector<LinkCandidate>* list = candidatesOfName_[i];
        if (!list) continue;
        const std::size_t firstOfList = entries.size();
        for (const LinkCandidate& candidate : *list) {
            if (candidate.tier == DocumentTier::ignored || candidate.path == sourcePath) continue;
            // A document reached through an alias is still offered under its file name when
            // that file name bears the key too.
            const bool fileNameMatches =
                candidate.byFileName ||
                std::any_of(list->begin(), list->end(), [&](const LinkCandidate& other) {
                    return other.byFileName && other.path == candidate.path;
                });
            // A document is offered once under one name: a key met again gives the same
            // file-name entries, and one document may bear a key twice (file name and alias, two
            // aliases).
            if (fileNameMatches && keyRepeated_[i]) continue;
            const std::string_view name =
                fileNameMatches ? fileName(candidate.path) : std::string_view(names[i]);
            if (!candidate.byFileName &&
                std::any_of(entries.begin() + static_cast<std::ptrdiff_t>(firstOfList), entries.end(),
                            [&](const Entry& e) { return *e.path == candidate.path && e.name == name; }))
                continue;

            Entry entry;
            entry.rank = rank;
            entry.closeness = pathtext::parent(candidate.path) == sourceFolder          ? 0
                              : sourceProject && candidate.projectRoot == sourceProject ? 1
                              : candidate.tier == DocumentTier::primary                 ? 2
                                                                                        : 3;
            entry.nameLength = characterCount(name);
            entry.order = entries.size();
            entry.path = &candidate.path;
            entry.name = name;
            entries.push_back(entry);
        }
    }

    const std::size_t kept = std::min(limit, entries.size());
    std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end(),
                      ranksBefore);

    // Kept entries often share a name (README, index); each name's documents are ranked once
    // for all the link texts tried for them, as the index ranks them when it resolves links.
    std::unordered_map<std::string, std::unique_ptr<RankedCandidates>> ranked;
    std::vector<LinkSuggestion> suggestions;
    suggestions.reserve(kept);
    for (std::size_t k = 0; k < kept; ++k) {
        const Entry& entry = entries[k];
        const std::string key = LinkKey::forFile(*entry.path);
        auto& candidates = ranked[key];
        if (!candidates) {
            const auto found = byKey.find(key);
            candidates = std::make_unique<RankedCandidates>(
                found == byKey.end() ? std::vector<LinkCandidate>() : found->second);
        }
        std::string target = shortestTarget(*entry.path, [&](const std::string& text) {
            const auto chosen = candidates->best(text, LinkKind::wiki, sourcePath, sourceProject);
            return chosen && chosen->path == *entry.path;
        });
        suggestions.push_back({std::string(entry.name), *entry.path, std::move(target)});
    }
    return suggestions;
}

std::string LinkTargetIndex::linkTarget(std::string_view path, std::optional<std::string_view> from,
                                        const std::optional<std::string>& sourceProject) const {
    static const std::vector<LinkCandidate> none;
    const auto found = byKey.find(LinkKey::forFile(path));
    const std::vector<LinkCandidate>& candidates = found == byKey.end() ? none : found->second;
    return shortestTarget(
        path, [&](const std::string& text) { return resolves(text, path, candidates, from, sourceProject); });
}

bool LinkTargetIndex::resolves(std::string_view text, std::string_view path,
                               const std::vector<LinkCandidate>& candidates,
                               std::optional<std::string_view> from,
                               const std::optional<std::string>& sourceProject) {
    if (from) {
        const auto chosen = LinkResolution::best(text, LinkKind::wiki, candidates, *from, sourceProject);
        return chosen && chosen->path == path;
    }
    const LinkResolution::Reach reach(text);
    bool any = false;
    for (const LinkCandidate& candidate : candidates) {
        if (!reach.admits(candidate)) continue;
        if (candidate.path != path) return false;
        any = true;
    }
    return any;
}

} // namespace quillet
