// The Barnes–Hut tree of the layout's repulsion pass, held in flat arrays. Cells are numbered in
// creation order (the root is cell 0, every child numbers higher than its parent), points are
// node indices, and the points of one leaf are chained through `next`. The arrays keep their
// capacity from one build to the next, so a running layout does not allocate per step.
#pragma once

#include <cstdint>
#include <vector>

namespace quillet {

class QuadTree {
public:
    static constexpr std::int32_t emptyCell = -2;
    static constexpr std::int32_t subdividedCell = -1;
    static constexpr std::int32_t none = -1;

    // Per cell: the corner with the smallest coordinates and the side of the square.
    std::vector<double> x0, y0, size;
    // Four per cell: the child in quadrant q is at 4 × cell + q, `none` when absent. Bit 0 of
    // q is set for x ≥ the cell's middle, bit 1 for y ≥ the middle.
    std::vector<std::int32_t> child;
    // Per cell: `emptyCell`, `subdividedCell`, or the first point of a leaf.
    std::vector<std::int32_t> head;
    // Per point: the next point of the same leaf, `none` at the end of the chain.
    std::vector<std::int32_t> next;
    // Per cell: the sum of the charges inside, and their centre (weighted by |charge|).
    std::vector<double> charge, cx, cy;

    // Rebuilds the tree over the given positions (all finite), every point carrying `pointCharge`.
    void build(const std::vector<double>& x, const std::vector<double>& y, double pointCharge);

    std::int32_t cellCount() const { return static_cast<std::int32_t>(head.size()); }
    bool isLeaf(std::int32_t cell) const { return head[static_cast<std::size_t>(cell)] >= 0; }

private:
    std::int32_t addCell(double x, double y, double side);
    std::int32_t addLeaf(std::int32_t parent, int quadrant, std::int32_t point);
    int quadrant(std::int32_t cell, double px, double py) const;
    void insert(std::int32_t point, const std::vector<double>& x, const std::vector<double>& y);
    void accumulate(const std::vector<double>& x, const std::vector<double>& y, double pointCharge);
};

} // namespace quillet
