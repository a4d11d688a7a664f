/*
 * Builds documents in the index and checks which tier each ends up with after projects are held or
 * accepted and paths are included or ignored. The stored numbers seen here are 0 for primary, 1
 * for dependency, 2 for ignored and 3 for held. Results are read in two ways: the tier column
 * shows what a decision did to documents already written, while `tier()` shows what a later write
 * would get. The order of calls matters, because each decision acts on what the earlier ones left.
 */
#include "IndexFixture.hpp"

namespace quillet {
namespace {

using testing::IndexFixture;
using Roots = std::vector<std::string>;

class ScopeDecisionTest : public IndexFixture {
protected:
    // `count` new documents in a project folder.
    void addProject(const std::string& root, int count, DocumentSource source = DocumentSource::other) {
        std::vector<DocumentUpsert> upserts;
        // Paths depend only on the root and `i`, so a second call with a larger count rewrites the
        // same documents and adds the rest: 102 after 101 adds one.
        for (int i = 0; i < count; ++i) {
            auto u = upsert(root + "/doc" + std::to_string(i) + ".md", "text " + std::to_string(i));
            u.classification.projectRoot = root;
            u.classification.projectName = "p";
            u.classification.source = source;
            upserts.push_back(u);
        }
        index.apply(upserts, {});
    }
    std::int64_t countWithTier(const std::string& root, int tier) {
        return integer("SELECT count(*) FROM documents WHERE project_root = ? AND tier = ?", {root, tier});
    }
};

TEST_F(ScopeDecisionTest, HoldsOnlyLargeNewProjectsWithoutVaults) {
    // The limit passed below is 100 and must be exceeded: 100 documents stay primary, 101 are
    // held.
    addProject("/p/exact", 100);
    addProject("/p/large", 101);
    addProject("/p/vault", 101, DocumentSource::obsidian);
    addProject("/p/accepted", 101);
    index.acceptProjects({"/p/accepted"});

    const Roots held =
        index.holdNewProjects({"/p/exact", "/p/large", "/p/vault", "/p/accepted"}, now - 600, 100);
    EXPECT_EQ(held, Roots{"/p/large"});
    EXPECT_EQ(countWithTier("/p/large", 3), 101);
    EXPECT_EQ(countWithTier("/p/exact", 0), 100);

    // A new document in a held project is written as held; accepting moves them all back.
    addProject("/p/large", 102);
    EXPECT_EQ(countWithTier("/p/large", 3), 102);
    EXPECT_EQ(index.acceptProjects({"/p/large"}), 102);
    EXPECT_EQ(index.acceptProjects({"/p/large"}), 0);

    // Old documents exempt a project from holding.
    addProject("/p/old", 101);
    // The cut-off becomes 9,400 past the time at which these documents were added, so they no
    // longer count as new.
    now += 10'000;
    EXPECT_TRUE(index.holdNewProjects({"/p/old"}, now - 600, 100).empty());
}

TEST_F(ScopeDecisionTest, IncludingAPathMakesItAndEverythingBelowPrimary) {
    auto make = [&](const std::string& path, DocumentTier tier) {
        auto u = upsert(path, "text of " + path);
        u.classification.tier = tier;
        return u;
    };
    // `/a/bc.md` shares the text prefix `/a/b` but does not lie below it, so a plain prefix match
    // would wrongly include it.
    index.apply({make("/a/b", DocumentTier::dependency), make("/a/b/c.md", DocumentTier::dependency),
                 make("/a/b/x/y.md", DocumentTier::dependency), make("/a/bc.md", DocumentTier::dependency),
                 make("/a/b/d.md", DocumentTier::dependency)},
                {});
    // Ignored before the inclusion, so the expected 2 shows that including a folder does not undo
    // it.
    index.setIgnored({idOf("/a/b/d.md")}, true);
    index.include("/a/b");

    struct Case {
        const char* path;
        int tier;
    };
    for (const Case& c : {Case{"/a/b", 0}, Case{"/a/b/c.md", 0}, Case{"/a/b/x/y.md", 0}, Case{"/a/bc.md", 1},
                          Case{"/a/b/d.md", 2}})
        EXPECT_EQ(integer("SELECT tier FROM documents WHERE path = ?", {c.path}), c.tier) << c.path;

    // Later writes below the included folder stay primary even in a held project.
    index.holdProjects({"/a"});
    // An inclusion outranks both the hold on `/a` and the dependency tier asked for; without one,
    // the hold changes primary to held but leaves dependency alone.
    EXPECT_EQ(index.tier("/a/b/new.md", std::string("/a"), DocumentTier::dependency), DocumentTier::primary);
    EXPECT_EQ(index.tier("/a/other.md", std::string("/a"), DocumentTier::primary), DocumentTier::held);
    EXPECT_EQ(index.tier("/a/other.md", std::string("/a"), DocumentTier::dependency),
              DocumentTier::dependency);
}

TEST_F(ScopeDecisionTest, HoldingAgainSparesIncludedFilesAndDecisionsSurviveReopening) {
    addProject("/q", 3);
    index.include("/q/doc1.md");
    index.holdProjects({"/q"});
    EXPECT_EQ(countWithTier("/q", 3), 2);
    EXPECT_EQ(integer("SELECT tier FROM documents WHERE path = '/q/doc1.md'"), 0);

    index.include("/");
    reader.run("INSERT INTO scope_decisions (path, state, decided_at) VALUES ('/z', 7, 0)");
    // A second index on the same database has only the stored decisions to go by.
    LibraryIndex reopened(databasePath, [this] { return now; });
    EXPECT_EQ(reopened.tier("/q/doc2.md", std::string("/q"), DocumentTier::primary), DocumentTier::held);
    EXPECT_EQ(reopened.tier("/q/doc1.md", std::string("/q"), DocumentTier::primary), DocumentTier::primary);
    EXPECT_EQ(reopened.tier("/elsewhere.md", std::nullopt, DocumentTier::dependency),
              DocumentTier::dependency)
        << "a decision on the root includes nothing";
    EXPECT_EQ(LibraryIndex::loadDecisions(reader).count("/z"), 0u) << "an unknown state is ignored";
}

} // namespace
} // namespace quillet
