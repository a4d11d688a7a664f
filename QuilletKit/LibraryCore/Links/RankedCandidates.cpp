/*
 * Sorts the candidates of one link key into lookup tables once, so that later links are mostly
 * answered by a map lookup. The constructor gives each candidate that is not ignored an entry, and
 * field() groups entries by folder and keeps the best per project and overall. A Markdown link is
 * looked up by its exact path, a bare name in the field of all entries, and a target naming
 * folders in a field built when that suffix is first met. Those later fields are cached in the
 * object, so resolving changes it and concurrent calls need a lock outside.
 */
#include "LibraryCore/Links/RankedCandidates.hpp"

#include "LibraryCore/Links/LinkResolution.hpp"
#include "Platform/Unicode.hpp"

namespace quillet {

namespace {

// Entries and linking documents both go through this function, so their folders compare equal as
// strings. A file at the root and a path without a slash both give an empty folder.
std::string folderOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash));
}

} // namespace

RankedCandidates::RankedCandidates(std::vector<LinkCandidate> candidates)
    : candidates_(std::move(candidates)) {
    std::vector<std::size_t> everyEntry;
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
        const LinkCandidate& candidate = candidates_[i];
        if (candidate.tier == DocumentTier::ignored) continue;
        // Must come before the push_back below, while entries_.size() is still the new entry's
        // position. With duplicate paths the first one stays.
        byPath_.try_emplace(candidate.path, entries_.size());
        everyEntry.push_back(entries_.size());
        entries_.push_back({i, unicode::graphemeCount(candidate.path), folderOf(candidate.path)});
    }
    // field() reads entries_ and candidates_, so it can run only once the loop has filled them.
    all_ = field(everyEntry);
}

// The part of the ranking that does not depend on the linking document.
bool RankedCandidates::ranksBefore(std::size_t a, std::size_t b) const {
    const LinkCandidate& first = candidates_[entries_[a].index];
    const LinkCandidate& second = candidates_[entries_[b].index];
    const bool firstPrimary = first.tier == DocumentTier::primary;
    const bool secondPrimary = second.tier == DocumentTier::primary;
    if (firstPrimary != secondPrimary) return firstPrimary;
    if (entries_[a].length != entries_[b].length) return entries_[a].length < entries_[b].length;
    // Equal paths rank neither way, so callers keep the entry they met first.
    return first.path < second.path;
}

RankedCandidates::Field RankedCandidates::field(const std::vector<std::size_t>& from) const {
    Field result;
    // A file-name match outranks every alias match, so where there is one the aliases drop out.
    bool anyByName = false;
    for (std::size_t entry : from)
        anyByName = anyByName || candidates_[entries_[entry].index].byFileName;
    for (std::size_t entry : from) {
        const LinkCandidate& candidate = candidates_[entries_[entry].index];
        if (anyByName && !candidate.byFileName) continue;
        result.entries.push_back(entry);
        result.byFolder[entries_[entry].folder].push_back(entry);
        if (!result.bestOfAll || ranksBefore(entry, *result.bestOfAll)) result.bestOfAll = entry;
        if (candidate.projectRoot) {
            // The first entry of a project is inserted as its best; a later one replaces it only
            // if it ranks before it.
            const auto [found, added] = result.bestByProject.try_emplace(*candidate.projectRoot, entry);
            if (!added && ranksBefore(entry, found->second)) found->second = entry;
        }
    }
    return result;
}

std::optional<LinkCandidate> RankedCandidates::best(const Field& field, std::string_view sourcePath,
                                                    const std::optional<std::string>& sourceProject) const {
    // A folder list is created by adding an entry to it, so a folder that is found has at least
    // one and `chosen` is set after the loop.
    if (const auto here = field.byFolder.find(folderOf(sourcePath)); here != field.byFolder.end()) {
        std::optional<std::size_t> chosen;
        bool chosenInProject = false;
        for (std::size_t entry : here->second) {
            const bool inProject =
                sourceProject && candidates_[entries_[entry].index].projectRoot == sourceProject;
            // Project membership decides first and ranksBefore only between equals: a longer path
            // inside the source project beats a shorter one outside it.
            if (!chosen || (inProject != chosenInProject ? inProject : ranksBefore(entry, *chosen))) {
                chosen = entry;
                chosenInProject = inProject;
            }
        }
        return candidates_[entries_[*chosen].index];
    }
    // Reached only when the source folder holds no candidate of this field.
    if (sourceProject)
        if (const auto project = field.bestByProject.find(*sourceProject);
            project != field.bestByProject.end())
            return candidates_[entries_[project->second].index];
    if (!field.bestOfAll) return std::nullopt;
    return candidates_[entries_[*field.bestOfAll].index];
}

std::optional<LinkCandidate> RankedCandidates::best(std::string_view target, LinkKind kind,
                                                    std::string_view sourcePath,
                                                    const std::optional<std::string>& sourceProject) {
    // The target is compared as an exact path here, so neither folder nor project plays a part.
    if (kind == LinkKind::markdown) {
        const auto found = byPath_.find(std::string(target));
        if (found == byPath_.end()) return std::nullopt;
        return candidates_[entries_[found->second].index];
    }
    if (target.find('/') == std::string_view::npos) return best(all_, sourcePath, sourceProject);

    // The leading slash makes the match begin at a folder boundary: "/b/plan" ends "/a/b/plan" but
    // not "/ab/plan".
    std::string suffix = "/" + LinkResolution::comparableForm(target);
    auto narrowed = byPathSuffix_.find(suffix);
    if (narrowed == byPathSuffix_.end()) {
        // Filled for all entries at once and in their order, as the loop below uses one index for
        // both lists.
        if (comparablePaths_.empty())
            for (const Entry& entry : entries_)
                comparablePaths_.push_back(LinkResolution::comparableForm(candidates_[entry.index].path));
        std::vector<std::size_t> matching;
        for (std::size_t entry = 0; entry < entries_.size(); ++entry)
            if (comparablePaths_[entry].ends_with(suffix)) matching.push_back(entry);
        // An empty result is cached too, so a target that matches nothing is searched for only
        // once.
        narrowed = byPathSuffix_.emplace(std::move(suffix), field(matching)).first;
    }
    return best(narrowed->second, sourcePath, sourceProject);
}

} // namespace quillet
