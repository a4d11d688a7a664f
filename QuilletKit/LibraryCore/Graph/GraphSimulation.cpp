// The steps of the force layout, each in the order that makes it repeat bit for bit: links in
// retention order, nodes in index order, random draws in exactly the order written here. This
// file is compiled without floating-point contraction (no fused multiply-add) and never with
// fast-math.
#include "LibraryCore/Graph/GraphSimulation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>

namespace quillet {

const GraphSimulation::Forces GraphSimulation::Forces::standard{200, 1, 50, 0.08};
// With a target of 0 each tick multiplies alpha by 1 − alphaDecay, about 0.977, so a layout that
// starts at 0.3 falls below `alphaMin` after about 248 steps instead of 300.
const double GraphSimulation::alphaDecay = 1 - std::pow(0.001, 1.0 / 300);

namespace {

constexpr double goldenAngle = 2.399963229728653; // π(3 − √5)
constexpr double initialRadius = 10;
constexpr double knownAlpha = 0.3;
constexpr double velocityKeep = 0.6;
// Jiggles are (r − 0.5) × 10⁻⁶; these turn one into a spread of ±10 around a placed neighbour
// and ±5 around the origin for a restarted node.
constexpr double neighbourSpread = 20000000;
constexpr double restartSpread = 10000000;

inline std::size_t at(std::int32_t index) {
    return static_cast<std::size_t>(index);
}

// Softened distance term: the square root of d² when the points are closer than 1.
inline double softened(double d2) {
    // From distance 1 outwards a push of dx / d² weakens as 1/d. Nearer than that the divisor is
    // d, so the push keeps a constant size instead of growing without bound.
    return d2 < 1 ? std::sqrt(d2) : d2;
}

} // namespace

GraphSimulation::GraphSimulation(int count, const std::vector<Link>& links,
                                 const std::map<int, Position>& positions, Forces forces)
    : forces(forces) {
    // A negative count becomes an empty layout; this has to precede the conversion to size_t,
    // which would turn −1 into a huge size.
    count = std::max(count, 0);
    retainLinks(count, links);
    const auto n = static_cast<std::size_t>(count);
    x_.assign(n, 0);
    y_.assign(n, 0);
    vx_.assign(n, 0);
    vy_.assign(n, 0);
    pinned_.assign(n, 0);
    // Needs the retained links and the sized arrays: it walks source_ and target_, and count()
    // reads the length of x_.
    place(positions);
    if (!positions.empty()) alpha_ = knownAlpha;
}

// MMIX linear congruential step; the top 53 bits make a double in [0, 1).
double GraphSimulation::random() {
    // Unsigned overflow wraps modulo 2⁶⁴, which is the generator's modulus.
    seed_ = seed_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(seed_ >> 11) * 0x1.0p-53;
}

// Each call advances the seed, so adding, dropping or reordering one call changes all later draws
// and with them the coordinates.
double GraphSimulation::jiggle() {
    return (random() - 0.5) * 1e-6;
}

void GraphSimulation::retainLinks(int count, const std::vector<Link>& links) {
    std::unordered_set<std::uint64_t> pairs;
    for (auto [s, t] : links) {
        if (s == t || s < 0 || t < 0 || s >= count || t >= count) continue;
        auto low = static_cast<std::uint64_t>(std::min(s, t));
        auto high = static_cast<std::uint64_t>(std::max(s, t));
        // The smaller index fills the upper 32 bits, so (3, 7) and (7, 3) give the same key and
        // the later one is dropped.
        if (!pairs.insert(low << 32 | high).second) continue;
        source_.push_back(s);
        target_.push_back(t);
    }
    std::vector<double> degree(static_cast<std::size_t>(count), 0);
    for (std::size_t l = 0; l < source_.size(); ++l) {
        degree[at(source_[l])] += 1;
        degree[at(target_[l])] += 1;
    }
    for (std::size_t l = 0; l < source_.size(); ++l) {
        double ds = degree[at(source_[l])], dt = degree[at(target_[l])];
        // Both degrees are at least 1 here, as the link itself was counted. A source with 3 links
        // and a target with 1 give a bias of 0.75 and a strength of 1; two hubs of degree 4 give
        // 0.5 and 0.25.
        bias_.push_back(ds / (ds + dt));
        baseStrength_.push_back(1 / std::min(ds, dt));
    }
}

void GraphSimulation::place(const std::map<int, Position>& known) {
    std::vector<char> placed(x_.size(), 0);
    for (const auto& [node, position] : known) {
        if (node < 0 || node >= count()) continue;
        // A node skipped here stays unplaced, so the link pass or the spiral below still gives it
        // a position.
        if (!std::isfinite(position.x) || !std::isfinite(position.y)) continue;
        x_[at(node)] = position.x;
        y_[at(node)] = position.y;
        placed[at(node)] = 1;
    }
    if (!known.empty()) {
        // One pass in link order: a node placed here can place its own neighbours further on.
        for (std::size_t l = 0; l < source_.size(); ++l) {
            std::int32_t s = source_[l], t = target_[l];
            // Skips links with both ends placed or neither. With only node 0 known, links (0, 1),
            // (1, 2) place both neighbours, while the order (1, 2), (0, 1) leaves node 2 to the
            // spiral.
            if (placed[at(s)] == placed[at(t)]) continue;
            std::int32_t from = placed[at(s)] ? s : t, to = placed[at(s)] ? t : s;
            double jx = jiggle() * neighbourSpread;
            double jy = jiggle() * neighbourSpread;
            x_[at(to)] = x_[at(from)] + jx;
            y_[at(to)] = y_[at(from)] + jy;
            placed[at(to)] = 1;
        }
    }
    // Counts spiral nodes, not indices, so nodes placed earlier leave no gaps. The first lands at
    // radius 10 × √0.5 ≈ 7.07, angle 0.
    double j = 0;
    for (std::size_t i = 0; i < x_.size(); ++i) {
        if (placed[i]) continue;
        double angle = j * goldenAngle;
        double radius = initialRadius * std::sqrt(j + 0.5);
        x_[i] = radius * std::cos(angle);
        y_[i] = radius * std::sin(angle);
        j += 1;
    }
}

void GraphSimulation::tick() {
    // Cooling comes first, so the forces of this step use the lowered alpha, and an empty layout
    // still cools until it settles.
    alpha_ += (alphaTarget - alpha_) * alphaDecay;
    if (x_.empty()) return;
    applyLinks();
    applyRepulsion();
    applyGravity();
    integrate();
}

void GraphSimulation::applyLinks() {
    const double k0 = forces.linkStrength * alpha_;
    // Written as !(k0 > 0) so that NaN switches the force off as well.
    if (!(k0 > 0) || source_.empty()) return;
    for (std::size_t l = 0; l < source_.size(); ++l) {
        const auto s = at(source_[l]), t = at(target_[l]);
        // Measures between the points the ends are heading for, position plus velocity. Velocities
        // change inside this loop, so each link sees the corrections of the links before it and
        // the order matters.
        double dx = x_[t] + vx_[t] - x_[s] - vx_[s];
        // Two coinciding ends would give length 0 and a division by zero below.
        if (dx == 0) dx = jiggle();
        double dy = y_[t] + vy_[t] - y_[s] - vy_[s];
        if (dy == 0) dy = jiggle();
        double length = std::sqrt(dx * dx + dy * dy);
        // With k0 and the base strength at 1 and a rest length of 50, a link 100 long gives k =
        // 0.5, a correction of 50; one 25 long gives k = −1 and pushes its ends apart.
        double k = (length - forces.linkDistance) / length * k0 * baseStrength_[l];
        double b = bias_[l];
        // The target takes the share b and the source the rest, so the end with more links moves
        // less: at a bias of 0.75 a correction of 50 splits into 37.5 and 12.5.
        vx_[t] -= dx * k * b;
        vy_[t] -= dy * k * b;
        vx_[s] += dx * k * (1 - b);
        vy_[s] += dy * k * (1 - b);
    }
}

void GraphSimulation::applyRepulsion() {
    if (!(forces.repulsion > 0) || x_.size() < 2) return;
    // dx and dy point from the node to the cell, so a negative charge pushes the node away.
    const double pointCharge = -forces.repulsion;
    tree_.build(x_, y_, pointCharge);
    const double theta2 = theta_ * theta_;
    const double nearWeight = pointCharge * alpha_;
    const std::size_t n = x_.size();
    std::vector<double> fx(n, 0), fy(n, 0);
    // Opening a cell removes one entry and adds at most four, so k opened cells leave at most 1 +
    // 3k entries; 341 nested levels fit in 1024.
    std::array<std::int32_t, stackSize> stack;

    for (std::size_t i = 0; i < n; ++i) {
        const auto self = static_cast<std::int32_t>(i);
        const double px = x_[i], py = y_[i];
        double sumX = 0, sumY = 0;
        std::size_t depth = 0;
        stack[depth++] = 0;
        while (depth > 0) {
            const auto c = at(stack[--depth]);
            const std::int32_t first = tree_.head[c];
            // A leaf holding nothing but this node is skipped before any jiggle is drawn.
            if (first == self && tree_.next[at(first)] == QuadTree::none) continue;
            double dx = tree_.cx[c] - px, dy = tree_.cy[c] - py;
            double d2 = dx * dx + dy * dy;
            const double side = tree_.size[c];
            // A cell counts as one charge at its centre when side / distance is below theta. At
            // 0.9, a cell of side 80 is lumped at distance 100 (6400 < 8100) but opened at
            // distance 80 (6400 ≥ 5184). At distance 0 the test fails, so the division below is
            // never by zero.
            if (side * side < theta2 * d2) {
                double w = tree_.charge[c] * alpha_ / softened(d2);
                sumX += dx * w;
                sumY += dy * w;
                continue;
            }
            if (first == QuadTree::subdividedCell) {
                // Pushed 0 to 3, so quadrant 3 is visited first; a full stack drops the rest.
                for (std::size_t q = 0; q < 4; ++q) {
                    std::int32_t below = tree_.child[c * 4 + q];
                    if (below != QuadTree::none && depth < stackSize) stack[depth++] = below;
                }
                continue;
            }
            if (first == QuadTree::emptyCell) continue;
            // The node shares this coordinate with the leaf's first point. The jiggle gives a
            // direction and also goes into d2, which would otherwise be 0 when both coordinates
            // match.
            if (dx == 0) {
                double j = jiggle();
                dx = j;
                d2 += j * j;
            }
            if (dy == 0) {
                double j = jiggle();
                dy = j;
                d2 += j * j;
            }
            // This is the weight of a single point, so the loop adds it once per chained point
            // other than the node itself: a chain of three that includes the node pushes twice.
            double w = nearWeight / softened(d2);
            for (std::int32_t p = first; p != QuadTree::none; p = tree_.next[at(p)]) {
                if (p == self) continue;
                sumX += dx * w;
                sumY += dy * w;
            }
        }
        fx[i] = sumX;
        fy[i] = sumY;
    }
    for (std::size_t i = 0; i < n; ++i) {
        vx_[i] += fx[i];
        vy_[i] += fy[i];
    }
}

void GraphSimulation::applyGravity() {
    const double g = forces.gravity * alpha_;
    if (!(g > 0)) return;
    for (std::size_t i = 0; i < x_.size(); ++i) {
        // The pull grows with the distance from the origin: at gravity 0.08 and alpha 1, a node at
        // x = 100 loses 8 from its x velocity.
        vx_[i] -= x_[i] * g;
        vy_[i] -= y_[i] * g;
    }
}

void GraphSimulation::integrate() {
    for (std::size_t i = 0; i < x_.size(); ++i) {
        if (pinned_[i]) {
            // The force passes also add velocity to pinned nodes; unless cleared, it would shift
            // the ends that applyLinks reads in the next step.
            vx_[i] = 0;
            vy_[i] = 0;
            continue;
        }
        // Damping comes before the move: a velocity of 10 moves the node by 6, and without new
        // forces by 3.6 in the next step.
        vx_[i] *= velocityKeep;
        vy_[i] *= velocityKeep;
        x_[i] += vx_[i];
        y_[i] += vy_[i];
        if (std::isfinite(x_[i]) && std::isfinite(y_[i])) continue;
        // One bad step never spreads: the node starts again near the origin, at rest.
        x_[i] = jiggle() * restartSpread;
        y_[i] = jiggle() * restartSpread;
        vx_[i] = 0;
        vy_[i] = 0;
    }
}

void GraphSimulation::reheat(double value) {
    // Never cools a warmer layout. Raising a settled one to `alphaMin` or more makes isSettled()
    // false again.
    alpha_ = std::max(alpha_, value);
}

void GraphSimulation::pin(int node, double x, double y) {
    if (node < 0 || node >= count()) return;
    const auto i = static_cast<std::size_t>(node);
    // A pinned node still pulls and pushes the others; only integrate() looks at this flag.
    pinned_[i] = 1;
    x_[i] = x;
    y_[i] = y;
    vx_[i] = 0;
    vy_[i] = 0;
}

void GraphSimulation::unpin(int node) {
    // The node keeps its position and moves from there, at rest, with the next tick.
    if (node >= 0 && node < count()) pinned_[static_cast<std::size_t>(node)] = 0;
}

void GraphSimulation::unpinAll() {
    std::fill(pinned_.begin(), pinned_.end(), 0);
}

bool GraphSimulation::isPinned(int node) const {
    return node >= 0 && node < count() && pinned_[static_cast<std::size_t>(node)];
}

bool GraphSimulation::hasPinned() const {
    return std::any_of(pinned_.begin(), pinned_.end(), [](char p) { return p != 0; });
}

std::optional<GraphSimulation::Bounds> GraphSimulation::bounds() const {
    if (x_.empty()) return std::nullopt;
    // Starts from the first node, not from zero, so the box does not take in the origin by
    // accident; one node gives a box of zero size.
    Bounds b{x_[0], y_[0], x_[0], y_[0]};
    for (std::size_t i = 1; i < x_.size(); ++i) {
        b.minX = std::min(b.minX, x_[i]);
        b.minY = std::min(b.minY, y_[i]);
        b.maxX = std::max(b.maxX, x_[i]);
        b.maxY = std::max(b.maxY, y_[i]);
    }
    return b;
}

void to_json(JSON& json, const GraphSimulation::Forces& forces) {
    json = JSON::object();
    json["repulsion"] = json_coding::number(forces.repulsion);
    json["linkStrength"] = json_coding::number(forces.linkStrength);
    json["linkDistance"] = json_coding::number(forces.linkDistance);
    json["gravity"] = json_coding::number(forces.gravity);
}

void from_json(const JSON& json, GraphSimulation::Forces& forces) {
    if (!json.is_object()) throw DecodingError("expected the forces as an object");
    // Decodes into a local, so a missing or invalid entry that throws leaves the caller's forces
    // unchanged.
    GraphSimulation::Forces decoded;
    decoded.repulsion = decodeRequired<double>(json, "repulsion");
    decoded.linkStrength = decodeRequired<double>(json, "linkStrength");
    decoded.linkDistance = decodeRequired<double>(json, "linkDistance");
    decoded.gravity = decodeRequired<double>(json, "gravity");
    forces = decoded;
}

} // namespace quillet
