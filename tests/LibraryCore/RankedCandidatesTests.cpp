// The prepared candidates of a link key must choose exactly what the plain ranking chooses,
// for every kind of link and every linking document; many random libraries small enough to
// collide often (same folders, same names, same projects) are compared link by link.
#include "LibraryCore/Links/LinkResolution.hpp"
#include "LibraryCore/Links/RankedCandidates.hpp"

#include <gtest/gtest.h>
#include <random>

namespace quillet {
namespace {

// Turns a choice into its id and keeps "nothing chosen" as an empty optional, so two rankings that
// both find no candidate compare as equal.
std::optional<std::int64_t> idOf(const std::optional<LinkCandidate>& candidate) {
    return candidate ? std::optional<std::int64_t>(candidate->id) : std::nullopt;
}

TEST(RankedCandidatesTest, ChoosesWhatThePlainRankingChoosesForEveryLinkAndSource) {
    const std::vector<std::string> folders = {"/h/p1",   "/h/p1/docs", "/h/p2",          "/h/p2/docs",
                                              "/h/笔记", "/h",         "/h/p1/docs/deep"};
    // The names differ in case, extension and script, and one spells its accent as a separate
    // combining character.
    const std::vector<std::string> names = {"Plan.md", "plan.markdown", "计划.md", "Plan", "e\u0301.md"};
    const std::vector<std::optional<std::string>> projects = {std::nullopt, "/h/p1", "/h/p2"};
    const std::vector<DocumentTier> tiers = {DocumentTier::primary, DocumentTier::dependency,
                                             DocumentTier::held, DocumentTier::ignored};
    // Targets range from a bare name through partial paths to absolute ones, and one names a
    // folder that no candidate has.
    const std::vector<std::string> targets = {"Plan",      "docs/Plan", "p1/docs/Plan.md", "/h/p1/Plan.md",
                                              "笔记/计划", "deep/plan", "nowhere/Plan",    "/h/p2/docs/Plan"};

    // The fixed seed repeats the same draws on every run, so a reported library number can be
    // found again.
    std::mt19937 random(20240611);
    const auto any = [&](const auto& list) { return list[random() % list.size()]; };
    int compared = 0;
    for (int library = 0; library < 300; ++library) {
        std::vector<LinkCandidate> candidates;
        // From 0 to 11 candidates, so empty libraries are compared too. Seven folders and five
        // names allow only 35 paths, which makes repeated paths common.
        const std::size_t count = random() % 12;
        for (std::size_t i = 0; i < count; ++i) {
            // Ids count up from 1 and are unique within a library, so even candidates with the
            // same path can be told apart in the comparison.
            LinkCandidate candidate{static_cast<std::int64_t>(i + 1), any(folders) + "/" + any(names),
                                    any(projects), any(tiers), random() % 3 != 0};
            candidates.push_back(candidate);
        }
        // Built once and then asked 40 times, so an earlier question must not change a later
        // answer.
        RankedCandidates ranked(candidates);
        for (int link = 0; link < 40; ++link) {
            const std::string target = any(targets);
            const LinkKind kind = static_cast<LinkKind>(random() % 3);
            const std::string source = any(folders) + "/source.md";
            const std::optional<std::string> project = any(projects);
            ASSERT_EQ(idOf(ranked.best(target, kind, source, project)),
                      idOf(LinkResolution::best(target, kind, candidates, source, project)))
                << "library " << library << " target " << target << " from " << source;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 300 * 40);
}

} // namespace
} // namespace quillet
