// Notes as Markdown: the title rule, headings, code fences, list, checklist and quote groups,
// inline emphasis and links, attachment placement, and pipe tables from table documents.
#include "LibraryCore/AppleNotes/AppleNotesMarkdown.hpp"
#include "NotesEncoding.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

using Markdown = AppleNotesMarkdown;
using testing::NoteRun;
using testing::units;

// One paragraph of a note: text (without its line feed) and the run that styles it.
struct Paragraph {
    // Given without a line feed; note() adds it.
    std::string text;
    // Its length is overwritten by note(), so cases leave it unset.
    NoteRun run;
};

// A note of paragraphs, each paragraph's run covering its text and its line feed.
Markdown::Content note(const std::vector<Paragraph>& paragraphs) {
    Markdown::Content content;
    for (const Paragraph& paragraph : paragraphs) {
        content.text += paragraph.text + "\n";
        NoteRun run = paragraph.run;
        // One more unit for the line feed, so the runs cover the text without gaps.
        run.length = units(paragraph.text) + 1;
        // Sends the run through the encoder and the real decoder, so the tests also cover how run
        // attributes are read from a message. The text "x" is a filler; just the decoded run is
        // kept.
        const auto decoded = Markdown::content(*ProtoMessage::parse(testing::noteMessage("x", {run}).data()));
        content.runs.push_back(decoded->runs.at(0));
    }
    return content;
}

// For tests without attachments: whatever is asked for yields nothing.
Markdown::AttachmentOutput noAttachment(const std::string&, const std::string&) {
    return Markdown::AttachmentOutput::none();
}

// The default title appears in none of the note texts, so it would stand out in the output if the
// renderer took it instead of the first line.
std::string rendered(const Markdown::Content& content, const std::string& title = "库里的标题") {
    return Markdown::render(content, title, noAttachment);
}

NoteRun styled(std::int64_t style) {
    NoteRun run;
    run.style = style;
    return run;
}

// The first line that is not blank becomes the title, trimmed, if it is a heading or plain text. A
// checklist item or a quote keeps its place in the body, and the stored title goes above it. With
// neither text nor title, a single line feed remains.
TEST(NoteMarkdown, TitleRule) {
    struct Case {
        const char* name;
        std::vector<Paragraph> paragraphs;
        std::string title;
        std::string expected;
    } cases[] = {
        {"heading-styled first line is the title",
         {{"真标题", styled(0)}, {"正文", {}}},
         "库",
         "# 真标题\n\n正文\n"},
        {"subheading first line after blank lines",
         {{" ", {}}, {"小标题", styled(2)}, {"a", {}}},
         "库",
         "# 小标题\n\na\n"},
        {"plain first line is the title", {{"  第一行 ", {}}, {"b", {}}}, "库", "# 第一行\n\nb\n"},
        {"checklist first gets the stored title",
         {{"买菜", NoteRun{.style = 103, .checklistDone = 1}}},
         "库",
         "# 库\n\n- [x] 买菜\n"},
        {"quote first gets the stored title", {{"引文", NoteRun{.quote = true}}}, "库", "# 库\n\n> 引文\n"},
        {"empty note and empty title", {}, "", "\n"},
        {"blank-only note keeps the stored title", {{"   ", {}}}, "库", "# 库\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rendered(note(c.paragraphs), c.title), c.expected) << c.name;
}

// The cases fix what each style number turns into: 0 to 2 are headings of level one to three, 3 is
// plain text, 4 is code, 100 and 101 are bullets, 102 is a numbered item and 103 a checklist item.
// Neighbours of one kind form a group, and a blank line separates groups. Numbered items all read
// "1.", since Markdown does the counting. Code that contains a backtick fence gets a tilde fence,
// because its own backticks would end the block early.
TEST(NoteMarkdown, Blocks) {
    const NoteRun ticked{.style = 103, .checklistDone = 1};
    const NoteRun unticked{.style = 103, .checklistDone = 0};
    NoteRun indented = styled(100);
    // One level of indentation comes out as four blanks before the bullet.
    indented.indent = 1;
    struct Case {
        const char* name;
        std::vector<Paragraph> paragraphs;
        std::string expected; // after the title block "# T"
    } cases[] = {
        {"headings", {{"一", styled(0)}, {"二", styled(1)}, {"三", styled(2)}}, "# 一\n\n## 二\n\n### 三"},
        {"three numbered items",
         {{"a", styled(102)}, {"b", styled(102)}, {"c", styled(102)}},
         "1. a\n1. b\n1. c"},
        {"ticked and unticked", {{"x", ticked}, {"y", unticked}}, "- [x] x\n- [ ] y"},
        {"indented bullets", {{"a", styled(100)}, {"b", indented}}, "- a\n    - b"},
        {"bullet then plain", {{"a", styled(101)}, {"b", {}}}, "- a\n\nb"},
        {"plain then style 3 joins with a hard break", {{"a", {}}, {"b", styled(3)}}, "a  \nb"},
        {"blank line ends a group", {{"a", {}}, {"", {}}, {"b", {}}}, "a\n\nb"},
        {"code with blank lines at its end",
         {{"let x = 1", styled(4)}, {" ", styled(4)}, {"", styled(4)}},
         "```\nlet x = 1\n```"},
        {"code holding backticks gets tildes",
         {{"```js", styled(4)}, {"*x*", styled(4)}},
         "~~~~\n```js\n*x*\n~~~~"},
        {"quote of two lines",
         {{"甲", NoteRun{.quote = true}}, {"乙", NoteRun{.quote = true}}},
         "> 甲  \n> 乙"},
        {"quoted list",
         {{"a", NoteRun{.style = 100, .quote = true}}, {"b", NoteRun{.style = 100, .quote = true}}},
         "> - a\n> - b"},
        {"quote then plain", {{"q", NoteRun{.quote = true}}, {"p", {}}}, "> q\n\np"},
    };
    for (const Case& c : cases) {
        // A title paragraph goes first, so the title rule uses that one up and the case's own
        // first line is rendered as an ordinary block.
        std::vector<Paragraph> paragraphs{{"T", styled(0)}};
        paragraphs.insert(paragraphs.end(), c.paragraphs.begin(), c.paragraphs.end());
        EXPECT_EQ(rendered(note(paragraphs)), "# T\n\n" + c.expected + "\n") << c.name;
    }
}

// Runs inside one paragraph: each piece with its own run.
Markdown::Content pieces(const std::vector<std::pair<std::string, NoteRun>>& parts) {
    Markdown::Content content;
    content.text = "T\n";
    // Two units: the T and its line feed.
    content.runs.push_back(Markdown::Run{.length = 2, .style = 0});
    for (const auto& [text, given] : parts) {
        content.text += text;
        NoteRun run = given;
        // Nothing is added for a line feed here, as all pieces share one paragraph unless a piece
        // contains its own.
        run.length = units(text);
        content.runs.push_back(
            Markdown::content(*ProtoMessage::parse(testing::noteMessage("x", {run}).data()))->runs[0]);
    }
    return content;
}

// Emphasis marks must touch the words, as Markdown does not take ** next to a blank for bold. The
// blanks of " 重点 " therefore move outside the marks, and a piece of blanks gets none. Neighbouring
// pieces of equal style share one pair of marks, and a link stands inside the marks of its style.
TEST(NoteMarkdown, InlineText) {
    const NoteRun bold{.weight = 1};
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, NoteRun>> parts;
        std::string expected;
    } cases[] = {
        {"bold word between blanks", {{"a", {}}, {" 重点 ", bold}, {"b", {}}}, "a **重点** b"},
        {"bold blanks stay unmarked", {{"a", {}}, {"   ", bold}, {"b", {}}}, "a   b"},
        {"adjacent bold pieces merge", {{"一", bold}, {"二", bold}}, "**一二**"},
        {"bold italic struck", {{"x", NoteRun{.weight = 3, .strikethrough = true}}}, "~~***x***~~"},
        {"italic", {{"x", NoteRun{.weight = 2}}}, "*x*"},
        {"link with blanks in angle brackets",
         {{"看这里", NoteRun{.link = "https://a.b/c d>e"}}},
         "[看这里](<https://a.b/c d%3Ee>)"},
        {"plain link", {{"链接", NoteRun{.link = "https://a.b/c"}}}, "[链接](https://a.b/c)"},
        {"bold link", {{"粗", NoteRun{.weight = 1, .link = "u"}}}, "**[粗](u)**"},
        {"placeholder in plain text removed", {{"a\uFFFCb", {}}}, "ab"},
        {"no-break space at the end is dropped", {{"x\u00A0", bold}}, "**x**"},
        {"markdown characters are not escaped", {{"*a* _b_", {}}}, "*a* _b_"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rendered(pieces(c.parts)), "# T\n\n" + c.expected + "\n") << c.name;
}

TEST(NoteMarkdown, AttachmentsArePlacedByTheirOutput) {
    // Stands in for the exporter and covers the three outputs: inline text, a block of its own,
    // and nothing.
    const auto attachment = [](const std::string& id, const std::string& uti) {
        if (id == "IN") return Markdown::AttachmentOutput::inlined("![](p.png)");
        if (id == "BLOCK") return Markdown::AttachmentOutput::blockOf("| a |\n| --- |");
        // Reached by the NONE case, where it checks that the run's type is handed on together with
        // the identifier.
        EXPECT_EQ(uti, "com.example.thing");
        return Markdown::AttachmentOutput::none();
    };
    const NoteRun bold{.weight = 1};
    // The stored title is empty, so the "# T" in the results can come from the note's text alone.
    const auto output = [&](const std::vector<std::pair<std::string, NoteRun>>& parts) {
        return Markdown::render(pieces(parts), "", attachment);
    };
    // The attachment splits the bold text, so each side gets its own pair of marks.
    EXPECT_EQ(output({{"前", bold}, {"\uFFFC", NoteRun{.attachmentID = "IN"}}, {"后", bold}}),
              "# T\n\n**前**![](p.png)**后**\n");
    // Text covered by an attachment run never shows, whatever it is.
    EXPECT_EQ(output({{"a", {}},
                      {"hidden", NoteRun{.attachmentID = "NONE", .attachmentUTI = "com.example.thing"}}}),
              "# T\n\na\n");
    // A block replaces the whole line, text and all.
    EXPECT_EQ(output({{"文字", {}}, {"\uFFFC", NoteRun{.attachmentID = "BLOCK"}}, {"\n尾", {}}}),
              "# T\n\n| a |\n| --- |\n\n尾\n");
}

TEST(NoteMarkdown, RunsShorterOrLongerThanTheText) {
    Markdown::Content content;
    content.text = "标题\n余下\n的文字";
    // The first run covers 标题 and its line feed, 3 units. A negative length covers nothing, and
    // the text beyond the runs is still shown, without any style.
    content.runs = {Markdown::Run{.length = 3, .style = 0}, Markdown::Run{.length = -5}};
    EXPECT_EQ(rendered(content), "# 标题\n\n余下\n的文字\n");
    // A run longer than the text ends with it. Marks cannot span lines, so each of the three lines
    // gets its own pair, the title included.
    content.runs = {Markdown::Run{.length = 1000, .isBold = true}};
    EXPECT_EQ(rendered(content), "# **标题**\n\n**余下**  \n**的文字**\n");
    // A character outside the basic plane counts two units.
    content.text = "😀x\ny";
    // 2 units for the emoji and 3 for x, line feed and y. If the emoji counted as one, the italic
    // would reach over the x as well.
    content.runs = {Markdown::Run{.length = 2, .isItalic = true}, Markdown::Run{.length = 3}};
    EXPECT_EQ(rendered(content), "# *😀*x\n\ny\n");
}

// Parentheses, blanks or angle brackets put the address into <…>. A > inside would close it too
// soon and becomes %3E, while < stays as it is.
TEST(NoteMarkdown, Destination) {
    EXPECT_EQ(Markdown::destination("https://a.b/c"), "https://a.b/c");
    EXPECT_EQ(Markdown::destination("a(b)"), "<a(b)>");
    EXPECT_EQ(Markdown::destination("a<b>c d"), "<a<b%3Ec d>");
}

// --- tables -----------------------------------------------------------------------------------

std::optional<std::string> table(const testing::NoteTable& cells) {
    return Markdown::table(testing::tableDocument(cells));
}

TEST(NoteTables, Grids) {
    // Bytes that do not parse and a document with an empty inner message both give no table, not
    // an empty one.
    EXPECT_EQ(Markdown::table(testing::bytesOf("not a document \x13")), std::nullopt);
    EXPECT_EQ(Markdown::table(testing::ProtoWriter().message(2, testing::ProtoWriter()).data()),
              std::nullopt);

    // The first row becomes the header. A pipe inside a cell is escaped, or it would start another
    // column.
    EXPECT_EQ(table({{{"名称", "数量"}, {"苹果", "3"}, {"梨", "a|b"}}}),
              "| 名称 | 数量 |\n| --- | --- |\n| 苹果 | 3 |\n| 梨 | a\\|b |");
    // The grid keeps its two rows and two columns even when no cell has text.
    EXPECT_EQ(table({{{"a", "b"}, {"c", "d"}}, false}), "|  |  |\n| --- | --- |\n|  |  |");
    // An empty row stays in its place between a and b and is not dropped.
    EXPECT_EQ(table({{{"a"}, {"b"}}, true, 1}), "| a |\n| --- |\n|  |\n| b |");
    // A pipe table row has to fit on one line, so the line feed in the cell becomes a blank.
    EXPECT_EQ(table({{{"一行\n两行", "x"}}}), "| 一行 两行 | x |\n| --- | --- |");

    testing::NoteTable bold{{{"粗体字", "\uFFFC图"}}};
    // Runs are given by row and then by cell. The second cell has two of one unit each: the
    // attachment, which leaves nothing in a table, and the character after it.
    bold.runs = {
        {{NoteRun{.length = 3, .weight = 1}}, {NoteRun{.length = 1, .attachmentID = "P"}, NoteRun{1}}}};
    EXPECT_EQ(table(bold), "| **粗体字** | 图 |\n| --- | --- |");
}

TEST(NoteTables, DocumentsWithoutATableGiveNothing) {
    // Objects hold no custom map typed as a table.
    testing::ProtoWriter data;
    data.message(3, testing::ProtoWriter().message(13, testing::ProtoWriter().varint(1, 0)));
    // The type name differs from that of a table, so the document is turned down.
    data.text(5, "com.apple.notes.ICSomethingElse");
    EXPECT_EQ(
        Markdown::table(testing::ProtoWriter().message(2, testing::ProtoWriter().message(3, data)).data()),
        std::nullopt);
    // A table with no rows.
    EXPECT_EQ(table({{}}), std::nullopt);
}

} // namespace
} // namespace quillet
