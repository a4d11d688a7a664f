// Graph data from the resolved links: a link is an edge only when it resolved, does not point
// at its own document, and neither end is ignored. Id lists are bound 300 at a time, each chunk
// twice (as sources and as targets), so a statement binds at most 600 values.
#include "LibraryCore/Queries/LibraryQueries.hpp"
#include "LibraryCore/Queries/LinkGraphBuilder.hpp"
#include "LibraryCore/Store/TierSQL.hpp"

#include <algorithm>
#include <filesystem>

namespace quillet {
namespace {

constexpr std::size_t graphChunk = 300;

// Calls `body(placeholders, arguments)` per chunk, the arguments holding the chunk twice.
template <class Body> void forEachChunk(const std::vector<std::int64_t>& ids, Body&& body) {
    // Seven hundred ids run as chunks of 300, 300 and 100. An empty list never reaches the body,
    // so no statement with an empty IN list is built.
    for (std::size_t start = 0; start < ids.size(); start += graphChunk) {
        const std::size_t count = std::min(graphChunk, ids.size() - start);
        Database::Arguments arguments;
        arguments.reserve(count * 2);
        // The whole chunk is laid down and then laid down again: ids 7 and 9 give 7, 9, 7, 9. The
        // first run fills the statement's first IN list and the second run its second, so a body
        // must use the placeholders exactly twice.
        for (int twice = 0; twice < 2; ++twice)
            for (std::size_t i = start; i < start + count; ++i)
                arguments.emplace_back(ids[i]);
        body(Database::placeholders(count), arguments);
    }
}

// Reads four neighbouring columns starting at `from`, which every caller must select in this
// order: id, path, project root, tier.
LinkCandidate candidate(const Statement::Row& row, int from) {
    LinkCandidate result;
    result.id = row.integer(from);
    result.path = row.text(from + 1);
    result.projectRoot = row.optionalText(from + 2);
    const auto tier = row.integer(from + 3);
    // A stored number outside 0 to 3 is read as primary, so the cast only ever sees a value in
    // that range.
    result.tier = tier >= 0 && tier <= 3 ? static_cast<DocumentTier>(tier) : DocumentTier::primary;
    return result;
}

} // namespace

// Walks outward from one document, a level of links per round, then loads the records of what it
// reached and keeps the edges among those.
std::pair<std::vector<DocumentRecord>, std::vector<LinkEdge>>
LibraryQueries::localGraph(std::int64_t documentID, std::int64_t depth, std::int64_t maxNodes) {
    // Clamped before the cast, since -1 turned into an unsigned size would become a huge limit
    // instead of none.
    LocalGraphWalk walk(documentID, static_cast<std::size_t>(std::max<std::int64_t>(maxNodes, 0)));
    // A depth of 0 or less still runs one round, so the direct neighbours are looked up. The walk
    // ends sooner once it can take no more nodes.
    for (std::int64_t level = 0; level < std::max<std::int64_t>(depth, 1) && walk.canGrow(); ++level) {
        forEachChunk(
            walk.frontier(), [&](const std::string& placeholders, const Database::Arguments& arguments) {
                // One link can come back more than once: when its source sits in the first chunk
                // and its target in the second, both statements return it. What `admit` does must
                // therefore hold up under repeated pairs.
                const auto rows = db_.query(
                    "SELECT l.source_id, l.target_id FROM links l\n"
                    "JOIN documents s ON s.id = l.source_id JOIN documents t ON t.id = l.target_id\n"
                    "WHERE l.target_id IS NOT NULL AND l.source_id != l.target_id AND s." +
                        tierSQL::notIgnored + " AND t." + tierSQL::notIgnored +
                        "\n"
                        "  AND (l.source_id IN (" +
                        placeholders + ") OR l.target_id IN (" + placeholders + "))",
                    arguments,
                    [](const Statement::Row& row) { return std::pair(row.integer(0), row.integer(1)); });
                for (const auto& [source, target] : rows)
                    walk.admit(source, target);
            });
        // Closed only after the last chunk, because every chunk of a round reads from the same
        // frontier.
        walk.finishLevel();
    }

    std::vector<DocumentRecord> nodes;
    std::unordered_set<std::int64_t> found;
    // A visited id whose record can't be loaded is left out of `found` as well as of the nodes,
    // and the edges are asked for with that set.
    for (std::int64_t id : walk.visited()) {
        if (auto record = document(id)) {
            found.insert(id);
            nodes.push_back(std::move(*record));
        }
    }
    return {std::move(nodes), walk.edges(found)};
}

// Counts the different documents each id is linked with, in either direction. An id without such a
// link gets no entry, so a caller has to read a missing key as 0.
std::unordered_map<std::int64_t, std::int64_t>
LibraryQueries::linkDegrees(const std::vector<std::int64_t>& ids) {
    std::unordered_map<std::int64_t, std::int64_t> degrees;
    forEachChunk(ids, [&](const std::string& placeholders, const Database::Arguments& arguments) {
        // UNION ALL may list a neighbour twice, as when A links to B and B links back. The
        // DISTINCT in the outer count makes that one neighbour for A, not two.
        const auto rows = db_.query(
            "SELECT node, count(DISTINCT other) FROM (\n"
            "    SELECT l.source_id AS node, l.target_id AS other FROM links l JOIN documents t ON t.id = "
            "l.target_id\n"
            "    WHERE l.source_id IN (" +
                placeholders + ") AND l.target_id != l.source_id AND t." + tierSQL::notIgnored +
                "\n"
                "    UNION ALL\n"
                "    SELECT l.target_id, l.source_id FROM links l JOIN documents s ON s.id = l.source_id\n"
                "    WHERE l.target_id IN (" +
                placeholders + ") AND l.target_id != l.source_id AND s." + tierSQL::notIgnored +
                "\n) GROUP BY node",
            arguments, [](const Statement::Row& row) { return std::pair(row.integer(0), row.integer(1)); });
        // Assigned, not added: both halves of the query select by the node itself, so one
        // statement yields its full count. An id listed in two chunks would otherwise be counted
        // double.
        for (const auto& [node, degree] : rows)
            degrees[node] = degree;
    });
    return degrees;
}

// Links and nodes are read under the same tier condition, so an ignored document appears neither
// as a node nor as the end of an edge. DISTINCT folds several links between the same two documents
// in one direction into one edge.
LinkGraph LibraryQueries::libraryGraph(Orphans orphans, std::int64_t limit) {
    const auto links =
        db_.query("SELECT DISTINCT l.source_id, l.target_id FROM links l\n"
                  "JOIN documents s ON s.id = l.source_id JOIN documents t ON t.id = l.target_id\n"
                  "WHERE l.target_id IS NOT NULL AND l.source_id != l.target_id AND s." +
                      tierSQL::notIgnored + " AND t." + tierSQL::notIgnored + "",
                  {}, [](const Statement::Row& row) {
                      return LinkEdge{row.integer(0), row.integer(1)};
                  });
    auto nodes = db_.query("SELECT id, title FROM documents WHERE " + tierSQL::notIgnored + "", {},
                           [](const Statement::Row& row) {
                               return LinkGraph::Node{row.integer(0), row.text(1), 0};
                           });
    return LinkGraphBuilder::library(links, std::move(nodes), orphans == Orphans::included,
                                     static_cast<std::size_t>(std::max<std::int64_t>(limit, 0)));
}

// Gathers link targets under their lookup keys, first by file name and then by alias. A key can
// hold several candidates, and the file-name ones stand ahead of the alias ones.
LinkTargetIndex LibraryQueries::linkTargetIndex() {
    std::unordered_map<std::string, std::vector<LinkCandidate>> byKey;
    std::vector<std::string> scratch;
    db_.query("SELECT id, path, project_root, tier, link_name FROM documents WHERE " + tierSQL::notIgnored +
                  "",
              {}, [&](const Statement::Row& row) {
                  LinkCandidate found = candidate(row, 0);
                  // Taken before `found` is moved away on the next line. Only the last extension
                  // is dropped, so "Plan.v2.md" is offered as "Plan.v2".
                  scratch.push_back(std::filesystem::path(found.path).stem().string());
                  byKey[row.text(4)].push_back(std::move(found));
                  return 0;
              });
    db_.query("SELECT a.alias_key, a.alias, d.id, d.path, d.project_root, d.tier FROM aliases a "
              "JOIN documents d ON d.id = a.document_id WHERE d." +
                  tierSQL::notIgnored + "",
              {}, [&](const Statement::Row& row) {
                  LinkCandidate found = candidate(row, 2);
                  // `candidate` leaves this flag alone, so it has to be cleared here to tell an
                  // alias match from a file-name match.
                  found.byFileName = false;
                  byKey[row.text(0)].push_back(std::move(found));
                  scratch.push_back(row.text(1));
                  return 0;
              });
    LinkTargetIndex index(std::move(byKey), LinkTargetIndex::sortedNames(std::move(scratch)));
    index.prepareCompletion();
    return index;
}

// Looks up one key straight from the tables, in the index's order: file names first, then aliases.
// The key is compared as given, so it must already have the form stored in `link_name` and
// `alias_key`. A document matching both ways is listed twice.
std::vector<LinkCandidate> LibraryQueries::linkCandidates(const std::string& key) {
    auto candidates =
        db_.query("SELECT id, path, project_root, tier FROM documents WHERE link_name = ? AND " +
                      tierSQL::notIgnored + "",
                  {key}, [](const Statement::Row& row) { return candidate(row, 0); });
    for (LinkCandidate& found :
         db_.query("SELECT d.id, d.path, d.project_root, d.tier FROM aliases a JOIN documents d ON d.id = "
                   "a.document_id "
                   "WHERE a.alias_key = ? AND d." +
                       tierSQL::notIgnored + "",
                   {key}, [](const Statement::Row& row) { return candidate(row, 0); })) {
        found.byFileName = false;
        candidates.push_back(std::move(found));
    }
    return candidates;
}

} // namespace quillet
