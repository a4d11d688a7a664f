/*
 * Checks how library records are turned into what a reader of notes gets: summaries, links and
 * pages of text. One NotePresentation holds the home folder and the excluded path patterns, and
 * from them decides what is private and how paths are shortened. Private documents are filtered
 * out of answers and link sources, while a link to one stays but loses its path. Paging and limit
 * doubling are separate from this and work on plain values.
 */
#include "LibraryCore/NoteReader/NotePresentation.hpp"

#include <gtest/gtest.h>
#include <limits>

using namespace quillet;

namespace {

// The title is built from the id, so 文档7 in an expected link shows that the title came from the
// record with id 7.
DocumentRecord document(int64_t id, std::string path, DocumentTier tier = DocumentTier::primary) {
    DocumentRecord record;
    record.id = id;
    record.path = std::move(path);
    record.title = "文档" + std::to_string(id);
    record.tier = tier;
    return record;
}

// One pattern is a bare folder name and the other a path below the home folder, so both forms get
// tested.
NotePresentation presentation() {
    return NotePresentation("/home/ann", PathPatterns({".ssh", "~/Private"}, "/home/ann"));
}

} // namespace

TEST(NotePresentation, PrivateDocumentsAreIgnoredOnesAndThoseInExcludedFolders) {
    NotePresentation notes = presentation();
    EXPECT_FALSE(notes.isPrivate(document(1, "/home/ann/notes/a.md")));
    EXPECT_TRUE(notes.isPrivate(document(2, "/home/ann/notes/a.md", DocumentTier::ignored)));
    // Being held does not make a document private; of the tiers tried here, ignored alone does.
    EXPECT_FALSE(notes.isPrivate(document(3, "/home/ann/notes/a.md", DocumentTier::held)));
    EXPECT_TRUE(notes.isPrivate(document(4, "/home/ann/.ssh/a.md")));
    EXPECT_TRUE(notes.isPrivate(document(5, "/home/ann/Private/a.md")));
    // The mirror folder counts as private although presentation() does not list it.
    EXPECT_TRUE(notes.isPrivate(document(6, PathPatterns::appleNotesMirrorFolder("/home/ann") + "/n.md")));

    // Ten hits, the first four ignored: a limit of five keeps hits 5 to 9.
    std::vector<DocumentRecord> answer;
    for (int64_t id = 1; id <= 10; ++id)
        answer.push_back(document(id, "/home/ann/" + std::to_string(id) + ".md",
                                  id <= 4 ? DocumentTier::ignored : DocumentTier::primary));
    std::vector<int64_t> kept;
    // Filtering comes before the limit: cutting the answer to five first would leave just hit 5.
    // The lambda tells firstPublic how to get the record out of an answer's element, here the
    // element itself.
    for (const auto& record : notes.firstPublic(answer, 5, [](const DocumentRecord& r) { return r; }))
        kept.push_back(record.id);
    EXPECT_EQ(kept, (std::vector<int64_t>{5, 6, 7, 8, 9}));
}

TEST(NotePresentation, NoteSummaryFromARecord) {
    DocumentRecord record = document(42, "/home/ann/notes/plan.md");
    record.source = DocumentSource::claudeCode;
    record.kind = DocumentKind::design;
    record.modifiedAt = Date{1741338302.75};
    record.projectName = "quillet";
    record.tags = {{1, "work"}, {2, "计划"}};
    NoteSummary note = presentation().note(record, "…命中…");
    EXPECT_EQ(note.id, 42);
    EXPECT_EQ(note.path, "~/notes/plan.md");
    EXPECT_EQ(note.source, "Claude Code");
    EXPECT_EQ(note.kind, "规格 / 方案");
    // The time is given in UTC as whole seconds, and the extra 0.75 is dropped, not rounded up.
    EXPECT_EQ(note.modified, "2025-03-07T09:05:02Z");
    EXPECT_EQ(note.project, "quillet");
    EXPECT_EQ(note.tags, (std::vector<std::string>{"work", "计划"}));
    EXPECT_EQ(note.summary, std::nullopt);
    EXPECT_EQ(note.snippet, "…命中…");
    EXPECT_EQ(presentation().note(record).snippet, std::nullopt);
}

TEST(NotePresentation, LinksWithholdPrivateTargetsAndSources) {
    OutgoingLink resolved{
        "plan", std::nullopt, std::nullopt, LinkKind::wiki, 2, document(7, "/home/ann/plan.md")};
    // This target exists but lies in an excluded folder, so it must come out like an unresolved
    // link: the text as written and no path. Showing its title, 文档8, would give the document away.
    OutgoingLink toPrivate{
        "keys", std::nullopt, std::nullopt, LinkKind::wiki, 3, document(8, "/home/ann/.ssh/keys.md")};
    OutgoingLink unresolved{"Plan", "Goals", std::nullopt, LinkKind::wiki, 4, std::nullopt};
    OutgoingLink aliased{"Plan", std::nullopt, "Roadmap", LinkKind::wiki, 5, std::nullopt};
    Backlink publicSource{document(9, "/home/ann/d.md"), 12, ""};
    Backlink privateSource{document(10, "/home/ann/x.md", DocumentTier::ignored), 1, "secret"};

    NoteLinks links =
        presentation().links({resolved, toPrivate, unresolved, aliased}, {publicSource, privateSource});
    // A public target shows its title. Otherwise the label is the alias if there is one, or else
    // the target, with its heading after "›".
    EXPECT_EQ(links.outgoing, (std::vector<NoteLink>{{"文档7", "~/plan.md", 2, std::nullopt},
                                                     {"keys", std::nullopt, 3, std::nullopt},
                                                     {"Plan › Goals", std::nullopt, 4, std::nullopt},
                                                     {"Roadmap", std::nullopt, 5, std::nullopt}}));
    // A private source is left out whole, since its excerpt would reveal what it says.
    EXPECT_EQ(links.backlinks, (std::vector<NoteLink>{{"文档9", "~/d.md", 12, ""}}));
}

TEST(NotePresentation, PagesCountUserPerceivedCharacters) {
    // The largest limit a caller can pass. Added to an offset of 3 it would overflow, yet the page
    // must simply run to the end.
    constexpr int64_t unbounded = std::numeric_limits<int64_t>::max();
    struct Case {
        std::string text;
        int64_t offset, maxCharacters;
        std::string content;
        int64_t total, reportedOffset;
        bool hasMore;
    } cases[] = {
        {"abcdefg", -5, 10, "abcdefg", 7, 0, false},
        {"abcdefg", 100, 10, "", 7, 100, false},
        {"abcdefg", 2, 3, "cde", 7, 2, true},
        {"abcdefg", 2, -1, "", 7, 2, true},
        {"abcdefg", 3, unbounded, "defg", 7, 3, false},
        {"👍🏽👍🏿中e\u0301", 1, 2, "👍🏿中", 4, 1, true}, // skin tones and a combining accent
        {"", 0, 10, "", 0, 0, false},
    };
    for (const Case& c : cases) {
        // A negative offset counts as 0, but one past the end is reported back unchanged with an
        // empty page. A negative maximum also gives an empty page, with hasMore still true as text
        // remains.
        TextPage page = TextPage::of(c.text, c.offset, c.maxCharacters);
        EXPECT_EQ(page.content, c.content) << c.text << " @" << c.offset;
        EXPECT_EQ(page.totalCharacters, c.total) << c.text;
        EXPECT_EQ(page.offset, c.reportedOffset) << c.text;
        EXPECT_EQ(page.hasMore, c.hasMore) << c.text << " @" << c.offset;
    }
    EXPECT_EQ(doubledLimit(20), 40);
    // Half the maximum plus one is 2^62, and twice that is one more than 64 bits can hold, so the
    // result stops at the maximum.
    EXPECT_EQ(doubledLimit(unbounded / 2 + 1), unbounded);
}
