// The stored formats of the Notes database: the gzip container, the wire-format reader and the
// note message, checked against the test side's own writer and against hand-made bytes.
#include "LibraryCore/AppleNotes/AppleNotesMarkdown.hpp"
#include "LibraryCore/AppleNotes/Gzip.hpp"
#include "LibraryCore/AppleNotes/ProtoMessage.hpp"
#include "NotesEncoding.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

using testing::ByteList;
using testing::bytesOf;
using testing::gzipped;
using testing::NoteRun;
using testing::ProtoWriter;

// A gzip member with the given flags and header fields around a raw DEFLATE body.
ByteList handMadeGzip(std::uint8_t flags, const ByteList& extra, const ByteList& payload) {
    ByteList zipped = gzipped(payload);
    ByteList body(zipped.begin() + 10, zipped.end()); // raw DEFLATE + trailer
    ByteList member{0x1F, 0x8B, 8, flags, 0, 0, 0, 0, 0, 3};
    member.insert(member.end(), extra.begin(), extra.end());
    member.insert(member.end(), body.begin(), body.end());
    return member;
}

TEST(Gzip, ContainerCases) {
    const ByteList payload = bytesOf("笔记正文 note body");
    // Extra field of XLEN 300, then a name and a comment each ended by a zero byte.
    ByteList extra{44, 1};
    extra.resize(302, 0xAA);
    using namespace std::string_view_literals;
    const ByteList nameAndComment = bytesOf("name.txt\0a comment\0"sv);
    ByteList everything = extra;
    everything.insert(everything.end(), nameAndComment.begin(), nameAndComment.end());
    everything.insert(everything.end(), {0x12, 0x34}); // header CRC, not checked

    ByteList wrongMethod = gzipped(payload);
    wrongMethod[2] = 7;
    ByteList truncated = gzipped(payload);
    truncated.resize(truncated.size() - 12); // the body ends inside the DEFLATE stream

    struct Case {
        const char* name;
        ByteList input;
        std::optional<ByteList> expected;
    } cases[] = {
        {"plain bytes pass through", bytesOf("plain"), bytesOf("plain")},
        {"empty input passes through", {}, ByteList{}},
        {"one magic byte only passes through", {0x1F}, ByteList{0x1F}},
        {"a whole member inflates", gzipped(payload), payload},
        {"FEXTRA of XLEN 300", handMadeGzip(0x04, extra, payload), payload},
        {"FNAME and FCOMMENT", handMadeGzip(0x18, nameAndComment, payload), payload},
        {"all header fields", handMadeGzip(0x1E, everything, payload), payload},
        {"18 bytes", ByteList{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 1, 2, 3, 4, 5, 6, 7, 8}, std::nullopt},
        {"method 7", wrongMethod, std::nullopt},
        {"header into the trailer", handMadeGzip(0x08, ByteList(40, 'x'), payload), std::nullopt},
        {"damaged body", truncated, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Gzip::decompressIfNeeded(c.input), c.expected) << c.name;
}

TEST(Gzip, ABodyInflatingPastTheLimitGivesNothing) {
    // A name without its ending zero runs to the end: nothing is left for the body.
    ByteList open{0x1F, 0x8B, 8, 0x08, 0, 0, 0, 0, 0, 3};
    open.resize(40, 'n');
    EXPECT_EQ(Gzip::decompress(open), std::nullopt);

    const ByteList atLimit(Gzip::maximumOutput, 0);
    EXPECT_EQ(Gzip::decompress(gzipped(atLimit, 1))->size(), Gzip::maximumOutput);
    const ByteList pastLimit(Gzip::maximumOutput + 1, 0);
    EXPECT_EQ(Gzip::decompress(gzipped(pastLimit, 1)), std::nullopt);
}

TEST(ProtoMessage, WireFormatCases) {
    const auto parsed = [](const ByteList& bytes) { return ProtoMessage::parse(bytes); };
    EXPECT_TRUE(parsed({})->fields().empty());

    // Wire type 3 (a group) anywhere spoils the whole message.
    EXPECT_FALSE(parsed(ProtoWriter().varint(1, 5).append({0x13}).data()));
    EXPECT_FALSE(parsed(ProtoWriter().varint(1, 5).append({0x17}).data())); // type 7
    // Lengths past the end, truncated fixed values and varints.
    EXPECT_FALSE(parsed({0x0A, 0x05, 'a', 'b'}));
    EXPECT_FALSE(parsed({0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));
    EXPECT_FALSE(parsed({0x09, 1, 2, 3}));
    EXPECT_FALSE(parsed({0x0D, 1, 2}));
    EXPECT_FALSE(parsed({0x08, 0x80}));
    // A zero length is allowed, also at the very end.
    EXPECT_EQ(parsed({0x0A, 0x00})->allBytes(1), std::vector<ByteList>{ByteList{}});

    // Ten-byte varints: the tenth byte contributes its lowest bit only, and may not continue.
    const ByteList topBit{0x08, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
    EXPECT_EQ(parsed(topBit)->integer(1), std::numeric_limits<std::int64_t>::min());
    ByteList tooLong = topBit;
    tooLong.back() = 0x81;
    EXPECT_FALSE(parsed(tooLong));
    ByteList eleven = tooLong;
    eleven.push_back(0x01);
    EXPECT_FALSE(parsed(eleven));
}

TEST(ProtoMessage, RepeatedFieldsFollowTheLastOccurrenceRules) {
    const auto twice = ProtoMessage::parse(ProtoWriter().varint(1, 3).varint(1, 7).data());
    EXPECT_EQ(twice->integer(1), 7);
    const auto mixed = ProtoMessage::parse(ProtoWriter().varint(1, 3).fixed64(1, 9).data());
    EXPECT_EQ(mixed->integer(1), 3);
    const auto fixed = ProtoMessage::parse(ProtoWriter().fixed32(2, 0xFFFFFFFF).data());
    EXPECT_EQ(fixed->fields().at(0).value.number, 0xFFFFFFFFu);
    EXPECT_EQ(fixed->integer(2), std::nullopt);

    const auto nested = ProtoMessage::parse(ProtoWriter()
                                                .message(4, ProtoWriter().varint(1, 1))
                                                .text(4, "\x13") // does not parse
                                                .message(4, ProtoWriter().varint(1, 2))
                                                .data());
    EXPECT_EQ(nested->allBytes(4).size(), 3u);
    EXPECT_EQ(nested->messages(4).size(), 2u);
    EXPECT_EQ(nested->message(4)->integer(1), 2);
    const auto lastBad =
        ProtoMessage::parse(ProtoWriter().message(4, ProtoWriter().varint(1, 1)).text(4, "\x13").data());
    EXPECT_FALSE(lastBad->message(4));
}

TEST(NoteContent, RunsFromTheStoredNote) {
    using Run = AppleNotesMarkdown::Run;
    EXPECT_FALSE(AppleNotesMarkdown::content(*ProtoMessage::parse(ProtoWriter().varint(3, 1).data())));

    const auto textOnly = AppleNotesMarkdown::content(*ProtoMessage::parse(ProtoWriter()
                                                                               .text(2, "a\xFF"
                                                                                        "b")
                                                                               .data()));
    ASSERT_TRUE(textOnly);
    EXPECT_EQ(textOnly->text, "a\uFFFDb");
    EXPECT_TRUE(textOnly->runs.empty());

    struct Case {
        const char* name;
        NoteRun stored;
        Run expected;
    } cases[] = {
        {"defaults", NoteRun{4}, Run{4}},
        {"weight 1 bold", NoteRun{.length = 1, .weight = 1}, Run{.length = 1, .isBold = true}},
        {"weight 2 italic only", NoteRun{.length = 1, .weight = 2}, Run{.length = 1, .isItalic = true}},
        {"weight 3 both", NoteRun{.length = 1, .weight = 3},
         Run{.length = 1, .isBold = true, .isItalic = true}},
        {"weight 4 neither", NoteRun{.length = 1, .weight = 4}, Run{1}},
        {"struck and linked", NoteRun{.length = 2, .strikethrough = true, .link = "https://a.b"},
         Run{.length = 2, .isStrikethrough = true, .link = "https://a.b"}},
        {"checklist ticked", NoteRun{.length = 1, .style = 103, .checklistDone = 1},
         Run{.length = 1, .style = 103, .isChecked = true}},
        {"checklist done 2 is not ticked", NoteRun{.length = 1, .style = 103, .checklistDone = 2},
         Run{.length = 1, .style = 103}},
        {"indented quote", NoteRun{.length = 1, .style = 100, .indent = 2, .quote = true},
         Run{.length = 1, .style = 100, .indent = 2, .isQuote = true}},
        {"attachment without type", NoteRun{.length = 1, .attachmentID = "A1"},
         Run{.length = 1, .attachment = AppleNotesMarkdown::Attachment{"A1", ""}}},
        {"attachment with type", NoteRun{.length = 1, .attachmentID = "A2", .attachmentUTI = "public.jpeg"},
         Run{.length = 1, .attachment = AppleNotesMarkdown::Attachment{"A2", "public.jpeg"}}},
    };
    for (const Case& c : cases) {
        const auto content = AppleNotesMarkdown::content(
            *ProtoMessage::parse(testing::noteMessage("abcd", {c.stored}).data()));
        ASSERT_TRUE(content) << c.name;
        ASSERT_EQ(content->runs.size(), 1u) << c.name;
        EXPECT_EQ(content->runs[0], c.expected) << c.name;
    }

    const auto withAttachments = AppleNotesMarkdown::content(*ProtoMessage::parse(
        testing::noteMessage("\uFFFC\uFFFC\uFFFC", {NoteRun{.length = 1, .attachmentID = "X"}, NoteRun{1},
                                                    NoteRun{.length = 1, .attachmentID = "X"}})
            .data()));
    EXPECT_EQ(AppleNotesMarkdown::attachmentIDs(*withAttachments), (std::vector<std::string>{"X", "X"}));
}

} // namespace
} // namespace quillet
