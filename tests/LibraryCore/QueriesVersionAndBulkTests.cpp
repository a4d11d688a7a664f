/*
 * Stores documents through the fixture's index, then checks what the queries read back: replaced
 * texts, prompt items with diffs, records by id with their tags, and stored vectors and bodies. An
 * older text exists only once a document has been added and then edited, and markRead settles
 * which text counts as last seen, so the order of add, markRead and edit carries the meaning of
 * the tests that use them. Damaged snapshots and hand-made vectors go in by SQL over a separate
 * connection to the same database.
 */
#include "LibraryCore/Index/SnapshotCodec.hpp"
#include "QueriesFixture.hpp"

#include <map>

namespace quillet::testing {
namespace {

class VersionQueriesTest : public QueriesTest {
protected:
    // The test's own connection for rows the writer never makes (damaged data).
    void run(const std::string& sql, const Database::Arguments& arguments) {
        // The connection lives for this one statement and is gone before the test reads again
        // through its own queries object.
        Database db(databasePath);
        db.run(sql, arguments);
    }
};

TEST_F(VersionQueriesTest, VersionsNewestFirstWithTheLastSeenOneMarked) {
    const TestDocument sample{"/lib/plan.md", "Plan", "one\ntwo\nthree\n"};
    const auto id = add(sample);
    // The current text is not a version: a document that was never edited has none.
    EXPECT_TRUE(queries.versions(id).empty());
    index.markRead({id}); // the user saw version 1
    now += 10;
    edit(sample, "one\n2\nthree\n");
    now += 10;
    edit(sample, "one\n2\nthree\nfour\n");

    const auto versions = queries.versions(id);
    // Three texts have existed, but only the two replaced ones are listed; the four-line text is
    // still current.
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0].contentHash, SHA256::hex("one\n2\nthree\n"));
    EXPECT_FALSE(versions[0].isLastSeen);
    EXPECT_EQ(versions[1].contentHash, SHA256::hex(sample.body));
    EXPECT_TRUE(versions[1].isLastSeen);
    // The size is that of the text itself, 14 bytes here, not of its encoded snapshot.
    EXPECT_EQ(versions[1].size, static_cast<std::int64_t>(sample.body.size()));
    EXPECT_EQ(queries.lastSeenText(id), sample.body);
    EXPECT_EQ(queries.snapshotText(id, versions[0].contentHash), "one\n2\nthree\n");
    EXPECT_FALSE(queries.snapshotText(id, "0000"));

    // Seeing the current content leaves nothing to compare with.
    index.markRead({id});
    EXPECT_FALSE(queries.lastSeenText(id));
    for (const auto& version : queries.versions(id))
        EXPECT_FALSE(version.isLastSeen);
    // An id without a document gives an empty result, not an error.
    EXPECT_FALSE(queries.lastSeenText(4242));
}

TEST_F(VersionQueriesTest, DamagedSnapshotsAreAbsentAndBadBytesAreReplaced) {
    const TestDocument sample{"/lib/a.md", "A", "first"};
    const auto id = add(sample);
    edit(sample, "second");
    const std::string hash = SHA256::hex("first");
    ASSERT_EQ(queries.snapshotText(id, hash), "first");

    // The row and its hash stay in place and only the data becomes undecodable, so the lookup
    // finds the snapshot and still has to report no text.
    run("UPDATE snapshots SET data = ? WHERE document_id = ?", {Bytes{1, 2, 3, 4}, id});
    EXPECT_FALSE(queries.snapshotText(id, hash));
    // The literal is split because a hex escape takes every hex digit after it: unsplit, the b
    // would join \xff. The encoding itself is valid, so this time decoding succeeds and the bad
    // byte sits inside the text.
    const auto broken = *SnapshotCodec::encode("a\xff"
                                               "b");
    run("UPDATE snapshots SET data = ? WHERE document_id = ?", {Bytes(broken.begin(), broken.end()), id});
    // The one invalid byte comes back as U+FFFD, which is EF BF BD in UTF-8. The text is returned
    // although it no longer has the hash it was asked for by.
    EXPECT_EQ(queries.snapshotText(id, hash), "a\xEF\xBF\xBD"
                                              "b");
}

TEST_F(VersionQueriesTest, PromptItemsReadTheFileAndDiffFromTheLastSeenText) {
    const auto onDisk = folder.write("notes/plan.md", "one\n2\nthree\n").string();
    const TestDocument plan{onDisk, "Plan", "one\ntwo\nthree\n"};
    const auto planID = add(plan);
    index.markRead({planID});
    // This brings the indexed text level with the file on disk, leaving the text marked as read as
    // the older side of the diff.
    edit(plan, "one\n2\nthree\n");
    const TestDocument gone{(folder / "gone.md").string(), "Gone", "indexed text"};
    const auto goneID = add(gone);
    // The explicit length keeps the zero bytes; without it the string would end at the first one
    // and hold a single byte.
    const auto binary = folder.write("binary.md", std::string("\xff\0\xfe\0", 4)).string();
    const auto binaryID = add({binary, "Binary", "indexed binary"});

    // Items follow the order of the ids, and 999, which names no document, is passed over without
    // leaving a gap.
    const auto items = queries.promptItems({goneID, planID, binaryID, 999}, LibraryQueries::Diffs::included);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].content, "indexed text"); // the file is gone
    EXPECT_FALSE(items[0].diff);                 // never seen: nothing to compare with
    EXPECT_EQ(items[1].title, "Plan");
    EXPECT_EQ(items[1].content, "one\n2\nthree\n");
    EXPECT_EQ(items[1].diff, "--- 上次查看\n+++ 当前\n@@ -1,3 +1,3 @@\n one\n-two\n+2\n three\n");
    EXPECT_EQ(items[2].content, "indexed binary"); // not text: the index's copy

    EXPECT_FALSE(queries.promptItems({planID}, LibraryQueries::Diffs::omitted)[0].diff);
}

TEST_F(VersionQueriesTest, DocumentsByIdKeepTheCallersOrderAcrossChunks) {
    std::vector<DocumentUpsert> upserts;
    for (int i = 0; i < 450; ++i)
        upserts.push_back(upsert({"/lib/" + std::to_string(i) + ".md", std::to_string(i), "x"}));
    index.apply(upserts, {});
    std::vector<std::int64_t> ids;
    for (int i = 449; i >= 0; --i)
        ids.push_back(index.fingerprint("/lib/" + std::to_string(i) + ".md")->id);
    // The unknown id sits in the middle, so later records move up by one against the ids:
    // records[399] answers ids[400], the document titled 50.
    ids.insert(ids.begin() + 200, 987654); // no such document
    const auto records = queries.documents(ids);
    ASSERT_EQ(records.size(), 450u);
    EXPECT_EQ(records.front().title, "449");
    EXPECT_EQ(records[399].title, "50");
    EXPECT_EQ(records[400].title, "49");
    EXPECT_EQ(records.back().title, "0");
    EXPECT_TRUE(queries.documents(std::vector<std::int64_t>{}).empty());
}

// Records read many at a time skip the tag look-up only while no document has a tag: the first
// tag, and the last one's removal, show on the very next read, by id and in search hits.
TEST_F(VersionQueriesTest, RecordsReadByIdCarryTheTagsOfTheirMomentOfReading) {
    const auto tagged = add({"/lib/tagged.md", "tagged plan", "plan"});
    const auto plain = add({"/lib/plain.md", "plain plan", "plan"});
    const std::vector<std::int64_t> both{tagged, plain};
    // A document without tags gets no entry, so an empty map means that no record carried a tag.
    auto tagNames = [&](const std::vector<DocumentRecord>& records) {
        std::map<std::int64_t, std::vector<std::string>> names;
        for (const DocumentRecord& record : records)
            for (const TagRef& tag : record.tags)
                names[record.id].push_back(tag.name);
        return names;
    };
    auto hitRecords = [&] {
        std::vector<DocumentRecord> records;
        for (SearchHit& hit : queries.search("plan", std::nullopt, 10, LibraryQueries::Snippets::omitted))
            records.push_back(hit.document);
        return records;
    };
    using Names = std::map<std::int64_t, std::vector<std::string>>;
    EXPECT_EQ(tagNames(queries.documents(both)), Names{});
    EXPECT_EQ(tagNames(hitRecords()), Names{});

    index.addTag("计划", {tagged});
    index.addTag("Draft", {tagged});
    // Draft comes first although it was added second, so the tags are not in the order of adding.
    const Names expected{{tagged, {"Draft", "计划"}}};
    EXPECT_EQ(tagNames(queries.documents(both)), expected);
    EXPECT_EQ(tagNames(hitRecords()), expected);

    const std::vector<TagRef> added = queries.documents(both).front().tags;
    for (const TagRef& tag : added)
        index.removeTag(tag.id, {tagged});
    EXPECT_EQ(tagNames(queries.documents(both)), Names{});
    EXPECT_EQ(tagNames(hitRecords()), Names{});
}

TEST_F(VersionQueriesTest, StoredVectorsAndBodies) {
    const auto primary = add({"/lib/p.md", "P", "body"});
    const auto other = add({"/lib/q.md", "Q", "other"});
    const auto dependency = add({"/lib/dep.md", "D", "dep", 1, DocumentSource::documents, DocumentKind::note,
                                 DocumentTier::dependency});
    const Bytes tenBytes{0, 0, 0x80, 0x3f, 0, 0, 0, 0x40, 0xAA, 0xBB}; // 1.0, 2.0 and two spare bytes
    run("INSERT INTO embeddings (document_id, content_hash, model, vector) VALUES (?, 'h', 'm', ?)",
        {primary, tenBytes});
    run("INSERT INTO embeddings (document_id, content_hash, model, vector) VALUES (?, 'h', 'm', ?)",
        {other, Bytes{}});
    // These are the same bytes as the primary document's, so only the tier can keep this vector
    // out of the table.
    run("INSERT INTO embeddings (document_id, content_hash, model, vector) VALUES (?, 'h', 'm', ?)",
        {dependency, tenBytes});

    // The spare bytes are ignored; the empty vector is not of the asked size; the dependency's
    // vector is not read.
    const auto stored = queries.embeddingTable("m", 2);
    // Ten bytes hold two whole four-byte floats with two bytes left over, which matches the asked
    // size of 2.
    EXPECT_EQ(stored.ids, (std::vector<std::int64_t>{primary}));
    EXPECT_EQ(stored.values, (std::vector<float>{1.0f, 2.0f}));
    EXPECT_TRUE(queries.embeddingTable("other model", 2).ids.empty());

    EXPECT_EQ(queries.indexedBody(primary), "body");
    DocumentUpsert bodiless = upsert({"/lib/none.md", "N", ""});
    // Without this the body would be an empty string; the reset makes it absent, which indexedBody
    // reports just as it does an unknown id.
    bodiless.content->body.reset();
    index.apply({bodiless}, {});
    EXPECT_FALSE(queries.indexedBody(index.fingerprint("/lib/none.md")->id));
    EXPECT_FALSE(queries.indexedBody(123456));
}

} // namespace
} // namespace quillet::testing
