// The parts of the link-graph reads that do not touch the database: the level-by-level walk
// that grows a document's neighbourhood up to a node limit, and the cut of the library graph
// to its best-connected documents. Pure; the reads feed them rows.
#pragma once

#include "LibraryCore/Models/LinkRecords.hpp"

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace quillet {

// One local-graph walk: ids are admitted in the order their link rows arrive until the walk
// holds `maxNodes` ids (the start included); every row's edge is kept until the end, where
// only edges between found documents survive.
class LocalGraphWalk {
public:
    LocalGraphWalk(std::int64_t start, std::size_t maxNodes);

    // Whether another level can add anything: a frontier to expand and room for more ids.
    bool canGrow() const;
    const std::vector<std::int64_t>& frontier() const { return frontier_; }
    // One link row of the current level.
    void admit(std::int64_t source, std::int64_t target);
    // The ids admitted during the level become visited and the next frontier.
    void finishLevel();

    const std::unordered_set<std::int64_t>& visited() const { return visited_; }
    // The edges whose two ends are among `found` and differ.
    std::vector<LinkEdge> edges(const std::unordered_set<std::int64_t>& found) const;

private:
    void consider(std::int64_t id);

    std::size_t maxNodes_;
    std::unordered_set<std::int64_t> visited_;
    std::vector<std::int64_t> frontier_;
    std::vector<std::int64_t> admitted_; // this level's new ids, in arrival order
    std::unordered_set<std::int64_t> admittedSet_;
    std::unordered_set<LinkEdge> edges_;
};

struct LinkGraphBuilder {
    // The library graph from the distinct links (in read order) and every non-ignored document
    // as a node (in read order, degrees not yet set). Orphans are dropped unless asked for;
    // when more than `limit` nodes remain, the highest degrees are kept (ties by smaller id)
    // and `omitted` counts the rest. Edges keep read order and need both ends kept.
    static LinkGraph library(const std::vector<LinkEdge>& links, std::vector<LinkGraph::Node> nodes,
                             bool includeOrphans, std::size_t limit);
};

} // namespace quillet
