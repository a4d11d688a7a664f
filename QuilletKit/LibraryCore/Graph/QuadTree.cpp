// The tree is rebuilt from scratch for every repulsion pass; see QuadTree.hpp. Compiled without
// floating-point contraction: the layout must repeat bit for bit.
#include "LibraryCore/Graph/QuadTree.hpp"

#include <algorithm>
#include <cmath>

namespace quillet {

namespace {

// Below this side a cell is not split again: points closer than this share one leaf, which
// bounds the depth for points that differ only in their last bits.
constexpr double minimumSide = 1e-9;

inline std::size_t at(std::int32_t index) {
    return static_cast<std::size_t>(index);
}

} // namespace

void QuadTree::build(const std::vector<double>& x, const std::vector<double>& y, double pointCharge) {
    x0.clear();
    y0.clear();
    size.clear();
    child.clear();
    head.clear();
    charge.clear();
    cx.clear();
    cy.clear();
    next.assign(x.size(), none);
    if (x.empty()) return;

    double minX = x[0], minY = y[0], maxX = x[0], maxY = y[0];
    for (std::size_t i = 1; i < x.size(); ++i) {
        minX = std::min(minX, x[i]);
        minY = std::min(minY, y[i]);
        maxX = std::max(maxX, x[i]);
        maxY = std::max(maxY, y[i]);
    }
    addCell(minX, minY, std::max(maxX - minX, maxY - minY) + 1);
    for (std::size_t i = 0; i < x.size(); ++i)
        insert(static_cast<std::int32_t>(i), x, y);
    accumulate(x, y, pointCharge);
}

std::int32_t QuadTree::addCell(double x, double y, double side) {
    auto cell = static_cast<std::int32_t>(head.size());
    x0.push_back(x);
    y0.push_back(y);
    size.push_back(side);
    child.insert(child.end(), 4, none);
    head.push_back(emptyCell);
    return cell;
}

std::int32_t QuadTree::addLeaf(std::int32_t parent, int q, std::int32_t point) {
    double half = size[at(parent)] / 2;
    double cornerX = (q & 1) ? x0[at(parent)] + half : x0[at(parent)];
    double cornerY = (q & 2) ? y0[at(parent)] + half : y0[at(parent)];
    std::int32_t cell = addCell(cornerX, cornerY, half);
    child[at(parent) * 4 + static_cast<std::size_t>(q)] = cell;
    head[at(cell)] = point;
    return cell;
}

int QuadTree::quadrant(std::int32_t cell, double px, double py) const {
    double half = size[at(cell)] / 2;
    int q = 0;
    if (px >= x0[at(cell)] + half) q |= 1;
    if (py >= y0[at(cell)] + half) q |= 2;
    return q;
}

void QuadTree::insert(std::int32_t point, const std::vector<double>& x, const std::vector<double>& y) {
    const double px = x[at(point)], py = y[at(point)];
    std::int32_t cell = 0;
    if (head[0] == emptyCell) {
        head[0] = point;
        return;
    }
    for (;;) {
        std::int32_t first = head[at(cell)];
        if (first == subdividedCell) {
            int q = quadrant(cell, px, py);
            std::int32_t below = child[at(cell) * 4 + static_cast<std::size_t>(q)];
            if (below == none) {
                addLeaf(cell, q, point);
                return;
            }
            cell = below;
            continue;
        }
        if (x[at(first)] == px && y[at(first)] == py) {
            next[at(point)] = first;
            head[at(cell)] = point;
            return;
        }
        // A leaf at another position: its whole chain moves one level down.
        head[at(cell)] = subdividedCell;
        std::int32_t moved = addLeaf(cell, quadrant(cell, x[at(first)], y[at(first)]), first);
        // A side that no longer halves (too small, or beyond the doubles) ends the descent; the
        // second test keeps points spread wider than the largest double from splitting forever.
        double side = size[at(cell)];
        if (side < minimumSide || !std::isfinite(side)) {
            next[at(point)] = head[at(moved)];
            head[at(moved)] = point;
            return;
        }
    }
}

void QuadTree::accumulate(const std::vector<double>& x, const std::vector<double>& y, double pointCharge) {
    const std::size_t cells = head.size();
    charge.assign(cells, 0);
    cx.assign(cells, 0);
    cy.assign(cells, 0);
    for (std::size_t c = cells; c-- > 0;) {
        std::int32_t first = head[c];
        if (first >= 0) {
            double points = 0;
            for (std::int32_t p = first; p != none; p = next[at(p)])
                points += 1;
            charge[c] = points * pointCharge;
            cx[c] = x[at(first)];
            cy[c] = y[at(first)];
        } else if (first == subdividedCell) {
            double sum = 0, weight = 0, sumX = 0, sumY = 0;
            for (std::size_t q = 0; q < 4; ++q) {
                std::int32_t below = child[c * 4 + q];
                if (below == none) continue;
                double w = std::fabs(charge[at(below)]);
                sum += charge[at(below)];
                weight += w;
                sumX += cx[at(below)] * w;
                sumY += cy[at(below)] * w;
            }
            charge[c] = sum;
            if (weight == 0) {
                cx[c] = x0[c] + size[c] / 2;
                cy[c] = y0[c] + size[c] / 2;
            } else {
                cx[c] = sumX / weight;
                cy[c] = sumY / weight;
            }
        }
    }
}

} // namespace quillet
