#include "IndexFixture.hpp"

namespace quillet {
namespace {

using testing::IndexFixture;

class IndexLinkTest : public IndexFixture {
protected:
    std::optional<std::int64_t> targetOf(std::int64_t source, const std::string& target) {
        return reader
            .queryOne("SELECT target_id FROM links WHERE source_id = ? AND target = ?", {source, target},
                      [](const Statement::Row& row) { return row.column<std::optional<std::int64_t>>(0); })
            .value_or(std::nullopt);
    }
};

TEST_F(IndexLinkTest, LinksResolveAsDocumentsComeGoAndChangeTheirAliases) {
    index.apply({upsert("/n/src.md", "[[Plan]] and [[Roadmap]] and [x](other/Target.md)")}, {});
    EXPECT_EQ(targetOf(1, "Plan"), std::nullopt);

    // Documents appearing later resolve the waiting links, by file name or by alias.
    index.apply({upsert("/n/Plan.md", "plan"),
                 upsert("/n/far/aliased.md", "---\naliases: [ROADMAP, roadmap]\n---\n"),
                 upsert("/n/other/Target.md", "target")},
                {});
    EXPECT_EQ(targetOf(1, "Plan"), 2);
    EXPECT_EQ(targetOf(1, "Roadmap"), 3);
    EXPECT_EQ(targetOf(1, "/n/other/Target.md"), 4);
    EXPECT_EQ(integer("SELECT count(*) FROM aliases WHERE document_id = 3"), 1) << "one row per key";
    EXPECT_EQ(text("SELECT alias FROM aliases WHERE document_id = 3"), "ROADMAP")
        << "the first spelling wins";

    // The alias disappears: the link looks again and finds nothing.
    index.apply({upsert("/n/far/aliased.md", "no front matter now")}, {});
    EXPECT_EQ(targetOf(1, "Roadmap"), std::nullopt);

    // A closer document of the same name takes over; removing it hands the link back.
    index.apply({upsert("/n/far/Plan.md", "far plan")}, {});
    EXPECT_EQ(targetOf(1, "Plan"), 2);
    index.apply({}, {"/n/Plan.md"});
    EXPECT_EQ(targetOf(1, "Plan"), idOf("/n/far/Plan.md"));
}

TEST_F(IndexLinkTest, ALinkFindsTheNoteOfItsNameBeforeATranslationThatListsTheNameAsAlias) {
    index.apply({upsert("/v/zh/入门/沙盒仓库.md", "---\naliases: [Sandbox vault]\n---\n沙盒"),
                 upsert("/v/en/Help and support.md", "See [[Sandbox vault]]."),
                 upsert("/v/en/Getting started/Sandbox vault.md", "sandbox")},
                {});
    const std::int64_t help = idOf("/v/en/Help and support.md");
    EXPECT_EQ(targetOf(help, "Sandbox vault"), idOf("/v/en/Getting started/Sandbox vault.md"));

    // The named note goes: the link falls back to the alias; it returns: the link follows it.
    index.apply({}, {"/v/en/Getting started/Sandbox vault.md"});
    EXPECT_EQ(targetOf(help, "Sandbox vault"), idOf("/v/zh/入门/沙盒仓库.md"));
    index.apply({upsert("/v/en/Sandbox vault.md", "sandbox")}, {});
    EXPECT_EQ(targetOf(help, "Sandbox vault"), idOf("/v/en/Sandbox vault.md"));
}

TEST_F(IndexLinkTest, LinksStoredUnderTheEarlierRankingAreResolvedAgainWhenTheIndexOpens) {
    index.apply({upsert("/v/zh/沙盒仓库.md", "---\naliases: [Sandbox vault]\n---\n沙盒"),
                 upsert("/v/en/Help and support.md", "See [[Sandbox vault]]."),
                 upsert("/v/en/Getting started/Sandbox vault.md", "sandbox")},
                {});
    const std::int64_t help = idOf("/v/en/Help and support.md");
    const std::int64_t translation = idOf("/v/zh/沙盒仓库.md");
    // What an index written by the earlier rule holds: the shorter path, and no ranking mark.
    reader.run("UPDATE links SET target_id = ?", {translation});
    reader.run("DELETE FROM meta WHERE key = ?", {std::string(LibraryIndex::linkRankingKey)});

    LibraryIndex reopened(databasePath);
    EXPECT_EQ(targetOf(help, "Sandbox vault"), idOf("/v/en/Getting started/Sandbox vault.md"));
    EXPECT_EQ(text("SELECT value FROM meta WHERE key = ?", {std::string(LibraryIndex::linkRankingKey)}),
              LibraryIndex::linkRanking);

    // Once marked, opening leaves stored targets alone.
    reader.run("UPDATE links SET target_id = ?", {translation});
    LibraryIndex again(databasePath);
    EXPECT_EQ(targetOf(help, "Sandbox vault"), translation);
}

TEST_F(IndexLinkTest, ManySourcesResolveThroughChunkedSelections) {
    std::vector<DocumentUpsert> sources;
    for (int i = 0; i < 401; ++i)
        sources.push_back(upsert("/n/s" + std::to_string(i) + ".md", "[[Hub]]"));
    sources.push_back(upsert("/n/Hub.md", "hub"));
    index.apply(sources, {});
    EXPECT_EQ(integer("SELECT count(*) FROM links WHERE target_id = 402"), 401);
}

TEST_F(IndexLinkTest, BackfillExtractsStoredBodiesInBatchesAndThenFinishes) {
    index.apply({upsert("/n/a.md", "[[b]]"), upsert("/n/b.md", "[[a]]"), upsert("/n/c.md", "[[a]]")}, {});
    reader.execute("DELETE FROM links");
    index.setMeta("metadata.backfill", "1");
    index.setMeta("metadata.backfillCursor", "not a number");

    EXPECT_EQ(index.backfillMetadataBatch(2), 2);
    EXPECT_EQ(index.meta("metadata.backfillCursor"), "2");
    EXPECT_EQ(index.backfillMetadataBatch(2), 1);
    EXPECT_EQ(index.backfillMetadataBatch(2), 0);
    EXPECT_EQ(index.meta("metadata.backfill"), std::nullopt);
    EXPECT_EQ(index.meta("metadata.backfillCursor"), std::nullopt);
    EXPECT_EQ(targetOf(1, "b"), 2);
    EXPECT_EQ(targetOf(3, "a"), 1);
}

} // namespace
} // namespace quillet
