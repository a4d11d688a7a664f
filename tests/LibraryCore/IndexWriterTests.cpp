/*
 * Checks how batches of upserts and removals change the index: what counts as a content change,
 * what a failure undoes, which ids are given, and how a moved file keeps its row. A test builds
 * upserts, passes them to `apply`, and compares the returned delta and the tables read through
 * `reader`, a second connection to the same database file. Time comes from the fixture's `now`,
 * which the tests move forward by hand to tell an old stamp from a new one. The move tests need
 * real files for the most part, because a move is recognised by the file's key on disk.
 */
#include "IndexFixture.hpp"

#include <chrono>
#include <filesystem>
#include <sys/stat.h>

namespace quillet {
namespace {

using testing::IndexFixture;
using Ids = std::vector<std::int64_t>;

class IndexWriterTest : public IndexFixture {};

TEST_F(IndexWriterTest, InsertsMarkBaselineDocumentsSeenAndOthersUnread) {
    auto baseline = upsert("/n/old.md", "# Old\n");
    baseline.isBaseline = true;
    // An upsert without content has no hash either, so the row cannot store one as seen.
    auto unhashed = upsert("/n/big.md", std::nullopt);
    unhashed.isBaseline = true;
    const IndexDelta delta = index.apply({baseline, unhashed, upsert("/n/new.md", "# New\n")}, {});

    EXPECT_EQ(delta.inserted, 3);
    EXPECT_EQ(delta.changed, (std::set<std::int64_t>{1, 2, 3}));
    // New rows count as content changes, including the one whose content is not known.
    EXPECT_EQ(delta.contentChanged, delta.changed);
    EXPECT_EQ(integer("SELECT changed_at IS NULL FROM documents WHERE id = 1"), 1);
    EXPECT_EQ(text("SELECT seen_hash FROM documents WHERE id = 1"), SHA256::hex("# Old\n"));
    // Empty and NULL mean different things in this column: an empty string is seen without a hash,
    // NULL is unread.
    EXPECT_EQ(text("SELECT seen_hash FROM documents WHERE id = 2"), "") << "a baseline without hash is seen";
    EXPECT_EQ(text("SELECT title FROM documents WHERE id = 2"), "big")
        << "without content the title is the name";
    EXPECT_EQ(integer("SELECT changed_at FROM documents WHERE id = 3"), static_cast<std::int64_t>(now));
    EXPECT_EQ(integer("SELECT seen_hash IS NULL FROM documents WHERE id = 3"), 1);
    EXPECT_EQ(text("SELECT link_name FROM documents WHERE id = 3"), "new");
}

TEST_F(IndexWriterTest, UpdatesCountContentChangesOnlyWhenTheHashChanges) {
    index.apply({upsert("/n/a.md", "one"), upsert("/n/b.md", "two")}, {});
    // The clock moves on so that a wrongly renewed change time would show below.
    now += 100;
    auto withoutContent = upsert("/n/b.md", std::nullopt);
    const IndexDelta delta = index.apply({upsert("/n/a.md", "one"), withoutContent}, {});

    EXPECT_EQ(delta.updated, 2);
    EXPECT_EQ(delta.changed, (std::set<std::int64_t>{1, 2}));
    EXPECT_TRUE(delta.contentChanged.empty());
    EXPECT_EQ(integer("SELECT changed_at FROM documents WHERE id = 1"), static_cast<std::int64_t>(now - 100));
    EXPECT_EQ(trigramHits("one"), Ids{1}) << "an unchanged update keeps the body";
    // An upsert without content says nothing about the text, so the stored hash stays.
    EXPECT_EQ(text("SELECT content_hash FROM documents WHERE id = 2"), SHA256::hex("two"));
    EXPECT_EQ(text("SELECT title FROM documents WHERE id = 2"), "b");

    // Content without a hash (a file over the reader's limit) for a row with a hash changes it.
    auto unread = upsert("/n/a.md", std::nullopt);
    // Here content is present but has no text, unlike the upsert above that carries no content at
    // all. This one does replace what is stored.
    unread.content = DocumentReader::Content{std::nullopt, "a", std::nullopt, std::nullopt};
    EXPECT_EQ(index.apply({unread}, {}).contentChanged, (std::set<std::int64_t>{1}));
    // The row keeps its last known hash although it no longer holds a body. The old text went into
    // one snapshot, and the search finds it no more.
    EXPECT_EQ(text("SELECT content_hash FROM documents WHERE id = 1"), SHA256::hex("one"));
    EXPECT_EQ(integer("SELECT count(*) FROM snapshots WHERE document_id = 1"), 1);
    EXPECT_TRUE(trigramHits("one").empty());
    EXPECT_EQ(integer("SELECT body_id IS NULL FROM documents WHERE id = 1"), 1);
}

TEST_F(IndexWriterTest, EmptyApplyReturnsAtOnceWithoutATransaction) {
    // Another connection holds the write lock: any BEGIN IMMEDIATE would wait and then fail.
    reader.execute("BEGIN IMMEDIATE");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(index.apply({}, {}), IndexDelta{});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    reader.execute("ROLLBACK");
}

TEST_F(IndexWriterTest, AFailedBatchLeavesNothingBehind) {
    index.apply({upsert("/n/a.md", "first")}, {});
    // The trigger is part of the schema, so it also fires for the index's own connection. ABORT
    // undoes just the failing statement; the change to a.md from the same batch has to be undone
    // by rolling back the whole transaction.
    reader.execute("CREATE TRIGGER refuse AFTER INSERT ON documents WHEN NEW.path = '/n/bad.md' "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(index.apply({upsert("/n/a.md", "second"), upsert("/n/bad.md", "x")}, {"/n/a.md"}),
                 DatabaseError);
    EXPECT_EQ(text("SELECT content_hash FROM documents WHERE id = 1"), SHA256::hex("first"));
    EXPECT_EQ(trigramHits("first"), Ids{1});
    // Replacing "first" with "second" would have left a snapshot, so a count of zero shows that
    // the rollback covers the history too.
    EXPECT_EQ(integer("SELECT count(*) FROM snapshots"), 0);
}

TEST_F(IndexWriterTest, IgnoredTierIsKeptWhateverTheClassificationSays) {
    index.apply({upsert("/n/a.md", "text")}, {});
    index.setIgnored({1}, true);
    auto again = upsert("/n/a.md", "changed text");
    // The new classification says primary, but the row stays at tier 2 until the user's choice is
    // withdrawn, which brings it back to 0.
    again.classification.tier = DocumentTier::primary;
    index.apply({again}, {});
    EXPECT_EQ(integer("SELECT tier FROM documents WHERE id = 1"), 2);
    index.setIgnored({1}, false);
    EXPECT_EQ(integer("SELECT tier FROM documents WHERE id = 1"), 0);
}

TEST_F(IndexWriterTest, ResetEmptiesEverythingAndIdsStartAgainAtOne) {
    // One Chinese and one plain text, so that both the bigram and the trigram search have
    // something to lose. The calls that follow put rows into further tables, which gives the zero
    // counts after the reset their meaning.
    index.apply({upsert("/n/a.md", "你好世界"), upsert("/n/b.md", "text")}, {});
    index.setManualTags(1, {"tag"});
    index.createCollection("folder", std::nullopt, std::nullopt);
    index.include("/n");
    index.setMeta("scan.scannedRoots", "[]");

    index.reset();
    for (const char* table : {"documents", "documents_fts", "tags", "document_tags", "collections", "meta",
                              "scope_decisions", "links", "aliases"})
        EXPECT_EQ(integer(std::string("SELECT count(*) FROM ") + table), 0) << table;
    EXPECT_TRUE(bigramHits("你好").empty());
    // With no decision left for "/n", the tier passed as the last argument comes back unchanged.
    EXPECT_EQ(index.tier("/n/x.md", std::nullopt, DocumentTier::dependency), DocumentTier::dependency)
        << "the decisions in memory are gone too";

    // The full-text tables work as in a new file, and nothing of the old rows is found.
    index.apply({upsert("/n/c.md", "again 你好世界")}, {});
    // A reset also starts the ids afresh, in contrast to removing documents one by one.
    EXPECT_EQ(idOf("/n/c.md"), 1);
    EXPECT_EQ(bigramHits("你好"), std::vector<std::int64_t>{1});
    EXPECT_EQ(trigramHits("again"), std::vector<std::int64_t>{1});
    EXPECT_TRUE(trigramHits("text").empty());
    // Foreign keys hold again: a removed document takes its tags along.
    index.setManualTags(1, {"tag"});
    index.apply({}, {"/n/c.md"});
    EXPECT_EQ(integer("SELECT count(*) FROM document_tags"), 0);

    // The old full-text tables leave the file when it is tidied, or when it is next opened after
    // an emptying that was cut short; the old text is then nowhere in the file.
    const auto setAside = [&] {
        // The reset renames the old full-text tables instead of dropping them, and they can be
        // counted by that name.
        return integer("SELECT count(*) FROM sqlite_schema WHERE name LIKE 'discarded%'");
    };
    EXPECT_GT(setAside(), 0);
    index.tidyAfterReset();
    EXPECT_EQ(setAside(), 0);
    index.apply({upsert("/n/d.md", "uniqueoldword")}, {});
    // This reset is not followed by a tidy, which is the state after an emptying that was cut
    // short.
    index.reset();
    {
        // Opening the file is enough to drop the tables set aside. The inner scope closes this
        // second index before the checks go on.
        LibraryIndex reopened{databasePath, [this] { return now; }};
    }
    EXPECT_EQ(setAside(), 0);
    index.tidyAfterReset();
    // The checkpoint copies the write-ahead log into the database file and empties the log.
    // Without it the bytes read next could be older than the deletion.
    reader.execute("PRAGMA wal_checkpoint(TRUNCATE)");
    EXPECT_EQ(folder.read(databasePath).find("uniqueoldword"), std::string::npos);
}

// An id names one document for good: an agent that kept it must never reach another document
// through it, also when the document that had the largest id went away.
TEST_F(IndexWriterTest, AnIdIsNeverHandedOutAgain) {
    index.apply({upsert("/n/a.md", "a"), upsert("/n/b.md", "b")}, {});
    ASSERT_EQ(idOf("/n/b.md"), 2);
    // Removing the largest id is the telling case: SQLite by default takes the largest rowid
    // present plus one, which would hand out 2 again.
    index.apply({}, {"/n/b.md"});
    index.apply({upsert("/n/c.md", "c")}, {});
    EXPECT_EQ(idOf("/n/c.md"), 3);

    index.apply({}, {"/n/a.md", "/n/c.md"});
    {
        // The table is empty and the index is opened anew, so neither the rows nor memory can
        // supply the last id. It has to be kept in the file, and 4 follows 3.
        LibraryIndex reopened{databasePath, [this] { return now; }};
        reopened.apply({upsert("/n/a.md", "a")}, {});
    }
    EXPECT_EQ(idOf("/n/a.md"), 4) << "a document back at its old path is a new one with a new id";
}

TEST_F(IndexWriterTest, MarksAndMeta) {
    index.apply({upsert("/n/a.md", "text"), upsert("/n/b.md", std::nullopt)}, {});
    index.markOpened(2);
    EXPECT_EQ(text("SELECT seen_hash FROM documents WHERE id = 2"), "") << "no hash: opened reads as seen";
    index.markRead({1});
    EXPECT_EQ(text("SELECT seen_hash FROM documents WHERE id = 1"), SHA256::hex("text"));
    index.markUnread(1);
    EXPECT_EQ(integer("SELECT seen_hash IS NULL FROM documents WHERE id = 1"), 1);
    index.setStarred(1, true);
    // Document 1 is kept for its star although it was just marked unread, and document 2 because
    // it was opened.
    EXPECT_EQ(index.keptPaths(), (std::set<std::string>{"/n/a.md", "/n/b.md"}));

    index.setMeta("k", "v");
    EXPECT_EQ(index.meta("k"), "v");
    index.setMeta("k", std::nullopt);
    EXPECT_EQ(index.meta("k"), std::nullopt);
}

TEST_F(IndexWriterTest, PathsUnderAFolderAreStrictlyBelowIt) {
    // "/a/b" is itself a stored path and must not be found below itself. "/a/bc/z.md" begins with
    // the same letters but lies in another folder.
    index.apply({upsert("/a/b", "f"), upsert("/a/b/x.md", "x"), upsert("/a/b/c/y.md", "y"),
                 upsert("/a/bc/z.md", "z")},
                {});
    auto found = index.paths("/a/b");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"/a/b/c/y.md", "/a/b/x.md"}));
}

TEST_F(IndexWriterTest, PathsOutsideFoldersAreThoseAtOrBelowNoneOfThem) {
    // The names sit around the slash in byte order: "-" and "." sort before "/", and "0" directly
    // after it. So "/a-b/z.md" falls between "/a" and "/a/x.md", and "/a0.md" comes right after
    // everything below "/a". A range with a wrong bound would take in or lose one of them.
    const std::vector<std::string> stored{"/a",      "/a/x.md", "/a/b/y.md", "/a-b/z.md", "/a0.md", "/ab.md",
                                          "/c/d.md", "/c/e.md", "/e/f.md",   "/0.md",     "/.md"};
    std::vector<DocumentUpsert> upserts;
    for (const std::string& path : stored)
        upserts.push_back(upsert(path, "x"));
    index.apply(upserts, {});
    const auto outside = [&](std::vector<std::string> folders) {
        auto found = index.pathsOutside(folders);
        std::sort(found.begin(), found.end());
        return found;
    };
    using Paths = std::vector<std::string>;
    // A folder's own path, paths that only begin with its name, nested and unsorted folders.
    EXPECT_EQ(outside({"/a"}),
              (Paths{"/.md", "/0.md", "/a-b/z.md", "/a0.md", "/ab.md", "/c/d.md", "/c/e.md", "/e/f.md"}));
    // "/a/b" lies inside "/a" and adds nothing, and the order of the folders does not matter: the
    // answer is the one for "/a" less the two paths below "/c".
    EXPECT_EQ(outside({"/c", "/a/b", "/a"}),
              (Paths{"/.md", "/0.md", "/a-b/z.md", "/a0.md", "/ab.md", "/e/f.md"}));
    // Leaving out "/a-b" must not touch "/a" or the paths below it, although "/a-b" sorts between
    // them.
    EXPECT_EQ(outside({"/e", "/c", "/a-b"}),
              (Paths{"/.md", "/0.md", "/a", "/a/b/y.md", "/a/x.md", "/a0.md", "/ab.md"}));
    // Without folders all eleven paths are outside.
    EXPECT_EQ(outside({}).size(), stored.size());
    // The root already ends in a slash; adding another to it would give "//", which none of these
    // paths begins with.
    EXPECT_TRUE(outside({"/"}).empty());
}

TEST_F(IndexWriterTest, StoredFilesAreTheFingerprintsAndTheKeptPathsInOneRead) {
    index.apply({upsert("/n/a.md", "text"), upsert("/n/b.md", "more"), upsert("/n/c.md", "x")}, {});
    index.setStarred(1, true);
    index.markOpened(3);
    const LibraryIndex::StoredFiles stored = index.storedFiles();
    // The star keeps document 1 and the opening keeps document 3. Document 2 has neither and is
    // left out.
    EXPECT_EQ(stored.kept, (std::set<std::string>{"/n/a.md", "/n/c.md"}));
    EXPECT_EQ(stored.kept, index.keptPaths());
    const auto fingerprints = index.fingerprints();
    // Equal sizes together with the lookups below show that both tables hold the same paths.
    EXPECT_EQ(stored.fingerprints.size(), fingerprints.size());
    for (const auto& [path, print] : fingerprints) {
        const FingerprintTable::Entry* entry = stored.fingerprints.find(path);
        ASSERT_TRUE(entry) << path;
        EXPECT_EQ(entry->print, print) << path;
    }
}

// A read that failed (no permission, an I/O error) tells nothing about the content.
TEST_F(IndexWriterTest, AFailedReadKeepsTheStoredContentAndAsksForAnotherRead) {
    auto first = upsert("/n/heron.md", "heron wading");
    // The title differs from the file's name, so a fallback to the default title would be noticed.
    first.content->title = "Heron Notes";
    index.apply({first}, {});
    const std::optional<Fingerprint> before = index.fingerprint("/n/heron.md");
    const auto failed = [](const std::string& path) {
        auto unreadable = upsert(path, std::nullopt, "", 40);
        unreadable.file.modifiedAt = 2000;
        // The last value marks the read as failed. Without it, content that has no text would
        // replace the stored text.
        unreadable.content = DocumentReader::Content{std::nullopt, DocumentReader::defaultTitle(path),
                                                     std::nullopt, std::nullopt, true};
        return unreadable;
    };
    now += 100;
    const IndexDelta delta = index.apply({failed("/n/heron.md"), failed("/n/late.md")}, {});

    // Document 2 is new and counts as changed like other inserts; document 1 does not, since
    // nothing was learnt about its text.
    EXPECT_EQ(delta.contentChanged, (std::set<std::int64_t>{2})) << "only the new row";
    EXPECT_EQ(text("SELECT content_hash FROM documents WHERE id = 1"), SHA256::hex("heron wading"));
    EXPECT_EQ(text("SELECT title FROM documents WHERE id = 1"), "Heron Notes");
    EXPECT_EQ(integer("SELECT changed_at FROM documents WHERE id = 1"), static_cast<std::int64_t>(now - 100));
    EXPECT_EQ(trigramHits("heron"), Ids{1});
    EXPECT_EQ(integer("SELECT count(*) FROM snapshots"), 0);
    // Neither may look unchanged to the next scan: the first keeps the size and time of what
    // it holds, the second was never read at all.
    EXPECT_EQ(index.fingerprint("/n/heron.md"), before);
    // The time is the real one, but the size is a marker in place of a measured one.
    EXPECT_EQ(index.fingerprint("/n/late.md"), (Fingerprint{2, Fingerprint::neverReadSize, 2000}));
    EXPECT_EQ(index.fingerprints().at("/n/late.md").size, Fingerprint::neverReadSize);
    EXPECT_EQ(index.storedFiles().fingerprints.find("/n/late.md")->print.size, Fingerprint::neverReadSize);

    // A read that succeeds fills the same row: the id stays 2, and the fingerprint now has the 6
    // bytes of "plover".
    index.apply({upsert("/n/late.md", "plover")}, {});
    EXPECT_EQ(trigramHits("plover"), Ids{2});
    EXPECT_EQ(index.fingerprint("/n/late.md"), (Fingerprint{2, 6, 1000}));
}

// --- moves -------------------------------------------------------------------------------

class IndexMoveTest : public IndexFixture {
protected:
    // Indexes a real file in a batch of its own and returns its id.
    std::int64_t indexFile(const std::filesystem::path& file) {
        index.apply({upsertOfFile(file)}, {});
        return idOf(file.string());
    }
    // Everything the user attached to a document.
    void decorate(std::int64_t id) {
        index.setManualTags(id, {"keep"});
        index.setStarred(id, true);
        index.markOpened(id);
    }
    std::vector<std::string> tagsOf(std::int64_t id) { return index.tagNames(id); }
};

TEST_F(IndexMoveTest, AMovedFileKeepsItsIdTagsAndStar) {
    // At first the link to "b" has no document of that name to point to. The move supplies one.
    const auto a = folder.write("notes/a.md", "# Plan\nlinks to [[b]]\n");
    const std::int64_t id = indexFile(a);
    decorate(id);
    const auto b = folder / "notes/b.md";
    std::filesystem::rename(a, b);

    // The new path and the removal of the old one arrive together. The row takes the new path
    // before the removal is carried out; the other way round, the id would be lost with its tags
    // and star.
    const IndexDelta delta = index.apply({upsertOfFile(b)}, {a.string()});
    EXPECT_EQ(idOf(b.string()), id);
    EXPECT_EQ(delta.updated, 1);
    EXPECT_EQ(delta.removed, 0) << "the removal of the old path finds no row";
    EXPECT_EQ(tagsOf(id), std::vector<std::string>{"keep"});
    EXPECT_EQ(integer("SELECT starred FROM documents WHERE id = ?", {id}), 1);
    EXPECT_EQ(text("SELECT link_name FROM documents WHERE id = ?", {id}), "b");
    EXPECT_EQ(integer("SELECT target_id FROM links WHERE source_id = ?", {id}), id)
        << "the new name is re-resolved: the link now points at the document itself";
}

TEST_F(IndexMoveTest, ASecondHardLinkIsADocumentOfItsOwn) {
    const auto a = folder.write("a.md", "same");
    const std::int64_t id = indexFile(a);
    const auto b = folder / "b.md";
    // Both names share one inode, so the key alone looks like a move. What tells them apart is
    // that a.md is still on disk.
    std::filesystem::create_hard_link(a, b);
    index.apply({upsertOfFile(b)}, {});
    EXPECT_NE(idOf(b.string()), id);
    EXPECT_EQ(idOf(a.string()), id);
}

// A deleted a.md and a new b.md in one batch: ext4 gives b.md the inode a.md just freed.
// b.md must start fresh, not inherit a.md's id, tags, star and history.
TEST_F(IndexMoveTest, AReusedInodeDoesNotMakeANewFileInheritTheOldOne) {
    struct Case {
        const char* name;
        bool sameKeyForced; // pretend the inode was reused even where the file system did not
    };
    for (const Case& c : {Case{"same device:inode forced", true}, Case{"inode reused on disk", false}}) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty index, so the snapshot count below covers this case
        // alone.
        index.reset();
        const auto a = folder.write("a.md", "# A\nfirst version\n");
        const std::int64_t id = indexFile(a);
        decorate(id);
        index.apply({upsertOfFile(folder.write("a.md", "# A\nsecond version, longer\n"))}, {}); // a snapshot
        // The key must be read while the file still exists.
        const std::string oldKey = FileStat::read(a.string())->fileKey;
        std::filesystem::remove(a);
        const auto b = folder.write("b.md", "# B\nsomething else\n");

        // Where the file system hands out another inode, the real case still checks that a
        // delete and a create in one batch stay two documents.
        auto newFile = upsertOfFile(b);
        if (c.sameKeyForced) newFile.file.fileKey = oldKey;

        const IndexDelta delta = index.apply({newFile}, {a.string()});
        const std::int64_t newID = idOf(b.string());
        EXPECT_NE(newID, id);
        EXPECT_EQ(delta.inserted, 1);
        EXPECT_EQ(delta.removed, 1);
        EXPECT_TRUE(tagsOf(newID).empty());
        // The sum is 0 only when the new document is neither starred nor opened.
        EXPECT_EQ(integer("SELECT starred + (opened_at IS NOT NULL) FROM documents WHERE id = ?", {newID}),
                  0);
        // The second version of a.md had left a snapshot, so zero means that the history went with
        // the old document.
        EXPECT_EQ(integer("SELECT count(*) FROM snapshots"), 0);
        EXPECT_EQ(idOf(a.string()), -1);
        std::filesystem::remove(b);
    }
}

TEST_F(IndexMoveTest, WithoutAGenerationAMoveNeedsTheSameContent) {
    // Stored keys without a generation (a file system that reports none): equal size and hash
    // still recognise the move.
    auto stored = upsert("/gone/a.md", "same text", "7:42");
    // Nothing exists at these paths on disk, so the old path cannot pass for a file still in place
    // as it does with a hard link.
    index.apply({stored}, {});
    index.setStarred(1, true);
    auto moved = upsert("/gone/b.md", "same text", "7:42");
    index.apply({moved}, {});
    EXPECT_EQ(idOf("/gone/b.md"), 1);

    // The key is the same once more, but the text and its size differ. This is taken for a new
    // file that got a used inode, so it becomes document 2.
    auto edited = upsert("/gone/c.md", "other text", "7:42");
    index.apply({edited}, {});
    EXPECT_EQ(idOf("/gone/c.md"), 2);
}

} // namespace
} // namespace quillet
