/*
 * Writes documents through the index and then reads its full-text tables with SQL, to check that
 * every table follows each write. Documents with equal content share one stored body: `body_id`
 * names the row that holds it, and the body must move on when its holder changes or leaves.
 * `apply` takes the documents to write and the paths to remove. Expected ids count on a fresh
 * index numbering documents from 1 in the order they are written. The later tests cover bulk runs,
 * checkpoints and writes stopped halfway.
 */
#include "IndexFixture.hpp"
#include "LibraryCore/Index/ShortTerms.hpp"
#include "Platform/Split.hpp"

#include <map>

namespace quillet {
namespace {

using testing::IndexFixture;
using Ids = std::vector<std::int64_t>;

class FullTextBodyTest : public IndexFixture {
protected:
    // A missing document and a null body_id both come back as nullopt, so that result alone does
    // not show that the document exists.
    std::optional<std::int64_t> bodyID(std::int64_t id) {
        return reader
            .queryOne("SELECT body_id FROM documents WHERE id = ?", {id},
                      [](const Statement::Row& row) { return row.column<std::optional<std::int64_t>>(0); })
            .value_or(std::nullopt);
    }
    std::string storedBody(std::int64_t id) {
        return text("SELECT body FROM documents_fts WHERE rowid = ?", {id}).value_or("<no row>");
    }
};

TEST_F(FullTextBodyTest, ChineseIsFoundByThreeAndByTwoCharactersAndNotAfterRemoval) {
    index.apply({upsert("/n/greeting.md", "你好世界"), upsert("/n/other.md", "你们好")}, {});
    // A trigram index cannot match a term of fewer than three characters, so two-character words
    // are looked up in the bigram table.
    EXPECT_EQ(trigramHits("好世界"), Ids{1});
    EXPECT_EQ(bigramHits("你好"), Ids{1});
    EXPECT_EQ(bigramHits("你们"), Ids{2});

    index.apply({}, {"/n/greeting.md"});
    EXPECT_TRUE(trigramHits("好世界").empty());
    EXPECT_TRUE(bigramHits("你好").empty()) << "the contentless table must not keep a stale row";
    EXPECT_TRUE(bigramHits("世界").empty());
    EXPECT_EQ(bigramHits("你们"), Ids{2});
}

TEST_F(FullTextBodyTest, EditingAndRetaggingReplaceTheBigramRowWhole) {
    index.apply({upsert("/n/a.md", "旧的内容")}, {});
    index.setManualTags(1, {"标签"});
    EXPECT_EQ(bigramHits("标签"), Ids{1});
    // This upsert names no tags, so the new row must take them from what the index already holds.
    index.apply({upsert("/n/a.md", "新的文字")}, {});
    EXPECT_TRUE(bigramHits("旧的").empty());
    EXPECT_EQ(bigramHits("新的"), Ids{1});
    EXPECT_EQ(bigramHits("标签"), Ids{1}) << "tags stay in the rebuilt row";
    index.setManualTags(1, {});
    EXPECT_TRUE(bigramHits("标签").empty());
}

// The short-term table is contentless like the bigram table: a row deleted with other tokens
// than it was written with leaves the old ones behind, and a search would go on finding the
// document by what it no longer holds. After every kind of write, each token finds exactly the
// rows whose full-text columns give it.
TEST_F(FullTextBodyTest, TheShortTermRowFollowsEveryWriteOfTheFullTextRow) {
    // Works out from the full-text rows which ids each token should find, then asks the short-term
    // table. A token that appeared twice in one row's text would list its id twice and fail, so
    // the text must give each token once.
    auto expectTokensOfTheFullTextRows = [&](const std::string& step) {
        std::map<std::string, Ids> expected;
        reader.query("SELECT rowid, title, path, body, tags FROM documents_fts ORDER BY rowid", {},
                     [&](const Statement::Row& row) {
                         const std::string tokens = ShortTerms::text(row.textView(1), row.textView(2),
                                                                     row.textView(3), row.textView(4));
                         for (std::string_view token : split(tokens, ' ', EmptyPieces::dropped))
                             expected[std::string(token)].push_back(row.integer(0));
                         return 0;
                     });
        // Adds an empty list only where no row gives the token, so that tokens which have gone are
        // still searched for and must find nothing.
        for (const std::string token : {"q7", "zz", "ttq7", "ttzz", "tt周报", "x"})
            expected.try_emplace(token);
        // The quotes make FTS5 take the token as a string and not as query syntax. A failed
        // assertion leaves only this lambda, so the later steps still run.
        for (const auto& [token, rows] : expected)
            ASSERT_EQ(ids("SELECT rowid FROM documents_short WHERE documents_short MATCH ? ORDER BY rowid",
                          {"\"" + token + "\""}),
                      rows)
                << step << ": " << token;
    };
    index.apply({upsert("/n/周报 q7.md", "body zz one"), upsert("/n/b.md", "body zz one"),
                 upsert("/n/c.md", "other x")},
                {});
    expectTokensOfTheFullTextRows("written, the second sharing the first's body");
    index.setManualTags(3, {"Q7tag"});
    expectTokensOfTheFullTextRows("tagged");
    // Document 2 receives the body although no upsert names it, so its short-term row must be
    // rewritten too, or "zz" would go on missing it.
    index.apply({upsert("/n/周报 q7.md", "edited")}, {});
    expectTokensOfTheFullTextRows("the holder edited, its body handed to the sharer");
    index.apply({upsert("/n/moved zz.md", "other x", "0:/n/c.md")}, {"/n/c.md"});
    expectTokensOfTheFullTextRows("moved");
    index.apply({}, {"/n/b.md"});
    expectTokensOfTheFullTextRows("removed");
    // One answer is written out by hand, since the lambda compares two results that both come from
    // ShortTerms and would pass if it gave no tokens at all.
    EXPECT_EQ(ids("SELECT rowid FROM documents_short WHERE documents_short MATCH 'ttq7'"), Ids{1});
}

TEST_F(FullTextBodyTest, IdenticalFilesShareOneBodyThatPassesToTheHeir) {
    index.apply({upsert("/n/1.md", "shared words"), upsert("/n/2.md", "shared words"),
                 upsert("/n/3.md", "shared words")},
                {});
    // A holder points to itself and the sharers point to it. Their own rows keep an empty body, so
    // a word of the text finds only document 1.
    EXPECT_EQ(bodyID(1), 1);
    EXPECT_EQ(bodyID(2), 1);
    EXPECT_EQ(bodyID(3), 1);
    EXPECT_EQ(storedBody(2), "");
    EXPECT_EQ(trigramHits("shared"), Ids{1}) << "the body is indexed once";

    // Editing the holder hands the body to the smallest sharer and re-points the third.
    index.apply({upsert("/n/1.md", "edited words")}, {});
    EXPECT_EQ(bodyID(2), 2);
    EXPECT_EQ(bodyID(3), 2);
    // Still 1, but now for the edited text: document 1 holds a body of its own again.
    EXPECT_EQ(bodyID(1), 1);
    EXPECT_EQ(storedBody(2), "shared words");
    EXPECT_EQ(trigramHits("shared"), Ids{2});
    EXPECT_EQ(trigramHits("edited"), Ids{1});

    // Removing the holder passes it on again; removing all leaves nothing.
    index.apply({}, {"/n/2.md"});
    EXPECT_EQ(bodyID(3), 3);
    EXPECT_EQ(trigramHits("shared"), Ids{3});
    index.apply({}, {"/n/3.md", "/n/1.md"});
    EXPECT_EQ(integer("SELECT count(*) FROM documents_fts"), 0);
}

TEST_F(FullTextBodyTest, SharersRemovedWithTheirHolderGoFirst) {
    index.apply({upsert("/n/1.md", "same"), upsert("/n/2.md", "same"), upsert("/n/3.md", "same")}, {});
    // The holder is listed first; the sharers still leave before it.
    const IndexDelta delta = index.apply({}, {"/n/1.md", "/n/2.md"});
    EXPECT_EQ(delta.removed, 2);
    EXPECT_EQ(bodyID(3), 3);
    EXPECT_EQ(storedBody(3), "same");
}

TEST_F(FullTextBodyTest, ADocumentWithoutBodyKeepsTitlePathAndTags) {
    index.apply({upsert("/n/中文标题.md", std::nullopt)}, {});
    // No body means a null body_id, yet the full-text row exists and can be found by its title.
    EXPECT_EQ(bodyID(1), std::nullopt);
    EXPECT_EQ(storedBody(1), "");
    EXPECT_EQ(bigramHits("中文"), Ids{1}) << "from the title";
}

TEST_F(FullTextBodyTest, DedupeMergesHoldersOfEqualContent) {
    // Three holders of one content, as a file from before shared bodies has them.
    index.apply({upsert("/n/1.md", "dup"), upsert("/n/2.md", "other"), upsert("/n/3.md", "zzz")}, {});
    const std::string hash = SHA256::hex("dup");
    // Written past the index, so three rows now claim one content while each still holds its own
    // text. Merging goes by the hash: 2 and 3 give up their bodies and point to 1.
    reader.run("UPDATE documents SET content_hash = ? WHERE id IN (2, 3)", {hash});
    index.setMeta("fulltext.dedupe", "1");

    // Returns how many documents were merged, and 0 once nothing is left to do.
    EXPECT_EQ(index.dedupeFullTextBatch(300), 2);
    EXPECT_EQ(bodyID(2), 1);
    EXPECT_EQ(bodyID(3), 1);
    EXPECT_EQ(storedBody(3), "");
    EXPECT_EQ(index.dedupeFullTextBatch(300), 0);
    EXPECT_EQ(index.meta("fulltext.dedupe"), "1") << "cleared by the last finishing step only";
    // The steps run in the order given. As the mark goes only with the last one, a stop before
    // that leaves the work marked as open.
    for (const auto& step : index.dedupeFinishingSteps())
        step();
    EXPECT_EQ(index.meta("fulltext.dedupe"), std::nullopt);
    EXPECT_EQ(storedBody(1), "dup");
}

TEST_F(FullTextBodyTest, BulkWritesFindTheSameAndLeaveTheTableSettingsAsTheyWere) {
    // Lists the names of the stored settings without their values, so a setting left behind by the
    // run shows up as an extra name.
    const auto settings = [&] {
        return text("SELECT group_concat(k, ',') FROM (SELECT k FROM documents_fts_config ORDER BY k)");
    };
    const auto before = settings();
    index.endBulkWrites(); // without a run: nothing to undo
    // Begun twice and ended once: runs are not counted, and the single end must bring back the
    // settings from before the first.
    index.beginBulkWrites();
    index.beginBulkWrites();
    // Enough separate commits for the table to flush and merge segments under the run's settings.
    for (int batch = 0; batch < 12; ++batch) {
        std::vector<DocumentUpsert> upserts;
        for (int k = 0; k < 5; ++k) {
            const std::string word = "w" + std::to_string(batch) + "x" + std::to_string(k);
            upserts.push_back(upsert("/n/" + word + ".md", "文档 " + word + " 内容"));
        }
        // Word k of a batch gets the id 5 × batch + k + 1, so w1x1 is 7 and w11x4 is 60. The last
        // batch also removes document 1, which with the edit of 7 leaves 58 of 60 with the common
        // word.
        index.apply(upserts,
                    batch == 11 ? std::vector<std::string>{"/n/w0x0.md"} : std::vector<std::string>{});
    }
    index.apply({upsert("/n/w1x1.md", "改过的 w1x1")}, {});
    index.endBulkWrites();

    EXPECT_EQ(settings(), before);
    EXPECT_TRUE(trigramHits("w0x0").empty());
    EXPECT_EQ(trigramHits("w11x4"), Ids{60});
    EXPECT_EQ(bigramHits("改过"), Ids{7});
    EXPECT_EQ(bigramHits("文档").size(), 58u) << "every document but the removed and the edited one";
    index.apply({upsert("/n/after.md", "afterwards")}, {});
    EXPECT_EQ(trigramHits("afterwards"), Ids{61});
}

// The run's long checkpoint interval outlives its end until `checkpoint`, also across a
// second run begun before it; `checkpoint` then brings back the connection's own interval and
// empties the log.
TEST_F(FullTextBodyTest, TheRunsCheckpointIntervalLastsUntilTheCheckpoint) {
    // SQLite keeps this interval per connection, so it has to be asked on the connection the index
    // writes with.
    const auto interval = [&] {
        return index.db().queryOne("PRAGMA wal_autocheckpoint", {},
                                   [](const Statement::Row& row) { return row.integer(0); });
    };
    const auto usual = interval();
    // The second run begins while the long interval is still set. If it took that for the usual
    // one, `checkpoint` would bring back the wrong value.
    for (int run = 0; run < 2; ++run) {
        index.beginBulkWrites();
        index.apply({upsert("/n/run" + std::to_string(run) + ".md", "words of the run")}, {});
        index.endBulkWrites();
        EXPECT_EQ(interval(), 16384) << "the report written after the run must not copy the log";
        index.setMeta("scan.lastReport", "{}");
    }
    index.checkpoint();
    EXPECT_EQ(interval(), usual);
    const auto logPages =
        index.db().queryOne("PRAGMA wal_checkpoint(PASSIVE)", {}, [](const Statement::Row& row) {
            return std::pair(row.integer(1), row.integer(2));
        });
    ASSERT_TRUE(logPages);
    EXPECT_EQ(logPages->first, logPages->second) << "every page of the log is in the file";
}

// A write told to stop at any moment, between documents or inside a statement, leaves the
// index as it was and whole, and the same batch goes in afterwards.
TEST_F(FullTextBodyTest, AWriteStoppedAtAnyMomentLeavesTheIndexAsItWas) {
    std::vector<DocumentUpsert> batch;
    for (int k = 0; k < 80; ++k) {
        std::string body = "# 第 " + std::to_string(k) + " 篇\n\n";
        for (int line = 0; line < 60; ++line)
            body += "word" + std::to_string(k * 100 + line) + " 索引写入 [[note" + std::to_string(line % 7) +
                    "]]\n";
        batch.push_back(upsert("/n/doc" + std::to_string(k) + ".md", body));
    }
    int asked = 0;
    {
        testing::TemporaryDirectory scratch;
        LibraryIndex counting((scratch / "Index.sqlite").string(), [this] { return now; });
        // Counts the questions and always answers to go on. The total sets the range of stopping
        // points below.
        counting.apply(batch, {}, [&] { return ++asked, false; });
    }
    ASSERT_GT(asked, static_cast<int>(batch.size())) << "the engine asks too, not only the loop";

    // Spreads about thirty stops over the whole write: 300 questions give a step of 10 and stops
    // at 1, 11, up to 291.
    const int step = std::max(1, asked / 30);
    for (int stopAt = 1; stopAt <= asked; stopAt += step) {
        SCOPED_TRACE("stopped at question " + std::to_string(stopAt));
        testing::TemporaryDirectory scratch;
        const std::string path = (scratch / "Index.sqlite").string();
        LibraryIndex stopped(path, [this] { return now; });
        stopped.apply({upsert("/n/kept.md", "kept before the batch")}, {});
        int questions = 0;
        try {
            // From the chosen question on, every answer is to stop, so the write cannot carry on
            // if it asks again.
            stopped.apply(batch, {}, [&] { return ++questions >= stopAt; });
            ADD_FAILURE() << "the write was not stopped";
        } catch (const LibraryIndex::Interrupted&) {
        }
        // A second connection sees only what was committed, so it shows what the stopped write
        // really left in the file.
        Database check(path);
        const auto number = [&](const std::string& sql) {
            return check.queryOne(sql, {}, [](const Statement::Row& row) { return row.integer(0); })
                .value_or(-1);
        };
        EXPECT_EQ(number("SELECT COUNT(*) FROM documents"), 1);
        // FTS5 reads this insert as a command and fails it if its index and its content disagree.
        check.execute("INSERT INTO documents_fts (documents_fts) VALUES ('integrity-check')");
        // Goes through the same index object, so the stop must not have left a transaction open.
        // 80 documents and the kept one make 81.
        stopped.apply(batch, {});
        EXPECT_EQ(number("SELECT COUNT(*) FROM documents"), 81);
        check.execute("INSERT INTO documents_fts (documents_fts) VALUES ('integrity-check')");
    }
}

TEST_F(FullTextBodyTest, SettingsLeftByARunCutShortAreTakenOutOnOpen) {
    // Inserting into the column named after the table sets an FTS5 option, which is stored in the
    // file. This leaves what a run that never reached its end would leave.
    reader.run("INSERT INTO documents_fts (documents_fts, rank) VALUES ('automerge', ?)", {8});
    reader.run("INSERT INTO documents_fts (documents_fts, rank) VALUES ('hashsize', ?)", {8 << 20});
    LibraryIndex reopened(databasePath);
    // The version row is FTS5's own. The two settings must be gone altogether, not merely set to
    // other values.
    EXPECT_EQ(text("SELECT group_concat(k) FROM documents_fts_config"), "version");
}

} // namespace
} // namespace quillet
