/*
 * Checks GraphSimulation's arithmetic on a single thread, from link filtering and starting
 * positions through forces and cooling to whole layouts. Nodes are indices from 0 to count - 1: x,
 * y, vx and vy are indexed by node, while source, target, bias and baseStrength are indexed by
 * kept link. Small graphs are compared with values worked out by hand; larger generated ones are
 * checked for spacing and for bit-identical repetition.
 */
#include "LibraryCore/Graph/GraphSimulation.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

using namespace quillet;

namespace {

using Links = std::vector<GraphSimulation::Link>;
using Known = std::map<int, GraphSimulation::Position>;
using Forces = GraphSimulation::Forces;

// The defaults let a test name only what it depends on. Passing any known position also changes
// the start, from alpha 1 to 0.3. Forces takes repulsion, link strength, link distance and
// gravity, in that order.
GraphSimulation make(int count, Links links = {}, Known known = {}, Forces forces = Forces::standard) {
    return GraphSimulation(count, links, known, forces);
}

// Runs a fixed number of ticks and does not stop when the layout settles.
void run(GraphSimulation& simulation, int ticks) {
    for (int i = 0; i < ticks; ++i)
        simulation.tick();
}

// A graph grown by preferential attachment from a fixed LCG, so the test owns its input.
Links scaleFree(int count) {
    Links links;
    // Holds both ends of every link so far, so a node appears once per link end and a uniform pick
    // favours well-linked nodes.
    std::vector<int> ends;
    std::uint64_t state = 42;
    auto pick = [&](std::size_t n) {
        // The multiplication wraps modulo 2^64, which is well defined for unsigned values. The
        // result is taken from the high bits because the low bits of such a generator repeat after
        // short periods.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>((state >> 33) % n);
    };
    for (int node = 1; node < count; ++node) {
        for (int k = 0; k < 2; ++k) {
            // The first link has nothing to pick from and goes to node 0, which also avoids a
            // modulo by zero. Later picks can repeat a pair or hit the node itself, since its own
            // end is already in the list for its second link; the simulation drops such links.
            int to = ends.empty() ? 0 : ends[pick(ends.size())];
            links.emplace_back(node, to);
            ends.push_back(to);
            ends.push_back(node);
        }
    }
    return links;
}

// FNV-1a over the bits of every coordinate.
std::uint64_t fingerprint(const GraphSimulation& simulation) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (const auto* values : {&simulation.x(), &simulation.y()})
        for (double value : *values) {
            std::uint64_t bits;
            // Copies the exact bits, so even 0.0 and -0.0 hash differently.
            std::memcpy(&bits, &value, sizeof bits);
            for (int byte = 0; byte < 8; ++byte) {
                // Takes bytes by shifting, lowest first, so the result does not depend on the
                // machine's byte order.
                hash ^= (bits >> (8 * byte)) & 0xFF;
                hash *= 1099511628211ULL;
            }
        }
    return hash;
}

} // namespace

TEST(GraphSimulationCooling, EmptyGraphOnlyCoolsAndSettlesAfterExactly300Ticks) {
    // With no nodes, both ends of the link are out of range and it is dropped.
    auto simulation = make(0, {{0, 1}}, {});
    EXPECT_FALSE(simulation.bounds().has_value());
    EXPECT_EQ(simulation.alpha(), 1);
    EXPECT_DOUBLE_EQ(GraphSimulation::alphaDecay, 0.02276277904418933);
    // Each tick multiplies alpha by 1 - alphaDecay, about 0.97724. After 300 ticks that leaves
    // about 0.001, the point where the layout counts as settled; after 299 it is still just above.
    run(simulation, 299);
    EXPECT_FALSE(simulation.isSettled());
    simulation.tick();
    EXPECT_TRUE(simulation.isSettled());
    simulation.alphaTarget = 0.2;
    EXPECT_FALSE(simulation.isSettled()) << "a positive target keeps the layout from settling";
}

TEST(GraphSimulationForces, WithoutRepulsionGravityAloneDrawsNodesInward) {
    struct Case {
        const char* name;
        int count;
        double repulsion;
    };
    // A lone node has nothing to repel it, and a repulsion of zero or below switches the force
    // off. There are no links either, so gravity is the only force left.
    for (const Case& c : {Case{"one node", 1, 200}, Case{"no repulsion", 3, 0}, Case{"negative", 3, -50}}) {
        SCOPED_TRACE(c.name);
        auto simulation = make(c.count, {}, {}, Forces{c.repulsion, 1, 50, 0.08});
        // These are copies, so the tick cannot overwrite the starting positions.
        auto x0 = simulation.x(), y0 = simulation.y();
        simulation.tick();
        // Alpha is read after the tick because a tick cools first and then applies forces with the
        // new value. From alpha 1, g is 0.08 * 0.97724 = 0.07818. The velocity is damped by 0.6
        // before it moves the node, so node 0 at x = 7.071 gets vx = -0.332 and ends at 6.739.
        const double g = 0.08 * simulation.alpha();
        for (std::size_t i = 0; i < x0.size(); ++i) {
            EXPECT_DOUBLE_EQ(simulation.vx()[i], -x0[i] * g * 0.6);
            EXPECT_DOUBLE_EQ(simulation.x()[i], x0[i] - x0[i] * g * 0.6);
            EXPECT_DOUBLE_EQ(simulation.y()[i], y0[i] - y0[i] * g * 0.6);
        }
    }
}

TEST(GraphSimulationLinks, KeepsOnlyValidLinksAndTheFirstOfEachPair) {
    // In order: a self-link, two links with an end out of range, (1,2) kept, its reverse dropped,
    // (4,0) kept, its reverse dropped. Kept links retain the direction they were given in.
    auto simulation = make(5, {{3, 3}, {-1, 2}, {2, 9}, {1, 2}, {2, 1}, {4, 0}, {0, 4}});
    EXPECT_EQ(simulation.source(), (std::vector<std::int32_t>{1, 4}));
    EXPECT_EQ(simulation.target(), (std::vector<std::int32_t>{2, 0}));
}

TEST(GraphSimulationLinks, BiasAndBaseStrengthFollowTheEndsDegrees) {
    auto path = make(3, {{0, 1}, {1, 2}});
    // Bias is the source's degree over the sum of both degrees: 1 / (1 + 2), then 2 / (2 + 1).
    // Base strength is one over the smaller degree, which is 1 for both links.
    EXPECT_EQ(path.bias(), (std::vector<double>{1.0 / 3, 2.0 / 3}));
    EXPECT_EQ(path.baseStrength(), (std::vector<double>{1, 1}));

    // A star: the hub has degree 3, each leaf 1.
    auto star = make(4, {{0, 1}, {2, 0}, {0, 3}});
    // The middle link runs from leaf to hub, so its bias is 1 / (1 + 3), while the other two give
    // 3 / (3 + 1).
    EXPECT_EQ(star.bias(), (std::vector<double>{0.75, 0.25, 0.75}));
    EXPECT_EQ(star.baseStrength(), (std::vector<double>{1, 1, 1}));
    // A triangle with a tail: link (0, 1) joins degrees 2 and 3.
    auto tail = make(4, {{0, 1}, {1, 2}, {2, 0}, {1, 3}});
    // The smaller of the degrees 2 and 3 decides, giving 1 / 2.
    EXPECT_EQ(tail.baseStrength()[0], 0.5);
}

TEST(GraphSimulationPlacement, UnknownNodesGoOntoTheGoldenAngleSpiral) {
    auto simulation = make(3);
    EXPECT_EQ(simulation.alpha(), 1);
    const double angle = 2.399963229728653;
    // Spiral slot i lies at radius 10 * sqrt(i + 0.5) and angle i * 2.39996, so slot 0 is at
    // (7.07, 0) and not at the origin.
    EXPECT_DOUBLE_EQ(simulation.x()[0], 10 * std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(simulation.y()[0], 0);
    EXPECT_DOUBLE_EQ(simulation.x()[1], 10 * std::sqrt(1.5) * std::cos(angle));
    EXPECT_DOUBLE_EQ(simulation.y()[1], 10 * std::sqrt(1.5) * std::sin(angle));
    EXPECT_DOUBLE_EQ(simulation.x()[2], 10 * std::sqrt(2.5) * std::cos(2 * angle));
    EXPECT_DOUBLE_EQ(simulation.y()[2], 10 * std::sqrt(2.5) * std::sin(2 * angle));
}

TEST(GraphSimulationPlacement, KnownPositionsPlaceTheirNeighboursNearby) {
    const double inf = std::numeric_limits<double>::infinity();
    // 0 known; 1 placed from 0, then 2 from 1 (the pass goes on from new placements); node 3
    // has an infinite position and 4 a NaN one, so both fall back to the spiral; 9 is out of range.
    auto simulation =
        make(6, {{0, 1}, {1, 2}}, {{0, {100, -200}}, {3, {inf, 0}}, {4, {0, std::nan("")}}, {9, {1, 1}}});
    EXPECT_EQ(simulation.alpha(), 0.3);
    EXPECT_EQ(simulation.x()[0], 100);
    EXPECT_EQ(simulation.y()[0], -200);
    // Each node is compared with the one it was placed from, so node 2 is measured from node 1 and
    // not from the known node 0.
    for (int node : {1, 2}) {
        SCOPED_TRACE(node);
        EXPECT_LE(std::fabs(simulation.x()[node] - simulation.x()[node - 1]), 10);
        EXPECT_LE(std::fabs(simulation.y()[node] - simulation.y()[node - 1]), 10);
        EXPECT_NE(simulation.x()[node], simulation.x()[node - 1]);
    }
    const double angle = 2.399963229728653;
    // Spiral slots are counted over the nodes that need one, not by node index: nodes 3, 4 and 5
    // take slots 0, 1 and 2.
    EXPECT_DOUBLE_EQ(simulation.x()[3], 10 * std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(simulation.x()[4], 10 * std::sqrt(1.5) * std::cos(angle));
    EXPECT_DOUBLE_EQ(simulation.x()[5], 10 * std::sqrt(2.5) * std::cos(2 * angle));

    // Any entry lowers alpha, even one that places nothing.
    EXPECT_EQ(make(2, {}, {{7, {1, 1}}}).alpha(), 0.3);
}

TEST(GraphSimulationForces, CoincidentNodesArePushedApartWithoutDividingByZero) {
    // The first set leaves repulsion as the only force; the second adds the spring and gravity,
    // which must cope with a zero distance too.
    for (Forces forces : {Forces{200, 0, 50, 0}, Forces{200, 1, 50, 0.08}}) {
        auto simulation = make(3, {{0, 1}}, {{0, {5, 5}}, {1, {5, 5}}, {2, {5, 5}}}, forces);
        simulation.tick();
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(std::isfinite(simulation.x()[static_cast<std::size_t>(i)]));
            EXPECT_TRUE(std::isfinite(simulation.y()[static_cast<std::size_t>(i)]));
        }
        EXPECT_NE(simulation.x()[0], simulation.x()[1]);
        EXPECT_NE(simulation.x()[1], simulation.x()[2]);
        run(simulation, 100);
        EXPECT_GT(std::hypot(simulation.x()[0] - simulation.x()[2], simulation.y()[0] - simulation.y()[2]),
                  1);
    }
}

TEST(GraphSimulationForces, OverflowingNodesRestartNearTheOriginAtRest) {
    // Finite positions whose difference overflows: the spring between 0 and 1 and the tree's
    // extent both go infinite, and the step must neither hang nor leave a non-finite coordinate
    // behind. Node 2, far out but unlinked, stays finite and is left where its forces put it.
    const double far = 1.7e308;
    // The gap between nodes 0 and 1 is 3.4e308, beyond the largest double of about 1.8e308, so it
    // becomes infinite.
    auto simulation = make(3, {{0, 1}}, {{0, {far, 0}}, {1, {-far, 0}}, {2, {0, far}}});
    simulation.tick();
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(std::fabs(simulation.x()[i]), 5);
        EXPECT_LE(std::fabs(simulation.y()[i]), 5);
        EXPECT_EQ(simulation.vx()[i], 0);
        EXPECT_EQ(simulation.vy()[i], 0);
    }
    run(simulation, 10);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(std::isfinite(simulation.x()[i]) && std::isfinite(simulation.y()[i]));
}

TEST(GraphSimulationPins, APinnedNodeNeverMovesAndOutOfRangeIndicesAreIgnored) {
    auto simulation = make(4, {{0, 1}, {1, 2}, {2, 3}});
    simulation.pin(1, 7, 8);
    // -1 and 4 lie just outside the valid range 0 to 3.
    simulation.pin(-1, 0, 0);
    simulation.pin(4, 0, 0);
    EXPECT_TRUE(simulation.isPinned(1));
    EXPECT_FALSE(simulation.isPinned(4));
    EXPECT_FALSE(simulation.isPinned(-1));
    const auto before = simulation.x();
    // Node 1 has links on both sides pulling at it, yet its position must stay exact and its
    // velocity zero after each tick.
    for (int t = 0; t < 50; ++t) {
        simulation.tick();
        ASSERT_EQ(simulation.x()[1], 7);
        ASSERT_EQ(simulation.y()[1], 8);
        ASSERT_EQ(simulation.vx()[1], 0);
        ASSERT_EQ(simulation.vy()[1], 0);
    }
    // A free neighbour has moved, so the pin did not simply freeze the whole layout.
    EXPECT_NE(simulation.x()[0], before[0]);
    EXPECT_TRUE(simulation.hasPinned());
    simulation.unpin(9);
    simulation.unpin(1);
    EXPECT_FALSE(simulation.hasPinned());
    simulation.pin(0, 1, 1);
    simulation.pin(3, 1, 1);
    simulation.unpinAll();
    EXPECT_FALSE(simulation.hasPinned());
}

TEST(GraphSimulationCooling, ReheatOnlyRaisesAlpha) {
    auto simulation = make(3, {{0, 1}});
    run(simulation, 10);
    const double alpha = simulation.alpha();
    // Ten ticks bring alpha to about 0.794. Half of that is lower and is ignored, while 0.9 is
    // higher and is taken as it is.
    simulation.reheat(alpha / 2);
    EXPECT_EQ(simulation.alpha(), alpha);
    simulation.reheat(0.9);
    EXPECT_EQ(simulation.alpha(), 0.9);
}

TEST(GraphSimulationLayout, SpreadsAScaleFreeGraphWithoutOverlaps) {
    auto simulation = make(300, scaleFree(300));
    run(simulation, 300);
    EXPECT_TRUE(simulation.isSettled());
    double total = 0;
    // Walks the simulation's own links, not the generated list, so dropped self-links and
    // duplicates do not distort the mean.
    for (std::size_t l = 0; l < simulation.source().size(); ++l) {
        auto s = static_cast<std::size_t>(simulation.source()[l]),
             t = static_cast<std::size_t>(simulation.target()[l]);
        total += std::hypot(simulation.x()[t] - simulation.x()[s], simulation.y()[t] - simulation.y()[s]);
    }
    const double mean = total / static_cast<double>(simulation.source().size());
    // Wide bounds around the standard link distance of 50: the layout must neither collapse nor
    // fly apart.
    EXPECT_GT(mean, 20);
    EXPECT_LT(mean, 500);
    int close = 0;
    for (std::size_t i = 0; i < 300; ++i)
        for (std::size_t j = i + 1; j < 300; ++j)
            if (std::hypot(simulation.x()[i] - simulation.x()[j], simulation.y()[i] - simulation.y()[j]) < 1)
                ++close;
    EXPECT_EQ(close, 0);
}

TEST(GraphSimulationLayout, RepeatsBitForBit) {
    // Known positions for a few nodes exercise the neighbour jiggles too.
    const Links links = scaleFree(500);
    const Known known{{0, {0, 0}}, {17, {40, -25}}, {250, {3, 3}}};
    auto first = make(500, links, known);
    auto second = make(500, links, known);
    run(first, 300);
    run(second, 300);
    ASSERT_EQ(first.x().size(), 500u);
    // Compares bytes, which is stricter than comparing values: 0.0 and -0.0 would count as
    // different.
    EXPECT_EQ(std::memcmp(first.x().data(), second.x().data(), 500 * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(first.y().data(), second.y().data(), 500 * sizeof(double)), 0);

    // The same figure in every build type: an optimiser that fused or reordered the arithmetic
    // (contraction, fast-math) would change the last bits and so this fingerprint.
    auto fresh = make(500, links);
    run(fresh, 300);
    EXPECT_EQ(fingerprint(fresh), 0x622eeefcc25a8fefULL) << std::hex << fingerprint(fresh);
}

TEST(GraphSimulationForces, JSONNeedsAllFourNumbers) {
    JSON json = Forces::standard;
    EXPECT_EQ(json, JSON::parse(R"({"repulsion":200,"linkStrength":1,"linkDistance":50,"gravity":0.08})"));
    EXPECT_EQ(json.get<Forces>(), Forces::standard);
    // These values all differ from the standard ones, so defaults filled in during decoding would
    // show. A gravity of 0 is a valid number.
    EXPECT_EQ(
        JSON::parse(R"({"repulsion":1000,"linkStrength":0.5,"linkDistance":80,"gravity":0})").get<Forces>(),
        (Forces{1000, 0.5, 80, 0}));
    // A missing key, a number given as a string, a null and an array in place of the object must
    // each throw, not fall back to a default.
    for (const char* text :
         {R"({"repulsion":200,"linkStrength":1,"linkDistance":50})",
          R"({"repulsion":"200","linkStrength":1,"linkDistance":50,"gravity":0.08})",
          R"({"repulsion":null,"linkStrength":1,"linkDistance":50,"gravity":0.08})", "[]"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(JSON::parse(text).get<Forces>(), DecodingError);
    }
}
