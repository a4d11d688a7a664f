#include "LibraryCore/Graph/QuadTree.hpp"

#include <gtest/gtest.h>
#include <set>

using namespace quillet;

namespace {

// Checks the tree's shape: children number above their parents and sit in the right quadrant
// of the parent's square; every point is in exactly one leaf, inside that leaf's square (give or
// take the smallest side, below which close points share a leaf whatever their quadrant).
void expectWellFormed(const QuadTree& tree, const std::vector<double>& x, const std::vector<double>& y) {
    const double slack = 1e-9;
    std::multiset<std::int32_t> seen;
    for (std::int32_t c = 0; c < tree.cellCount(); ++c) {
        auto cell = static_cast<std::size_t>(c);
        if (tree.head[cell] >= 0) {
            for (std::int32_t p = tree.head[cell]; p != QuadTree::none;
                 p = tree.next[static_cast<std::size_t>(p)]) {
                seen.insert(p);
                auto point = static_cast<std::size_t>(p);
                EXPECT_GE(x[point], tree.x0[cell] - slack);
                EXPECT_LE(x[point], tree.x0[cell] + tree.size[cell] + slack);
                EXPECT_GE(y[point], tree.y0[cell] - slack);
                EXPECT_LE(y[point], tree.y0[cell] + tree.size[cell] + slack);
            }
            continue;
        }
        for (std::size_t q = 0; q < 4; ++q) {
            std::int32_t below = tree.child[cell * 4 + q];
            if (below == QuadTree::none) continue;
            auto b = static_cast<std::size_t>(below);
            EXPECT_GT(below, c);
            EXPECT_EQ(tree.size[b], tree.size[cell] / 2);
            EXPECT_EQ(tree.x0[b], tree.x0[cell] + ((q & 1) ? tree.size[cell] / 2 : 0));
            EXPECT_EQ(tree.y0[b], tree.y0[cell] + ((q & 2) ? tree.size[cell] / 2 : 0));
        }
    }
    std::multiset<std::int32_t> expected;
    for (std::int32_t p = 0; p < static_cast<std::int32_t>(x.size()); ++p)
        expected.insert(p);
    EXPECT_EQ(seen, expected);
}

} // namespace

TEST(QuadTree, HoldsEveryPointOnceWithChargesAndCentres) {
    struct Case {
        const char* name;
        std::vector<double> x, y;
    };
    const std::vector<Case> cases = {
        {"one point", {3}, {4}},
        {"four corners", {0, 10, 0, 10}, {0, 0, 10, 10}},
        {"coincident points share a leaf", {1, 1, 1, 5}, {2, 2, 2, 5}},
        {"points closer than the smallest cell", {0, 1e-12, 2e-12, 100}, {0, 0, 1e-12, 100}},
        {"an extent beyond the doubles", {1.7e308, -1.7e308, 0}, {0, 0, 1}},
    };
    QuadTree tree;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tree.build(c.x, c.y, -2);
        expectWellFormed(tree, c.x, c.y);
        EXPECT_EQ(tree.charge[0], -2.0 * static_cast<double>(c.x.size()));
    }
    // Equal charges: the root's centre is the mean position.
    tree.build({0, 10, 0, 10}, {0, 0, 10, 30}, -5);
    EXPECT_DOUBLE_EQ(tree.cx[0], 5);
    EXPECT_DOUBLE_EQ(tree.cy[0], 10);
    // The three coincident points form one chain.
    tree.build({1, 1, 1, 5}, {2, 2, 2, 5}, -1);
    int longest = 0;
    for (std::int32_t c = 0; c < tree.cellCount(); ++c) {
        int length = 0;
        for (std::int32_t p = tree.head[static_cast<std::size_t>(c)]; p >= 0;
             p = tree.next[static_cast<std::size_t>(p)])
            ++length;
        longest = std::max(longest, length);
    }
    EXPECT_EQ(longest, 3);
}
