/*
 * Drives the tag and folder calls of the index and checks what they leave in the database. The
 * tests change data through `index` and then read the tables, and the tags column of the full-text
 * table, with plain SQL through `reader`. Many checks come in pairs, since a tag change must reach
 * both the tag rows and the search text of the documents concerned. Where the index offers no call
 * for a state, such as a tag proposed by the AI, the test writes the rows itself.
 */
#include "IndexFixture.hpp"

namespace quillet {
namespace {

using testing::IndexFixture;
using Ids = std::set<std::int64_t>;
using Names = std::vector<std::string>;

// Full-width forms narrow first, so the full-width hash in the first case counts as a leading "#".
// One hash is dropped, runs of white space become one space and the ends are trimmed: "##double"
// keeps its second hash, and a lone "#" becomes the empty name. The comma in the last case narrows
// because it is a full-width ASCII form, while the full stop and the corner brackets are not.
TEST(TagNameTest, NormalizationFollowsTheOneRule) {
    struct Case {
        const char* input;
        const char* expected;
    };
    for (const Case& c : {
             Case{"  ＃Work\tNotes\n", "Work Notes"},
             Case{"#", ""},
             Case{"##double", "#double"},
             Case{"   ", ""},
             Case{"Ｐｌａｎ　２０２５", "Plan 2025"}, // full-width letters, digits and space
             Case{"# 项目  计划 ", "项目 计划"},
             Case{"a\u3000b", "a b"},
             // Only full-width ASCII forms narrow: katakana and Chinese punctuation stay as typed.
             Case{"カタカナ", "カタカナ"},
             Case{"会议，记录。「草稿」", "会议,记录。「草稿」"},
         })
        EXPECT_EQ(LibraryIndex::normalizedTagName(c.input), c.expected) << c.input;
}

class IndexTagTest : public IndexFixture {
protected:
    // On the empty index the two documents get ids 1 and 2, which the tests use as literals.
    void SetUp() override { index.apply({upsert("/n/1.md", "one"), upsert("/n/2.md", "two")}, {}); }
    std::int64_t tagCount() { return integer("SELECT count(*) FROM tags"); }
    // Gives -1 when no tag has the name, which the tests use to check that a tag is gone.
    std::int64_t tagNamed(const std::string& name) {
        return integer("SELECT id FROM tags WHERE name = ?", {name});
    }
    // The rowid of the full-text row is the document id.
    std::optional<std::string> ftsTags(std::int64_t id) {
        return text("SELECT tags FROM documents_fts WHERE rowid = ?", {id});
    }
    // An AI tag as the organizer writes it.
    void addAITag(std::int64_t document, const std::string& name, bool pending) {
        // OR IGNORE lets a second document take a tag that exists already. The link row has source
        // 1 for the AI, where 0 is the user and 2 the file. Nothing here touches the search text,
        // so a test that reads it must refresh it first.
        reader.run("INSERT OR IGNORE INTO tags (name, created_at) VALUES (?, 0)", {name});
        reader.run("INSERT INTO document_tags (document_id, tag_id, source, confidence, pending, created_at) "
                   "VALUES (?, (SELECT id FROM tags WHERE name = ?), 1, 0.5, ?, 0)",
                   {document, name, pending});
    }
};

TEST_F(IndexTagTest, ManualTagsReplaceLockAndSweep) {
    // Four names make two tags: "#" normalizes to nothing, and "work notes" equals the first name
    // but for case, so the first spelling stays. The names come back sorted, not in the order
    // given.
    index.setManualTags(1, {"  ＃Work\tNotes\n", "#", "work notes", "Beta"});
    EXPECT_EQ(index.tagNames(1), (Names{"Beta", "Work Notes"})) << "one tag for names equal but for case";
    EXPECT_EQ(ftsTags(1), "Beta Work Notes");
    EXPECT_EQ(integer("SELECT tags_locked FROM documents WHERE id = 1"), 1);
    EXPECT_EQ(tagCount(), 2) << "a lone hash sign makes no tag";

    index.setManualTags(1, {});
    EXPECT_TRUE(index.tagNames(1).empty());
    EXPECT_EQ(tagCount(), 0) << "tags left unused are swept";
}

TEST_F(IndexTagTest, AddingConfirmsAPendingAITagAndEmptyNamesWriteNothing) {
    addAITag(1, "draft", true);
    index.addTag("Draft", {1, 2});
    // The row held 1 + 1 before. The sum is 0 only when the tag now belongs to the user and is no
    // longer pending.
    EXPECT_EQ(integer("SELECT source + pending FROM document_tags WHERE document_id = 1"), 0);
    EXPECT_EQ(integer("SELECT sum(tags_locked) FROM documents"), 2);
    // Document 2 never had the tag, yet it gets the stored spelling "draft", not the "Draft" that
    // was passed.
    EXPECT_EQ(ftsTags(2), "draft");

    index.addTag(" # ", {1});
    EXPECT_EQ(tagCount(), 1);
}

TEST_F(IndexTagTest, RemovingKeepsColouredTagsAndFileTags) {
    index.addTag("plain", {1});
    index.addTag("coloured", {1});
    // The colour is what saves this tag: both tags lose their last document below, but only the
    // one without an appearance is swept.
    index.setTagAppearance(tagNamed("coloured"), TagColor::red, std::nullopt);
    index.removeTag(tagNamed("plain"), {1});
    index.removeTag(tagNamed("coloured"), {1});
    EXPECT_EQ(tagNamed("plain"), -1);
    EXPECT_NE(tagNamed("coloured"), -1);

    // Source 2 marks a tag that comes from the file itself.
    reader.run("INSERT INTO document_tags (document_id, tag_id, source, created_at) VALUES (2, ?, 2, 0)",
               {tagNamed("coloured")});
    index.removeTag(tagNamed("coloured"), {2});
    EXPECT_EQ(index.tagNames(2), Names{"coloured"}) << "a tag from the file survives the user's edits";
}

TEST_F(IndexTagTest, RenameChangesCaseInPlaceAndMergesOntoAnExistingName) {
    index.addTag("plan", {1});
    EXPECT_EQ(index.renameTag(tagNamed("plan"), "Plan"), Ids{1});
    EXPECT_EQ(index.tagNames(1), Names{"Plan"});
    EXPECT_EQ(ftsTags(1), "Plan");

    index.addTag("Work", {2});
    addAITag(2, "tmp", true);
    const std::int64_t work = tagNamed("Work");
    // Two emoji are passed and one is kept, as the check on the stored value below shows.
    index.setTagAppearance(work, TagColor::blue, "🔥🔥");
    // "tmp" becomes "work": it merges into Work, which keeps its name, colour and emoji.
    EXPECT_EQ(index.renameTag(tagNamed("tmp"), "  work "), Ids{2});
    EXPECT_EQ(tagNamed("tmp"), -1);
    EXPECT_EQ(index.tagNames(2), Names{"Work"});
    // Document 2 carried both tags, so the merge meets two rows for one pair. The manual row
    // (source 0) stays and the AI row (source 1) goes.
    EXPECT_EQ(integer("SELECT source FROM document_tags WHERE document_id = 2"), 0)
        << "the target's row wins";
    EXPECT_EQ(text("SELECT emoji FROM tags WHERE id = ?", {work}), "🔥");
    EXPECT_EQ(integer("SELECT color FROM tags WHERE id = ?", {work}), 5);

    // A new name that normalizes to nothing, and a merge of a tag into itself, change nothing and
    // report no documents.
    EXPECT_TRUE(index.renameTag(work, "#").empty());
    EXPECT_TRUE(index.mergeTag(work, work).empty());
    EXPECT_EQ(index.tagNames(2), Names{"Work"});
}

// The new name and the refreshed search text commit together or not at all.
TEST_F(IndexTagTest, ARenameWhoseRefreshFailsKeepsTheOldName) {
    // The Chinese text gives this document a row in the bigram table, so dropping that table makes
    // its refresh fail.
    index.apply({upsert("/n/中文.md", "你好世界")}, {});
    const std::int64_t id = idOf("/n/中文.md");
    index.addTag("old", {id});
    reader.execute("DROP TABLE documents_cjk"); // the refresh of the bigram row now fails
    EXPECT_THROW(index.renameTag(tagNamed("old"), "new"), DatabaseError);
    EXPECT_NE(tagNamed("old"), -1);
    EXPECT_EQ(tagNamed("new"), -1);
    EXPECT_EQ(ftsTags(id), "old");
}

TEST_F(IndexTagTest, DeletingAndClearingAIResultsRefreshSearchText) {
    index.addTag("manual", {1});
    addAITag(1, "ai", false);
    addAITag(2, "ai", true);
    // The AI rows were written behind the index's back, so the search text does not know them
    // until this call.
    index.refreshFullTextTags(Ids{1, 2});
    EXPECT_EQ(ftsTags(1), "ai manual");
    EXPECT_EQ(ftsTags(2), "ai") << "pending tags are searchable";

    // Confirmed and pending AI tags both go. The ids returned are the documents that lost a tag,
    // and "ai" is swept because nothing uses it any more.
    EXPECT_EQ(index.clearAIResults(), (Ids{1, 2}));
    EXPECT_EQ(ftsTags(1), "manual");
    EXPECT_EQ(ftsTags(2), "");
    EXPECT_EQ(tagNamed("ai"), -1);

    EXPECT_EQ(index.deleteTag(tagNamed("manual")), Ids{1});
    EXPECT_EQ(ftsTags(1), "");
}

TEST_F(IndexTagTest, PendingConfirmationNarrowsByDocumentThenTag) {
    addAITag(1, "x", true);
    addAITag(2, "x", true);
    addAITag(2, "y", true);
    // Three rows are pending. Naming both document 2 and "x" confirms one of them and leaves two;
    // passing neither confirms the rest.
    index.confirmPendingTags(2, tagNamed("x"));
    EXPECT_EQ(integer("SELECT sum(pending) FROM document_tags"), 2);
    index.confirmPendingTags(std::nullopt, std::nullopt);
    EXPECT_EQ(integer("SELECT sum(pending) FROM document_tags"), 0);
}

TEST_F(IndexTagTest, FoldersKeepCreationOrderAndRejectUnknownDocuments) {
    EXPECT_EQ(index.createCollection("a", std::nullopt, std::nullopt), 1);
    SmartQuery query;
    query.onlyStarred = true;
    const std::int64_t smart = index.createCollection("b", "⭐", query);
    // Positions count up from the folders already there, so the second folder stands at 2.
    EXPECT_EQ(integer("SELECT position FROM collections WHERE id = ?", {smart}), 2);
    EXPECT_NE(text("SELECT query FROM collections WHERE id = ?", {smart}), std::nullopt);

    // Document 1 is named twice but is added once, without an error.
    index.addDocuments({1, 2, 1}, 1);
    EXPECT_EQ(integer("SELECT count(*) FROM collection_documents"), 2);
    // Document 99 does not exist. The whole call is undone, so the valid document 2 is not in the
    // folder either.
    EXPECT_THROW(index.addDocuments({2, 99}, smart), DatabaseError);
    EXPECT_EQ(integer("SELECT count(*) FROM collection_documents WHERE collection_id = ?", {smart}), 0);
    index.removeDocuments({1}, 1);
    EXPECT_EQ(integer("SELECT count(*) FROM collection_documents"), 1);
}

} // namespace
} // namespace quillet
