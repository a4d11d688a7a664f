/*
 * Chooses the one document a link means from the candidates bearing its key. Markdown links are
 * settled by path equality alone; other links are first filtered by Reach and then compared
 * pairwise by Ranking, which sees them from the linking document's folder and project.
 */
#include "LibraryCore/Links/LinkResolution.hpp"

#include "LibraryCore/Links/LinkKey.hpp"
#include "Platform/Unicode.hpp"

namespace quillet {

namespace {

std::string_view folderOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

// Holds a view and a reference to the caller's arguments, so it must not outlive the call to
// best().
struct Ranking {
    std::string_view sourceFolder;
    const std::optional<std::string>& sourceProject;

    // Whether `a` ranks strictly before `b`; the first rule that tells them apart decides.
    bool before(const LinkCandidate& a, const LinkCandidate& b) const {
        // A note named as the link reads is meant before one that merely lists the name as
        // an alias (a translation, say), however near the alias-bearer lies.
        if (a.byFileName != b.byFileName) return a.byFileName;
        const bool aHere = folderOf(a.path) == sourceFolder;
        const bool bHere = folderOf(b.path) == sourceFolder;
        if (aHere != bHere) return aHere;
        // Without this test, a source outside any project would favour candidates that also have
        // none, since two empty optionals compare equal.
        if (sourceProject) {
            const bool aProject = a.projectRoot == sourceProject;
            const bool bProject = b.projectRoot == sourceProject;
            if (aProject != bProject) return aProject;
        }
        const bool aPrimary = a.tier == DocumentTier::primary;
        const bool bPrimary = b.tier == DocumentTier::primary;
        if (aPrimary != bPrimary) return aPrimary;
        // Length is counted in characters as a reader sees them, not in bytes, so a path in
        // Chinese is not ranked as longer for its three-byte characters.
        const std::size_t aLength = unicode::graphemeCount(a.path);
        const std::size_t bLength = unicode::graphemeCount(b.path);
        if (aLength != bLength) return aLength < bLength;
        // Byte order of UTF-8 is the order of the scalar values.
        return a.path < b.path;
    }
};

} // namespace

std::optional<LinkCandidate> LinkResolution::best(std::string_view target, LinkKind kind,
                                                  const std::vector<LinkCandidate>& candidates,
                                                  std::string_view sourcePath,
                                                  const std::optional<std::string>& sourceProject) {
    if (kind == LinkKind::markdown) {
        for (const auto& candidate : candidates)
            if (candidate.tier != DocumentTier::ignored && candidate.path == target) return candidate;
        return std::nullopt;
    }

    // Built once for all candidates, as the target's comparable form does not change between them.
    const Reach reach(target);
    std::vector<const LinkCandidate*> remaining;
    remaining.reserve(candidates.size());
    for (const auto& candidate : candidates)
        if (reach.admits(candidate)) remaining.push_back(&candidate);
    if (remaining.empty()) return std::nullopt;

    const Ranking ranking{folderOf(sourcePath), sourceProject};
    const LinkCandidate* chosen = remaining.front();
    // One pass finds the best without sorting. Since before() is strict, the earlier of two
    // candidates that tie on every rule stays chosen.
    for (std::size_t i = 1; i < remaining.size(); ++i)
        if (ranking.before(*remaining[i], *chosen)) chosen = remaining[i];
    return *chosen;
}

std::string LinkResolution::comparableForm(std::string_view path) {
    return LinkKey::normalize(LinkKey::strippingMarkdownExtension(path));
}

// The leading "/" makes the match begin at a whole folder name: "Work/Plan" becomes "/work/plan",
// which ends "/n/work/plan" but not "/n/homework/plan". A bare name leaves the suffix empty and is
// not tested against paths, since its key has already selected the candidates.
LinkResolution::Reach::Reach(std::string_view target) {
    if (target.find('/') != std::string_view::npos) suffix_ = "/" + comparableForm(target);
}

bool LinkResolution::Reach::admits(const LinkCandidate& candidate) const {
    if (candidate.tier == DocumentTier::ignored) return false;
    return suffix_.empty() || comparableForm(candidate.path).ends_with(suffix_);
}

} // namespace quillet
