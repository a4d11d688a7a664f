// Link completion over the link-target index. Runs at every keystroke while a link is open, so
// it makes one pass over the keys with a prefix and a substring test, looks at candidates only
// for the keys that match, sorts just far enough to find the entries kept, and works out link
// targets only for those.
#include "LibraryCore/Links/LinkKey.hpp"
#include "LibraryCore/Links/LinkResolution.hpp"
#include "LibraryCore/Queries/LinkTargetIndex.hpp"
#include "LibraryCore/Scanning/ScanRuleMatcher.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <unordered_set>

namespace quillet {

namespace {

std::string_view folderOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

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

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string comparableForm(std::string_view path) {
    return LinkKey::normalize(LinkKey::strippingMarkdownExtension(path));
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

struct PairHash {
    std::size_t operator()(const std::pair<std::string_view, std::string_view>& pair) const noexcept {
        const std::hash<std::string_view> hash;
        return hash(pair.first) * 31 + hash(pair.second);
    }
};

} // namespace

std::vector<LinkSuggestion> LinkTargetIndex::linkSuggestions(std::string_view typed,
                                                             std::string_view sourcePath,
                                                             const std::optional<std::string>& sourceProject,
                                                             std::size_t limit) const {
    if (limit == 0) return {};
    const std::string query = LinkKey::normalize(typed);
    const std::string_view sourceFolder = folderOf(sourcePath);

    std::vector<Entry> entries;
    std::unordered_set<std::pair<std::string_view, std::string_view>, PairHash> taken;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string& key = keys[i];
        int rank = 0;
        if (!query.empty() && !key.starts_with(query)) {
            if (key.find(query) == std::string::npos) continue;
            rank = 1;
        }
        const auto found = byKey.find(key);
        if (found == byKey.end()) continue;
        const std::vector<LinkCandidate>& candidates = found->second;
        for (const LinkCandidate& candidate : candidates) {
            if (candidate.tier == DocumentTier::ignored || candidate.path == sourcePath) continue;
            // A document reached through an alias is still offered under its file name when
            // that file name bears the key too.
            const bool fileNameMatches =
                candidate.byFileName ||
                std::any_of(candidates.begin(), candidates.end(), [&](const LinkCandidate& other) {
                    return other.byFileName && other.path == candidate.path;
                });
            const std::string_view name =
                fileNameMatches ? fileName(candidate.path) : std::string_view(names[i]);
            if (!taken.emplace(candidate.path, name).second) continue;

            Entry entry;
            entry.rank = rank;
            entry.closeness = folderOf(candidate.path) == sourceFolder                  ? 0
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
    std::vector<LinkSuggestion> suggestions;
    suggestions.reserve(kept);
    for (std::size_t k = 0; k < kept; ++k) {
        const Entry& entry = entries[k];
        suggestions.push_back(
            {std::string(entry.name), *entry.path, linkTarget(*entry.path, sourcePath, sourceProject)});
    }
    return suggestions;
}

std::string LinkTargetIndex::linkTarget(std::string_view path, std::optional<std::string_view> from,
                                        const std::optional<std::string>& sourceProject) const {
    const std::string_view name = fileName(path);
    static const std::vector<LinkCandidate> none;
    const auto found = byKey.find(LinkKey::forFile(path));
    const std::vector<LinkCandidate>& candidates = found == byKey.end() ? none : found->second;

    std::vector<std::string_view> folders;
    const std::string_view folder = folderOf(path);
    for (std::size_t start = 0; start <= folder.size();) {
        std::size_t slash = folder.find('/', start);
        if (slash == std::string_view::npos) slash = folder.size();
        if (slash > start) folders.push_back(folder.substr(start, slash - start));
        start = slash + 1;
    }

    std::string text(name);
    if (resolves(text, path, candidates, from, sourceProject)) return text;
    for (auto folderIt = folders.rbegin(); folderIt != folders.rend(); ++folderIt) {
        text = std::string(*folderIt) + "/" + text;
        if (resolves(text, path, candidates, from, sourceProject)) return text;
    }
    return text;
}

bool LinkTargetIndex::resolves(std::string_view text, std::string_view path,
                               const std::vector<LinkCandidate>& candidates,
                               std::optional<std::string_view> from,
                               const std::optional<std::string>& sourceProject) {
    if (from) {
        const auto chosen = LinkResolution::best(text, LinkKind::wiki, candidates, *from, sourceProject);
        return chosen && chosen->path == path;
    }
    const bool qualified = text.find('/') != std::string_view::npos;
    const std::string suffix = qualified ? "/" + comparableForm(text) : std::string();
    bool any = false;
    for (const LinkCandidate& candidate : candidates) {
        if (candidate.tier == DocumentTier::ignored) continue;
        if (qualified && !endsWith(comparableForm(candidate.path), suffix)) continue;
        if (candidate.path != path) return false;
        any = true;
    }
    return any;
}

} // namespace quillet
