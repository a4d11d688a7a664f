/*
 * Checks the in-memory side of link queries: a graph of the whole library cut to a limit, a walk
 * outward from one document, and the index that suggests and resolves link targets. The graph
 * builder counts links per node, drops orphans if asked, and then cuts. The walk takes in edges
 * until it is full and hands back those between documents that still exist.
 */
#include "LibraryCore/Queries/LinkGraphBuilder.hpp"
#include "LibraryCore/Queries/LinkTargetIndex.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace quillet {
namespace {

// Degrees start at zero; the builder has to fill them in from the links.
std::vector<LinkGraph::Node> nodes(std::initializer_list<std::int64_t> ids) {
    std::vector<LinkGraph::Node> result;
    for (auto id : ids)
        result.push_back({id, "doc " + std::to_string(id), 0});
    return result;
}

// Keeps the graph's own order, so comparing the result checks the order as well.
std::vector<std::int64_t> ids(const LinkGraph& graph) {
    std::vector<std::int64_t> result;
    for (const auto& node : graph.nodes)
        result.push_back(node.id);
    return result;
}

TEST(LibraryGraph, TheLimitKeepsTheBestConnectedAndCountsTheRest) {
    // Degrees: 9 → 5, 4 → 5, 1 → 3 (through neighbours 10…17), 20 has none.
    std::vector<LinkEdge> links;
    for (std::int64_t other : {10, 11, 12, 13, 14})
        links.push_back({9, other});
    // These links point into 4 while those of 9 point out, so both directions must count for the
    // degrees to be equal.
    for (std::int64_t other : {10, 11, 12, 13, 15})
        links.push_back({other, 4});
    for (std::int64_t other : {15, 16, 17})
        links.push_back({1, other});
    const auto all = nodes({1, 4, 9, 10, 11, 12, 13, 14, 15, 16, 17, 20});

    // Twelve nodes less the orphan 20 leave eleven; keeping two of them gives the nine omitted.
    const LinkGraph cut = LinkGraphBuilder::library(links, all, false, 2);
    EXPECT_EQ(ids(cut), (std::vector<std::int64_t>{4, 9})); // equal degrees: smaller id first
    EXPECT_EQ(cut.nodes[0].degree, 5);
    EXPECT_EQ(cut.omitted, 9);      // the orphan 20 was dropped before the cut, not omitted
    EXPECT_TRUE(cut.edges.empty()); // 4 and 9 are not linked to each other

    // A limit that cuts nothing leaves the read order and keeps every edge.
    const LinkGraph whole = LinkGraphBuilder::library(links, all, true, all.size());
    EXPECT_EQ(ids(whole), ids(LinkGraph{all, {}, 0}));
    EXPECT_EQ(whole.omitted, 0);
    EXPECT_EQ(whole.edges, links);
    // With orphans requested, 20 stays in its place at the end.
    EXPECT_EQ(whole.nodes.back().degree, 0);
}

TEST(LibraryGraph, WithoutLinksAndOrphansNothingIsLeft) {
    // An orphan that was dropped is not counted as omitted, so the result equals an empty graph.
    EXPECT_EQ(LinkGraphBuilder::library({}, nodes({1, 2}), false, 10), LinkGraph{});
}

// The limit of 3 includes the starting document 1. Edges are followed from either end, so 3 is
// admitted although it links to 1. Once the walk is full, an edge between two admitted ids, such
// as 2 to 3, is still recorded.
TEST(LocalGraphWalk, AdmitsIdsInArrivalOrderUpToTheLimit) {
    LocalGraphWalk walk(1, 3);
    ASSERT_TRUE(walk.canGrow());
    walk.admit(1, 2);
    walk.admit(3, 1);
    walk.admit(1, 4); // the walk is full: 4 is not admitted, its edge is dropped at the end
    walk.admit(2, 3);
    walk.finishLevel();
    EXPECT_FALSE(walk.canGrow());
    EXPECT_EQ(walk.visited(), (std::unordered_set<std::int64_t>{1, 2, 3}));
    auto edges = walk.edges({1, 2, 3});
    // Sorted first because the order of the edges is not part of what is checked.
    std::sort(edges.begin(), edges.end(),
              [](auto a, auto b) { return std::pair(a.from, a.to) < std::pair(b.from, b.to); });
    EXPECT_EQ(edges, (std::vector<LinkEdge>{{1, 2}, {2, 3}, {3, 1}}));
    // A document that vanished takes its edges with it.
    EXPECT_EQ(walk.edges({1, 3}), (std::vector<LinkEdge>{{3, 1}}));
}

// The starting document already uses up a limit of one.
TEST(LocalGraphWalk, ALimitOfOneNeverGrows) {
    LocalGraphWalk walk(7, 1);
    EXPECT_FALSE(walk.canGrow());
}

// Names must go through sortedNames first, since suggestions come out in that order. Without
// candidates this index can suggest but not resolve.
LinkTargetIndex indexOf(std::vector<std::string> names) {
    return LinkTargetIndex({}, LinkTargetIndex::sortedNames(std::move(names)));
}

TEST(LinkTargetIndex, SuggestionsPutNamesStartingWithTheTextFirst) {
    const LinkTargetIndex index = indexOf({"xab", "abc", "Project Plan", "ab", "ab", "zz"});
    // Shorter names come first, equal lengths run alphabetically, and the duplicate "ab" is
    // merged. The keys run parallel to the names, in lower case.
    EXPECT_EQ(index.names, (std::vector<std::string>{"ab", "zz", "abc", "xab", "Project Plan"}));
    EXPECT_EQ(index.keys[4], "project plan");

    // For "AB" the names that start with the text come first, then "xab", which merely contains
    // it; the limit is applied after that ordering. Empty text matches every name.
    const struct {
        const char* typed;
        std::size_t limit;
        std::vector<std::string> expected;
    } cases[] = {
        {"AB", 10, {"ab", "abc", "xab"}},
        {"AB", 2, {"ab", "abc"}},
        {"", 3, {"ab", "zz", "abc"}},
        {"plan", 10, {"Project Plan"}},
        {"project ", 10, {"Project Plan"}},
        {"ab ", 10, {}}, // a trailing space must match a space
        {"ab", 0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(index.suggestions(c.typed, c.limit), c.expected) << c.typed;
    EXPECT_TRUE(LinkTargetIndex::empty().suggestions("a", 5).empty());
}

TEST(LinkTargetIndex, ResolvesUnderTheTargetsKeyAndSameDocumentLinksUnderTheSource) {
    const LinkCandidate near{1, "/notes/a/Plan.md", std::nullopt, DocumentTier::primary};
    const LinkCandidate far{2, "/other/Plan.md", std::nullopt, DocumentTier::primary};
    // Candidates are stored under the normalized key "plan", not the name "Plan". The farther one
    // is listed first, so list order cannot explain the result.
    const LinkTargetIndex index({{"plan", {far, near}}}, {"Plan"});

    WikiLink link;
    link.target = "plan.md";
    EXPECT_EQ(index.resolve(link, "/notes/a/Index.md", std::nullopt), near); // the source's folder wins
    // An empty target means the source document itself, so the key is taken from the source's
    // path.
    link.target = "";
    link.heading = "Goals";
    EXPECT_EQ(index.resolve(link, "/notes/a/Plan.md", std::nullopt), near);
    link.target = "missing";
    EXPECT_FALSE(index.resolve(link, "/notes/a/Plan.md", std::nullopt));
    EXPECT_FALSE(LinkTargetIndex::empty().resolve(link, "/x.md", std::nullopt));
}

} // namespace
} // namespace quillet
