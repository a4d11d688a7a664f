// Link completion over the link-target index. Runs at every keystroke while a link is open, so
// the work that depends on neither the typed text nor the linking document is done once: every
// (name, document) pair is measured and put in the order the ranking gives documents outside
// the linking folder and project. A keystroke then tests the keys against the text, ranks the
// folder's and project's few documents in full, and walks the other pairs in order only until
// the list is full; link targets are worked out for the entries kept.
#include "LibraryCore/Links/LinkKey.hpp"
#include "LibraryCore/Links/LinkResolution.hpp"
#include "LibraryCore/Links/RankedCandidates.hpp"
#include "LibraryCore/Queries/LinkTargetIndex.hpp"
#include "LibraryCore/Scanning/PathText.hpp"
#include "LibraryCore/Scanning/ScanRuleMatcher.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <unordered_set>

namespace quillet {

namespace {

std::size_t characterCount(std::string_view text) {
    return unicode::isASCII(text) ? text.size() : unicode::graphemeCount(text);
}

// The last path component without a Markdown extension, in the case it is written in.
std::string_view fileName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name;
    const std::string_view extension = name.substr(dot + 1);
    if (!unicode::isASCII(extension)) return name;
    return ScanRuleMatcher::markdownExtensions().contains(unicode::asciiLowercased(extension))
               ? name.substr(0, dot)
               : name;
}

struct Entry {
    int rank = 0;
    int closeness = 0;
    std::size_t nameLength = 0;
    std::size_t pathLength = 0;
    std::size_t order = 0;
    const std::string* path = nullptr;
    std::string_view name;
};

bool ranksBefore(const Entry& a, const Entry& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.closeness != b.closeness) return a.closeness < b.closeness;
    if (a.nameLength != b.nameLength) return a.nameLength < b.nameLength;
    if (a.path != b.path) {
        if (a.pathLength != b.pathLength) return a.pathLength < b.pathLength;
        if (*a.path != *b.path) return *a.path < *b.path;
    }
    return a.order < b.order;
}

constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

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

struct LinkTargetIndex::Offers {
    struct Offer {
        std::uint32_t name = 0;     // into names and keys
        std::uint32_t position = 0; // into the name's candidates
        std::uint32_t nameLength = 0;
        std::uint32_t pathLength = 0;
        std::uint32_t order = 0; // the pair's place in name order, then candidate order
        std::uint32_t folder = 0;
        std::uint32_t project = none;
        std::uint8_t closeness = 2; // 2 primary, 3 any other tier
        bool underFileName = false;
    };
    // Ordered by closeness (as for a document outside the linking folder and project), name
    // length, path length, path and order: for each rank, the order in which those documents
    // are offered.
    std::vector<Offer> offers;
    std::unordered_map<std::string, std::uint32_t> folderIDs;
    std::unordered_map<std::string, std::uint32_t> projectIDs;
    std::vector<std::vector<std::uint32_t>> inFolder; // per folder: indexes into `offers`
    std::vector<std::vector<std::uint32_t>> inProject;
};

const LinkTargetIndex::Offers& LinkTargetIndex::offers() const {
    std::call_once(offers_->built, [&] {
        auto made = std::make_shared<Offers>();
        std::vector<Offers::Offer>& offers = made->offers;
        const auto intern = [](std::unordered_map<std::string, std::uint32_t>& ids, std::string_view text) {
            return ids.try_emplace(std::string(text), static_cast<std::uint32_t>(ids.size())).first->second;
        };
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const std::vector<LinkCandidate>* list = candidatesOfName_[i];
            if (!list) continue;
            const std::size_t firstOfList = offers.size();
            for (std::size_t j = 0; j < list->size(); ++j) {
                const LinkCandidate& candidate = (*list)[j];
                if (candidate.tier == DocumentTier::ignored) continue;
                // A document reached through an alias is still offered under its file name when
                // that file name bears the key too.
                const bool fileNameMatches =
                    candidate.byFileName ||
                    std::any_of(list->begin(), list->end(), [&](const LinkCandidate& other) {
                        return other.byFileName && other.path == candidate.path;
                    });
                // A document is offered once under one name: a key met again gives the same
                // file-name pairs, and one document may bear a key twice (file name and alias,
                // two aliases).
                if (fileNameMatches && keyRepeated_[i]) continue;
                const std::string_view name =
                    fileNameMatches ? fileName(candidate.path) : std::string_view(names[i]);
                if (!candidate.byFileName &&
                    std::any_of(offers.begin() + static_cast<std::ptrdiff_t>(firstOfList), offers.end(),
                                [&](const Offers::Offer& o) {
                                    const LinkCandidate& other = (*list)[o.position];
                                    return other.path == candidate.path &&
                                           (o.underFileName ? fileName(other.path)
                                                            : std::string_view(names[o.name])) == name;
                                }))
                    continue;
                Offers::Offer offer;
                offer.name = static_cast<std::uint32_t>(i);
                offer.position = static_cast<std::uint32_t>(j);
                offer.nameLength = static_cast<std::uint32_t>(characterCount(name));
                offer.pathLength = static_cast<std::uint32_t>(characterCount(candidate.path));
                offer.order = static_cast<std::uint32_t>(offers.size());
                offer.folder = intern(made->folderIDs, pathtext::parent(candidate.path));
                if (candidate.projectRoot) offer.project = intern(made->projectIDs, *candidate.projectRoot);
                offer.closeness = candidate.tier == DocumentTier::primary ? 2 : 3;
                offer.underFileName = fileNameMatches;
                offers.push_back(offer);
            }
        }
        const auto pathOf = [&](const Offers::Offer& offer) -> const std::string& {
            return (*candidatesOfName_[offer.name])[offer.position].path;
        };
        std::sort(offers.begin(), offers.end(), [&](const Offers::Offer& a, const Offers::Offer& b) {
            if (a.closeness != b.closeness) return a.closeness < b.closeness;
            if (a.nameLength != b.nameLength) return a.nameLength < b.nameLength;
            if (a.pathLength != b.pathLength) return a.pathLength < b.pathLength;
            if (const int byPath = pathOf(a).compare(pathOf(b)); byPath != 0) return byPath < 0;
            return a.order < b.order;
        });
        made->inFolder.resize(made->folderIDs.size());
        made->inProject.resize(made->projectIDs.size());
        for (std::size_t k = 0; k < offers.size(); ++k) {
            made->inFolder[offers[k].folder].push_back(static_cast<std::uint32_t>(k));
            if (offers[k].project != none)
                made->inProject[offers[k].project].push_back(static_cast<std::uint32_t>(k));
        }
        offers_->offers = std::move(made);
    });
    return *offers_->offers;
}

void LinkTargetIndex::prepareCompletion() const {
    if (!keys.empty()) (void)offers();
}

std::vector<LinkSuggestion> LinkTargetIndex::linkSuggestions(std::string_view typed,
                                                             std::string_view sourcePath,
                                                             const std::optional<std::string>& sourceProject,
                                                             std::size_t limit) const {
    if (limit == 0 || keys.empty()) return {};
    const std::string query = LinkKey::normalize(typed);
    const Offers& all = offers();

    // Per name: 0 when its key starts with the text, 1 when it only contains it, -1 otherwise.
    std::vector<std::int8_t> rankOfName;
    if (!query.empty()) {
        rankOfName.resize(keys.size(), -1);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i].starts_with(query))
                rankOfName[i] = 0;
            else if (keys[i].find(query) != std::string::npos)
                rankOfName[i] = 1;
        }
    }
    const auto rankOf = [&](const Offers::Offer& offer) {
        return query.empty() ? 0 : rankOfName[offer.name];
    };
    const auto entryOf = [&](const Offers::Offer& offer, int rank, int closeness) {
        const LinkCandidate& candidate = (*candidatesOfName_[offer.name])[offer.position];
        Entry entry;
        entry.rank = rank;
        entry.closeness = closeness;
        entry.nameLength = offer.nameLength;
        entry.pathLength = offer.pathLength;
        entry.order = offer.order;
        entry.path = &candidate.path;
        entry.name = offer.underFileName ? fileName(candidate.path) : std::string_view(names[offer.name]);
        return entry;
    };

    // The linking document's folder and project are few documents, ranked in full.
    const auto folderFound = all.folderIDs.find(std::string(pathtext::parent(sourcePath)));
    const std::uint32_t sourceFolder = folderFound == all.folderIDs.end() ? none : folderFound->second;
    std::uint32_t project = none;
    if (sourceProject)
        if (const auto found = all.projectIDs.find(*sourceProject); found != all.projectIDs.end())
            project = found->second;
    std::vector<Entry> entries;
    std::size_t leadingNear = 0;
    const auto takeNear = [&](const std::vector<std::vector<std::uint32_t>>& groups, std::uint32_t group,
                              int closeness) {
        if (group == none) return;
        for (const std::uint32_t k : groups[group]) {
            const Offers::Offer& offer = all.offers[k];
            if (closeness == 1 && offer.folder == sourceFolder) continue;
            const int rank = rankOf(offer);
            if (rank < 0) continue;
            Entry entry = entryOf(offer, rank, closeness);
            if (*entry.path == sourcePath) continue;
            leadingNear += rank == 0;
            entries.push_back(entry);
        }
    };
    takeNear(all.inFolder, sourceFolder, 0);
    takeNear(all.inProject, project, 1);

    // The rest come in their offering order, so of each rank only the first `limit` can be
    // kept, and none of the second rank once the first fills the list.
    std::size_t leading = 0;
    std::size_t inner = 0;
    for (const Offers::Offer& offer : all.offers) {
        if (leadingNear + leading >= limit) break;
        if (offer.folder == sourceFolder || (project != none && offer.project == project)) continue;
        const int rank = rankOf(offer);
        if (rank < 0 || (rank == 1 && inner >= limit)) continue;
        Entry entry = entryOf(offer, rank, offer.closeness);
        if (*entry.path == sourcePath) continue;
        (rank == 0 ? leading : inner) += 1;
        entries.push_back(entry);
    }

    const std::size_t kept = std::min(limit, entries.size());
    std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end(),
                      ranksBefore);

    // Kept entries often share a name (README, index); each name's documents are ranked once
    // for all the link texts tried for them, as the index ranks them when it resolves links,
    // and stay ranked for the next keystrokes.
    std::lock_guard guard(offers_->rankedMutex);
    auto& ranked = offers_->ranked;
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
