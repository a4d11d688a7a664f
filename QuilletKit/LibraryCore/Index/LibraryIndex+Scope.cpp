// Scope decisions: the user's word about whole folders (and single files) on top of the
// classifier's tiers. The table is mirrored in `decisions_`, which every written document
// consults without touching the database; the mirror changes only after the transaction
// that stored a decision has committed, so a failed write leaves both as they were.
#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/Store/TierSQL.hpp"

namespace quillet {

namespace {

// These numbers are bound straight into the UPDATE statements below, so they must equal what
// storedValue writes to the same tier column for a DocumentTier.
constexpr int primaryTier = 0;
constexpr int dependencyTier = 1;
constexpr int heldTier = 3;

} // namespace

// The constructor calls this after the schema migration, and the result becomes the mirror that
// tier() and isIncluded() read.
std::unordered_map<std::string, ScopeDecision> LibraryIndex::loadDecisions(Database& db) {
    std::unordered_map<std::string, ScopeDecision> decisions;
    struct Row {
        std::string path;
        std::int64_t state;
    };
    for (auto& row : db.query("SELECT path, state FROM scope_decisions", {}, [](const Statement::Row& r) {
             return Row{r.text(0), r.integer(1)};
         })) {
        // A code this build does not know leaves the path without an entry, so it counts as
        // undecided.
        if (auto decision = scopeDecisionFromCode(row.state))
            decisions[row.path] = *decision;
        else
            decisions.erase(row.path);
    }
    return decisions;
}

// The order of the tests is the precedence: an included path beats everything, a dependency beats
// a held project, and only then does the project's decision count. With /w/app held and
// /w/app/docs included, /w/app/docs/a.md is primary and /w/app/b.md is held.
DocumentTier LibraryIndex::tier(const std::string& path, const std::optional<std::string>& projectRoot,
                                DocumentTier classified) const {
    if (isIncluded(path)) return DocumentTier::primary;
    // Dependencies are never marked held, because acceptProjects turns every held document of a
    // project into a primary one and would promote them.
    if (classified == DocumentTier::dependency) return DocumentTier::dependency;
    if (projectRoot) {
        const auto decision = decisions_.find(*projectRoot);
        // An accepted project falls through to the classifier's tier, just like one without a
        // decision.
        if (decision != decisions_.end() && decision->second == ScopeDecision::held)
            return DocumentTier::held;
    }
    return classified;
}

// A decision on a folder covers every path below it; one on "/" covers nothing.
bool LibraryIndex::isIncluded(const std::string& path) const {
    if (path == "/" || decisions_.empty()) return false;
    std::string_view current = path;
    // Tries the path itself and then each parent: /a/b/c.md, /a/b, /a, and stops at the root.
    while (!current.empty()) {
        const auto decision = decisions_.find(std::string(current));
        // A held or accepted entry does not end the walk; an included folder further up still
        // covers the path.
        if (decision != decisions_.end() && decision->second == ScopeDecision::included) return true;
        const std::size_t slash = current.rfind('/');
        if (slash == std::string_view::npos) return false;
        current = slash == 0 ? std::string_view("/") : current.substr(0, slash);
        if (current == "/") return false;
    }
    return false;
}

// Writes the table only. The caller runs it inside a transaction and updates `decisions_` itself
// after the commit. A path has one row, so a later decision replaces the earlier one.
void LibraryIndex::saveDecision(ScopeDecision decision, const std::string& path, double now) {
    db_.run("INSERT INTO scope_decisions (path, state, decided_at) VALUES (?, ?, ?)\n"
            "ON CONFLICT(path) DO UPDATE SET state = excluded.state, decided_at = excluded.decided_at",
            {path, scopeDecisionCode(decision), now});
}

// Holds the roots that have more than `threshold` primary documents, none of them first seen
// before `since`, and no document from the two note sources. With a threshold of 50, a project of
// 50 primary documents stays and one of 51 is held. Returns the roots it held.
std::vector<std::string> LibraryIndex::holdNewProjects(const std::set<std::string>& among, double since,
                                                       std::int64_t threshold) {
    Database::Arguments candidates;
    // Any earlier decision rules a root out, so a project the user accepted is not held again
    // however much it grows.
    for (const auto& root : among)
        if (!decisions_.contains(root) && !isIncluded(root)) candidates.emplace_back(root);
    if (candidates.empty()) return {};

    const auto found =
        db_.queryIn("SELECT project_root FROM documents WHERE project_root IN (", candidates,
                    ")\nGROUP BY project_root\n"
                    "HAVING SUM(CASE WHEN " +
                        tierSQL::primary +
                        " THEN 1 ELSE 0 END) > ? AND MIN(first_seen_at) >= ?\n"
                        "   AND SUM(CASE WHEN source IN ('obsidian', 'appleNotes') THEN 1 ELSE 0 END) = 0",
                    [](const Statement::Row& row) { return row.text(0); }, {}, {threshold, since});
    if (found.empty()) return {};

    const double now = clock_();
    db_.transaction([&] {
        for (const auto& root : found) {
            saveDecision(ScopeDecision::held, root, now);
            // Only primary documents move; ignored and dependency ones keep their tier.
            db_.run("UPDATE documents SET tier = ? WHERE project_root = ? AND tier = ?",
                    {heldTier, root, primaryTier});
        }
    });
    for (const auto& root : found)
        decisions_[root] = ScopeDecision::held;
    return found;
}

// The reverse of holding: held documents become primary again. Returns how many moved, so two
// projects with 3 and 4 held documents give 7.
std::int64_t LibraryIndex::acceptProjects(const std::vector<std::string>& roots) {
    const double now = clock_();
    const std::int64_t moved = db_.transaction([&] {
        std::int64_t count = 0;
        for (const auto& root : roots) {
            saveDecision(ScopeDecision::accepted, root, now);
            db_.run("UPDATE documents SET tier = ? WHERE project_root = ? AND tier = ?",
                    {primaryTier, root, heldTier});
            // Has to follow the UPDATE directly, since the count belongs to the latest statement
            // that changed rows.
            count += db_.changes();
        }
        return count;
    });
    for (const auto& root : roots)
        decisions_[root] = ScopeDecision::accepted;
    return moved;
}

void LibraryIndex::holdProjects(const std::vector<std::string>& roots) {
    const double now = clock_();
    db_.transaction([&] {
        for (const auto& root : roots) {
            saveDecision(ScopeDecision::held, root, now);
            struct Row {
                std::int64_t id;
                std::string path;
            };
            // The rows are read first and updated one by one because the inclusion test lives in
            // memory, not in SQL.
            const auto rows = db_.query("SELECT id, path FROM documents WHERE project_root = ? AND tier = ?",
                                        {root, primaryTier}, [](const Statement::Row& r) {
                                            return Row{r.integer(0), r.text(1)};
                                        });
            // Judged on the decisions as they stood before this call: the mirror is unchanged
            // until the commit.
            for (const auto& row : rows)
                if (!isIncluded(row.path))
                    db_.run("UPDATE documents SET tier = ? WHERE id = ?", {heldTier, row.id});
        }
    });
    for (const auto& root : roots)
        decisions_[root] = ScopeDecision::held;
}

// Works for a file or a folder. Held and dependency documents become primary, while ignored ones
// stay ignored.
void LibraryIndex::include(const std::string& path) {
    const double now = clock_();
    db_.transaction([&] {
        saveDecision(ScopeDecision::included, path, now);
        // "0" is the character after "/", so the range holds exactly the paths below the folder:
        // for /w/a it takes /w/a/x.md but neither /w/ab.md nor /w/a-b.md.
        db_.run(
            "UPDATE documents SET tier = ? WHERE tier IN (?, ?) AND (path = ? OR (path >= ? AND path < ?))",
            {primaryTier, dependencyTier, heldTier, path, path + "/", path + "0"});
    });
    decisions_[path] = ScopeDecision::included;
}

} // namespace quillet
