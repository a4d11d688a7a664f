#include "IndexFixture.hpp"
#include "LibraryCore/Links/LinkResolution.hpp"

#include <random>

namespace quillet {
namespace {

using testing::IndexFixture;

class IndexLinkTest : public IndexFixture {
public:
    using IndexFixture::upsert;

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

// A library written in batches that keep changing the candidates of shared names: later
// batches bring nearer, shorter and name-bearing documents, take some away, move one and
// change aliases, so that links resolved in an early batch must change later.
struct Batch {
    std::vector<DocumentUpsert> upserts;
    std::vector<std::string> removals;
};

std::vector<Batch> changingLibrary() {
    const std::vector<std::string> names = {"README", "index", "Plan", "计划", "Roadmap"};
    const std::vector<std::string> folders = {"/h/a", "/h/a/docs", "/h/b", "/h/b/notes/2024", "/h", "/h/c/x"};
    std::mt19937 random(7);
    const auto any = [&](const auto& list) { return list[random() % list.size()]; };
    const auto body = [&](int n) {
        std::string text;
        if (n % 7 == 0) text += "---\naliases: [" + any(names) + "]\n---\n";
        text += "# note " + std::to_string(n) + " 中文笔记\n";
        for (int i = 0; i < 4; ++i) {
            const int roll = static_cast<int>(random() % 10);
            if (roll < 6)
                text += "[[" + any(names) + "]] ";
            else if (roll < 8)
                text += "[[docs/" + any(names) + "]] ";
            else
                text += "[up](../" + any(names) + ".md) ";
        }
        return text + "\n";
    };
    std::vector<Batch> batches;
    int n = 0;
    for (int b = 0; b < 6; ++b) {
        Batch batch;
        for (int i = 0; i < 25; ++i, ++n) {
            std::string path = any(folders);
            path += '/';
            if (i % 3 == 0)
                path += any(names);
            else
                path += 'n' + std::to_string(n);
            path += ".md";
            batch.upserts.push_back(IndexLinkTest::upsert(path, body(n)));
        }
        if (b == 3) batch.removals = {"/h/a/README.md", "/h/README.md", "/h/b/Plan.md", "/h/index.md"};
        if (b == 4) {
            // Moved (same file key, old path gone) and re-aliased.
            batch.upserts.push_back(IndexLinkTest::upsert("/h/c/x/Roadmap.md", "moved", "0:/h/a/Roadmap.md"));
            batch.upserts.push_back(
                IndexLinkTest::upsert("/h/b/notes/2024/计划.md", "---\naliases: [README]\n---\n"));
        }
        batches.push_back(std::move(batch));
    }
    return batches;
}

std::vector<std::string> rows(Database& db, const std::string& sql) {
    return db.query(sql, {}, [](const Statement::Row& row) { return row.text(0); });
}

TEST_F(IndexLinkTest, AScanResolvingSharedNamesOnceAtItsEndStoresWhatResolvingEveryBatchStores) {
    const auto batches = changingLibrary();
    index.beginBulkWrites();
    for (const auto& batch : batches)
        index.apply(batch.upserts, batch.removals);
    index.endBulkWrites();

    const std::string everyBatchPath = (folder / "EveryBatch.sqlite").string();
    {
        LibraryIndex everyBatch(everyBatchPath, [this] { return now; });
        for (const auto& batch : batches)
            everyBatch.apply(batch.upserts, batch.removals);
    }
    // A scan writing fewer, larger batches: each two batches as one, the removals after both
    // batches' documents as they came before.
    const std::string largerBatchesPath = (folder / "LargerBatches.sqlite").string();
    {
        LibraryIndex larger(largerBatchesPath, [this] { return now; });
        larger.beginBulkWrites();
        for (std::size_t k = 0; k + 1 < batches.size(); k += 2) {
            ASSERT_TRUE(batches[k].removals.empty());
            auto upserts = batches[k].upserts;
            upserts.insert(upserts.end(), batches[k + 1].upserts.begin(), batches[k + 1].upserts.end());
            larger.apply(upserts, batches[k + 1].removals);
        }
        larger.endBulkWrites();
    }
    Database other(everyBatchPath);
    Database largerBatches(largerBatchesPath);
    const std::string vocabulary =
        "CREATE VIRTUAL TABLE temp.bigrams USING fts5vocab(main, documents_cjk, row)";
    reader.execute(vocabulary);
    other.execute(vocabulary);
    largerBatches.execute(vocabulary);
    for (const std::string sql :
         {"SELECT json_array(id, path, link_name, tier, project_root, content_hash, body_id, title) FROM "
          "documents ORDER BY id",
          "SELECT json_array(rowid, source_id, target, target_key, target_id, anchor, alias, kind, line, "
          "context) FROM links ORDER BY rowid",
          "SELECT json_array(document_id, alias_key, alias) FROM aliases ORDER BY document_id, alias_key",
          "SELECT json_array(rowid, title, path, body) FROM documents_fts ORDER BY rowid",
          "SELECT json_array(term, doc, cnt) FROM temp.bigrams ORDER BY term"}) {
        const auto stored = rows(reader, sql);
        EXPECT_FALSE(stored.empty()) << sql;
        EXPECT_EQ(stored, rows(other, sql)) << sql;
        EXPECT_EQ(stored, rows(largerBatches, sql)) << sql;
    }
    EXPECT_EQ(index.meta(LibraryIndex::linkRankingKey), LibraryIndex::linkRanking);

    // And every target is the one the plain ranking picks from the final candidates.
    struct Link {
        std::int64_t source;
        std::string target, key;
        std::int64_t kind;
        std::optional<std::int64_t> targetID;
    };
    const auto links =
        reader.query("SELECT l.source_id, l.target, l.target_key, l.kind, l.target_id FROM links l", {},
                     [](const Statement::Row& row) {
                         return Link{row.integer(0), row.text(1), row.text(2), row.integer(3),
                                     row.column<std::optional<std::int64_t>>(4)};
                     });
    int resolved = 0;
    for (const Link& link : links) {
        const auto source = reader.queryOne("SELECT path, project_root FROM documents WHERE id = ?",
                                            {link.source}, [](const Statement::Row& row) {
                                                return std::pair{row.text(0), row.optionalText(1)};
                                            });
        ASSERT_TRUE(source);
        const auto best = LinkResolution::best(link.target, static_cast<LinkKind>(link.kind),
                                               index.linkCandidates(link.key), source->first, source->second);
        EXPECT_EQ(link.targetID, best ? std::optional<std::int64_t>(best->id) : std::nullopt) << link.target;
        resolved += link.targetID.has_value();
    }
    EXPECT_GT(resolved, 100);
}

TEST_F(IndexLinkTest, ARunCutShortBeforeItsEndLeavesTheLinksToBeResolvedAtTheNextOpen) {
    const auto batches = changingLibrary();
    std::string expected;
    {
        testing::TemporaryDirectory elsewhere;
        LibraryIndex everyBatch((elsewhere / "Index.sqlite").string(), [this] { return now; });
        for (const auto& batch : batches)
            everyBatch.apply(batch.upserts, batch.removals);
        Database db((elsewhere / "Index.sqlite").string());
        expected = rows(db, "SELECT group_concat(ifnull(target_id, '-')) FROM links")[0];
    }
    {
        LibraryIndex crashing(databasePath, [this] { return now; });
        crashing.beginBulkWrites();
        for (const auto& batch : batches)
            crashing.apply(batch.upserts, batch.removals);
        // No end of the run: the process died here.
    }
    EXPECT_EQ(text("SELECT value FROM meta WHERE key = ?", {std::string(LibraryIndex::linkRankingKey)}),
              std::nullopt);
    LibraryIndex reopened(databasePath);
    EXPECT_EQ(rows(reader, "SELECT group_concat(ifnull(target_id, '-')) FROM links")[0], expected);
}

// A batch that failed after putting off a key took its clearing of the ranking mark with it; a
// later batch whose link names that key leaves the link to the run's end, so it must clear the
// mark itself for a run cut short to be resolved at the next open.
TEST_F(IndexLinkTest, ALinkLeftForTheRunsEndAfterAFailedBatchIsResolvedAtTheNextOpen) {
    index.apply({upsert("/n/README.md", "top"), upsert("/n/Other.md", "other"), upsert("/n/src.md", "plain")},
                {});
    {
        LibraryIndex crashing(databasePath, [this] { return now; });
        crashing.beginBulkWrites();
        // Fails while storing the batch's resolved targets, after README was put off.
        reader.execute("CREATE TRIGGER refuse_targets BEFORE UPDATE OF target_id ON links "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        EXPECT_THROW(crashing.apply({upsert("/n/a/README.md", "near"), upsert("/n/s.md", "[[Other]]")}, {}),
                     DatabaseError);
        reader.execute("DROP TRIGGER refuse_targets");
        EXPECT_EQ(integer("SELECT count(*) FROM documents"), 3);

        // Names no new key: only the link to README waits for the run's end.
        crashing.apply({upsert("/n/src.md", "[[README]] and [[Other]]")}, {});
        EXPECT_EQ(targetOf(idOf("/n/src.md"), "Other"), idOf("/n/Other.md"));
        // No end of the run: the process died here.
    }
    LibraryIndex reopened(databasePath);
    EXPECT_EQ(targetOf(idOf("/n/src.md"), "README"), idOf("/n/README.md"));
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
