// The force layout of a link graph: springs along the links, Barnes–Hut repulsion between all
// nodes, a weak pull towards the origin and damped velocity integration, all scaled by a
// cooling factor `alpha` that falls towards `alphaTarget`. A plain value with no thread or user
// interface: nodes are the indices 0 ..< count, positions are doubles in layout units.
//
// The layout is deterministic: the random numbers (jiggles that break exact coincidences, and
// restarts of nodes that overflowed) come from a fixed seed and are drawn in a fixed order, and
// the sources are compiled without floating-point contraction, so the same input gives the same
// coordinates bit for bit on every build.
#pragma once

#include "LibraryCore/Graph/QuadTree.hpp"
#include "LibraryCore/Models/JSONCoding.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace quillet {

class GraphSimulation {
public:
    // The force settings. Zero or negative values switch a force off; they never reverse it.
    struct Forces {
        double repulsion = 200;
        double linkStrength = 1;
        double linkDistance = 50;
        double gravity = 0.08;

        static const Forces standard;
        bool operator==(const Forces&) const = default;
    };

    struct Position {
        double x = 0;
        double y = 0;
    };

    struct Bounds {
        double minX, minY, maxX, maxY;
        bool operator==(const Bounds&) const = default;
    };

    using Link = std::pair<int, int>;

    static constexpr double alphaMin = 0.001;
    // 1 − 0.001^(1/300): from alpha 1 with a target of 0, 300 steps reach `alphaMin`.
    static const double alphaDecay;
    static constexpr std::uint64_t initialSeed = 0x9E3779B97F4A7C15ULL;
    static constexpr std::size_t stackSize = 1024;

    // Keeps the links that join two different nodes in range, the first of each unordered pair
    // (with its direction); places the nodes of `positions` whose coordinates are finite, their
    // unplaced neighbours near them, and the rest on a golden-angle spiral. Alpha starts at 1,
    // or at 0.3 when `positions` has any entry.
    GraphSimulation(int count, const std::vector<Link>& links, const std::map<int, Position>& positions,
                    Forces forces);

    // One step: cooling, springs, repulsion, gravity, integration.
    void tick();
    // `alpha` becomes the larger of itself and `value`.
    void reheat(double value);

    // Fixes a node at (x, y) with zero velocity; an index out of range is ignored.
    void pin(int node, double x, double y);
    void unpin(int node);
    void unpinAll();
    bool isPinned(int node) const;
    bool hasPinned() const;

    std::optional<Bounds> bounds() const;

    int count() const { return static_cast<int>(x_.size()); }
    const std::vector<double>& x() const { return x_; }
    const std::vector<double>& y() const { return y_; }
    const std::vector<double>& vx() const { return vx_; }
    const std::vector<double>& vy() const { return vy_; }
    double alpha() const { return alpha_; }
    bool isSettled() const { return alpha_ < alphaMin && alphaTarget == 0; }

    // The retained links, parallel arrays in retention order.
    const std::vector<std::int32_t>& source() const { return source_; }
    const std::vector<std::int32_t>& target() const { return target_; }
    const std::vector<double>& bias() const { return bias_; }
    const std::vector<double>& baseStrength() const { return baseStrength_; }

    double alphaTarget = 0;
    Forces forces;

private:
    double random();
    double jiggle();
    void retainLinks(int count, const std::vector<Link>& links);
    void place(const std::map<int, Position>& known);
    void applyLinks();
    void applyRepulsion();
    void applyGravity();
    void integrate();

    double theta_ = 0.9;
    std::vector<double> x_, y_, vx_, vy_;
    std::vector<char> pinned_;
    std::vector<std::int32_t> source_, target_;
    std::vector<double> bias_, baseStrength_;
    double alpha_ = 1;
    QuadTree tree_;
    std::uint64_t seed_ = initialSeed;
};

// {"repulsion", "linkStrength", "linkDistance", "gravity"}; reading needs all four numbers.
void to_json(JSON& json, const GraphSimulation::Forces& forces);
void from_json(const JSON& json, GraphSimulation::Forces& forces);

} // namespace quillet
