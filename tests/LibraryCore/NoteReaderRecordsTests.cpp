/*
 * Pins down the JSON form of the note records and the exact text that path shortening, time
 * formatting and read errors produce. One sample note feeds the encoding and round-trip tests,
 * while the other tests pass literals straight to the helpers. The expected strings are exact, so
 * a changed key, message or date format fails here.
 */
#include "LibraryCore/NoteReader/NoteReaderRecords.hpp"

#include <gtest/gtest.h>

using namespace quillet;
using nlohmann::json;

namespace {

// Leaves project, summary, snippet and tags unset, so a test sees those fields in their default
// state unless it fills them itself.
NoteSummary bareNote() {
    NoteSummary note;
    note.id = 7;
    note.title = "计划";
    note.path = "~/notes/plan.md";
    note.source = "Obsidian 库";
    note.kind = "计划";
    note.modified = "2025-03-07T09:05:02Z";
    return note;
}

} // namespace

TEST(NoteReaderRecords, AbsentOptionalsLeaveTheirKeysOutAndArraysStay) {
    json encoded = bareNote();
    EXPECT_FALSE(encoded.contains("project"));
    EXPECT_FALSE(encoded.contains("summary"));
    EXPECT_FALSE(encoded.contains("snippet"));
    EXPECT_EQ(encoded.at("tags"), json::array());

    NoteLink outgoing{"Plan › Goals", std::nullopt, 3, std::nullopt};
    NoteLink incoming{"Daily", "~/d.md", 12, ""};
    // The first list becomes "outgoing" and the second "backlinks". The outgoing link has neither
    // path nor context, so only its title and line may appear.
    json links = NoteLinks{{outgoing}, {incoming}};
    EXPECT_EQ(links.at("outgoing")[0], (json{{"title", "Plan › Goals"}, {"line", 3}}));
    EXPECT_EQ(links.at("backlinks")[0].at("context"), "") << "an empty context is still written";

    EXPECT_EQ(json(TagInfo{"work", 2, std::nullopt}), (json{{"name", "work"}, {"count", 2}}));
    EXPECT_EQ(json(ProjectInfo{unassignedProjectName, std::nullopt, 4}),
              (json{{"name", "未归属项目"}, {"count", 4}}));
}

TEST(NoteReaderRecords, RecordsRoundTripAndRequiredKeysAreEnforced) {
    NoteSummary note = bareNote();
    note.project = "quillet";
    note.tags = {"a", "b"};
    note.summary = "一句话";
    note.snippet = "…命中…";
    NoteContent page{note, "正文", 2, 5, false, true};
    // With the snippet dropped here, the page covers a nested note with an absent optional, and
    // `note` itself covers one with every optional set.
    page.note.snippet.reset();
    EXPECT_EQ(json(page).get<NoteContent>(), page);
    EXPECT_EQ(json(note).get<NoteSummary>(), note);

    EXPECT_EQ(json::parse(R"({"name":"x","count":1})").get<TagInfo>(), (TagInfo{"x", 1, std::nullopt}));
    // Here the required count is missing; in the next line it is present but a string, which must
    // not be converted to a number.
    EXPECT_THROW(json::parse(R"({"name":"x","emoji":"🔥"})").get<TagInfo>(), json::exception);
    EXPECT_THROW(json::parse(R"({"name":"x","count":"1"})").get<TagInfo>(), json::exception);
}

TEST(NoteReaderRecords, DisplayPathShortensOnlyTheHomeFolderItself) {
    struct Case {
        const char* path;
        const char* shown;
    } cases[] = {
        {"/Users/ann/notes/a.md", "~/notes/a.md"},
        {"/Users/anna/a.md", "/Users/anna/a.md"}, // same leading characters, another folder
        {"/Volumes/Disk/a.md", "/Volumes/Disk/a.md"},
        {"/Users/ann", "/Users/ann"},
    };
    // The bare home folder stays as it is, because only a path that continues below it is
    // shortened.
    for (const Case& c : cases)
        EXPECT_EQ(displayPath(c.path, "/Users/ann"), c.shown) << c.path;
    EXPECT_EQ(displayPath("/a.md", ""), "/a.md") << "an empty home must not turn every path into ~";
}

TEST(NoteReaderRecords, ModificationTimeIsUTCToWholeSeconds) {
    // 2025-03-07 09:05:02.75 UTC
    EXPECT_EQ(iso8601Timestamp(Date{1741338302.75}), "2025-03-07T09:05:02Z");
    EXPECT_EQ(iso8601Timestamp(Date{0}), "1970-01-01T00:00:00Z");
    // Fractions round down, not towards zero: half a second before 1970 belongs to the last second
    // of 1969.
    EXPECT_EQ(iso8601Timestamp(Date{-0.5}), "1969-12-31T23:59:59Z");
}

TEST(NoteReaderRecords, ReadErrorMessagesCarryTheirPayloadVerbatim) {
    EXPECT_STREQ(NoteReadError::notFound(" plan ").what(), "没有找到文档： plan ");
    EXPECT_STREQ(NoteReadError::privateNote("/Users/a/.ssh/x.md").what(),
                 "这篇文档不对外提供（在“不参与 AI”的目录里或疑似含密钥）：/Users/a/.ssh/x.md");
    EXPECT_STREQ(NoteReadError::noIndex().what(), "还没有索引：请先打开 Quillet 完成第一次扫描");
    EXPECT_STREQ(NoteReadError::outdatedIndex().what(),
                 "索引版本与命令行工具不一致：请打开最新版 Quillet 一次");
    // Equality depends on the kind of error too: the same payload "a" under two kinds compares
    // unequal.
    EXPECT_EQ(NoteReadError::notFound("a"), NoteReadError::notFound("a"));
    EXPECT_FALSE(NoteReadError::notFound("a") == NoteReadError::privateNote("a"));
}
