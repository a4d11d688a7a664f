/*
 * Grows a set of document ids outward from a start id, and separately cuts a whole link graph down
 * to a node limit. A caller of the walk repeats one cycle while canGrow() holds: pass the link
 * rows for frontier() to admit(), then call finishLevel(), which replaces that frontier. The
 * library graph is built in a single call and shares no state with the walk.
 */
#include "LibraryCore/Queries/LinkGraphBuilder.hpp"

#include <algorithm>
#include <unordered_map>

namespace quillet {

LocalGraphWalk::LocalGraphWalk(std::int64_t start, std::size_t maxNodes)
    : maxNodes_(maxNodes), visited_{start}, frontier_{start} {}

bool LocalGraphWalk::canGrow() const {
    return !frontier_.empty() && visited_.size() < maxNodes_;
}

void LocalGraphWalk::consider(std::int64_t id) {
    if (visited_.count(id) || admittedSet_.count(id)) return;
    // Ids admitted in this level are not yet in visited_, so the two sizes add up without double
    // counting: with maxNodes_ 3 and only the start visited, two ids fit and a third is turned
    // away.
    if (visited_.size() + admitted_.size() >= maxNodes_) return;
    admitted_.push_back(id);
    admittedSet_.insert(id);
}

void LocalGraphWalk::admit(std::int64_t source, std::int64_t target) {
    consider(source);
    consider(target);
    edges_.insert(LinkEdge{source, target});
}

void LocalGraphWalk::finishLevel() {
    // Must come before the move below, which takes the ids out of admitted_.
    visited_.insert(admitted_.begin(), admitted_.end());
    frontier_ = std::move(admitted_);
    admitted_.clear();
    admittedSet_.clear();
}

std::vector<LinkEdge> LocalGraphWalk::edges(const std::unordered_set<std::int64_t>& found) const {
    std::vector<LinkEdge> result;
    for (const LinkEdge& edge : edges_)
        if (edge.from != edge.to && found.count(edge.from) && found.count(edge.to)) result.push_back(edge);
    return result;
}

LinkGraph LinkGraphBuilder::library(const std::vector<LinkEdge>& links, std::vector<LinkGraph::Node> nodes,
                                    bool includeOrphans, std::size_t limit) {
    std::unordered_map<std::int64_t, std::unordered_set<std::int64_t>> neighbours;
    for (const LinkEdge& link : links) {
        neighbours[link.from].insert(link.to);
        neighbours[link.to].insert(link.from);
    }
    // Links A to B and B to A give each end degree 1, since neighbours are sets. Degrees are set
    // before the cut, so they still count neighbours it drops.
    for (LinkGraph::Node& node : nodes) {
        const auto found = neighbours.find(node.id);
        node.degree = found == neighbours.end() ? 0 : static_cast<std::int64_t>(found->second.size());
    }
    if (!includeOrphans)
        nodes.erase(
            std::remove_if(nodes.begin(), nodes.end(), [](const auto& node) { return node.degree == 0; }),
            nodes.end());

    LinkGraph graph;
    // Nodes that all fit stay in read order; only a cut leaves them sorted by degree.
    if (limit < nodes.size()) {
        std::stable_sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) {
            return a.degree != b.degree ? a.degree > b.degree : a.id < b.id;
        });
        graph.omitted = static_cast<std::int64_t>(nodes.size() - limit);
        nodes.resize(limit);
    }
    std::unordered_set<std::int64_t> kept;
    for (const auto& node : nodes)
        kept.insert(node.id);
    for (const LinkEdge& link : links)
        if (kept.count(link.from) && kept.count(link.to)) graph.edges.push_back(link);
    graph.nodes = std::move(nodes);
    return graph;
}

} // namespace quillet
