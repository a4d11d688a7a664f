// The note frame: front matter, block kinds, lists, quotes, code fences, formulas, footnotes
// and the protection of line starts.
#include "DocumentImport/MarkdownWriter.hpp"
#include "ImportBuilders.hpp"

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::testing;

namespace {

// The whole path of a note, front matter and footnotes included. Without an asset folder an image
// is written with its name alone.
std::string write(const ImportedDocument& d, std::string_view assets = "") {
    return MarkdownWriter::markdown(d, assets);
}
// Wraps the blocks in a document without front matter or footnotes, so the expected strings show
// the body and nothing else.
std::string write(std::vector<ImportBlock> blocks) {
    return write(doc(std::move(blocks)));
}

} // namespace

// The same document is filled further at each step, so the order of the steps matters: once
// verbatim is set, the blocks assigned earlier no longer show.
TEST(MarkdownWriterFrame, FrontMatterAndBodyCombine) {
    ImportedDocument d;
    EXPECT_EQ(write(d), "") << "nothing at all gives the empty string";

    d.frontMatter = {{"title", "Hello"}};
    EXPECT_EQ(write(d), "---\ntitle: Hello\n---\n\n") << "front matter alone ends in one empty line";

    // The empty line after the front matter is the same one that stood at its end before, so
    // adding a body does not add another.
    d.blocks = {para("Body"), ImportBlock::rule(), para("End")};
    EXPECT_EQ(write(d), "---\ntitle: Hello\n---\n\nBody\n\n---\n\nEnd\n");

    d.verbatim = "# Mine";
    EXPECT_EQ(write(d), "---\ntitle: Hello\n---\n\n# Mine\n")
        << "verbatim replaces the blocks and gets a final LF";
    // A second front matter block above the first would turn the user's own keys into body text,
    // so the title is left out. The text already ends in LF and gets no second one.
    d.verbatim = "---\nown: yes\n---\nText\n";
    EXPECT_EQ(write(d), "---\nown: yes\n---\nText\n") << "verbatim with its own front matter gets none added";

    // One block disappears through trimming its inlines and the other through trimming its TeX;
    // neither may leave a separator behind.
    ImportedDocument empty({para({text("  "), br()}), ImportBlock::math(" \n ")});
    EXPECT_EQ(write(empty), "") << "blocks that render nothing leave no line feed";
}

// Quotes are needed for ": ", for " #", for a colon at the end and for a first character that YAML
// reserves, such as "-", "@", a backtick or a quote. "C#" stays plain because no space precedes
// the "#", and quotes or backslashes in the middle of a plain value are ordinary characters. Once
// a value is quoted, both must be escaped, as the case starting with an apostrophe shows.
TEST(MarkdownWriterFrame, YAMLValuesAreQuotedOnlyWhenAReaderWouldMisreadThem) {
    const std::pair<std::string, std::string> cases[] = {
        {"Hello", "Hello"},
        {"", "\"\""},
        {"a: b", "\"a: b\""},
        {"x #y", "\"x #y\""},
        {"C#", "C#"},
        {"key:", "\"key:\""},
        {"-1", "\"-1\""},
        {"@x", "\"@x\""},
        {"say \"hi\" \\o/", "say \"hi\" \\o/"},
        {"'a \"q\" \\ b'", "\"'a \\\"q\\\" \\\\ b'\""},
        {"line one\nline two", "line one line two"},
        {"2024-01-02", "2024-01-02"},
        {"`tick", "\"`tick\""},
        {"中文标题", "中文标题"},
        {"tab\there", "tab\there"},
    };
    for (const auto& [value, written] : cases)
        EXPECT_EQ(MarkdownWriter::yamlValue(value), written) << value;
}

// The need for quotes is judged on the text after its breaks have become spaces: "Title\rtags:
// [x]" then contains ": " and is quoted, while "Title\rtags" stays plain. CR LF gives one space. A
// control character forces quotes by itself, because YAML reads \x escapes in double quotes and
// nowhere else.
TEST(MarkdownWriterFrame, EveryYAMLLineBreakBecomesASpaceAndControlsAreEscaped) {
    // A page title carrying any line break a YAML reader honours must not start a key.
    const std::pair<std::string, std::string> cases[] = {
        {"Title\rtags: [x]", "\"Title tags: [x]\""},
        {"Title\r\nkind: plan", "\"Title kind: plan\""},
        {"A\u0085aliases: b", "\"A aliases: b\""},
        {"Title\rtags", "Title tags"},
        {"A\u2028B", "A B"},
        {"A\u2029B", "A B"},
        {"A\fB\vC", "A B C"},
        {"red\x1B[0m", "\"red\\x1B[0m\""},
        {"nul\x01 del\x7F", "\"nul\\x01 del\\x7F\""},
        {"\x1B: \"q\"", "\"\\x1B: \\\"q\\\"\""},
    };
    for (const auto& [value, written] : cases)
        EXPECT_EQ(MarkdownWriter::yamlValue(value), written) << value;
}

TEST(MarkdownWriterBlocks, HeadingsClampTheirLevelAndDropBold) {
    using B = ImportBlock;
    // Markdown has levels 1 to 6, so 0 is raised to 1 and 9 is lowered to 6.
    EXPECT_EQ(write({B::heading(0, {text("Zero")})}), "# Zero\n");
    EXPECT_EQ(write({B::heading(9, {text("Nine")})}), "###### Nine\n");
    EXPECT_EQ(write({B::heading(2, {text(" "), br(), text("  ")})}), "") << "blank heading dropped";
    // Bold is removed from each run while italic stays, so the second run changes from bold italic
    // to italic.
    EXPECT_EQ(
        write({B::heading(1, {text("Bold ", Flags::bold), text("and italic", Flags::bold | Flags::italic)})}),
        "# Bold *and italic*\n");
    EXPECT_EQ(write({B::heading(3, {text("a"), br(), text("b")})}), "### a b\n") << "breaks become spaces";
    // After the "## " the text no longer stands at the start of a line, so a number there cannot
    // open a list.
    EXPECT_EQ(write({B::heading(2, {text("1. not protected")})}), "## 1. not protected\n");
    // A reader drops a "#" run at the end of a heading when a space comes before it, so "C #"
    // would lose its sign.
    EXPECT_EQ(write({B::heading(2, {text("C #")})}), "## C \\#\n") << "not a closing sequence";
    // Without the backslash the text itself would be taken for the closing run and the heading
    // would be empty. One backslash is enough, because the run is then broken.
    EXPECT_EQ(write({B::heading(2, {text("##")})}), "## \\##\n");
}

TEST(MarkdownWriterBlocks, CodeFencesOutgrowEveryBacktickRun) {
    using B = ImportBlock;
    EXPECT_EQ(write({B::code("swift", "let a = 1\n")}), "```swift\nlet a = 1\n```\n");
    // The longest run inside has five backticks, so the fence has six. A fence of five or fewer
    // could be closed by a line of the code.
    EXPECT_EQ(write({B::code(std::nullopt, "a `````five````` b")}), "``````\na `````five````` b\n``````\n");
    // Empty code still gets its own empty line between the fences.
    EXPECT_EQ(write({B::code(std::nullopt, "")}), "```\n\n```\n");
    // The writer ends the last line itself, so one LF of the code is taken off first; the second
    // is a real empty line and stays.
    EXPECT_EQ(write({B::code(std::nullopt, "x\n\n")}), "```\nx\n\n```\n")
        << "only one trailing LF is removed";
    EXPECT_EQ(write({B::code("a`b", "x")}), "```\nx\n```\n") << "a backtick would open no fence";
    // A language with a line feed would push its second half into the code, so the whole name is
    // dropped and the code is kept.
    EXPECT_EQ(write({B::code("a\nb", "x")}), "```\nx\n```\n");
}

TEST(MarkdownWriterBlocks, MathBlocksAreTrimmedAndEmptyOnesDropped) {
    // Trimming removes line feeds as well as spaces, since an empty line inside the dollar signs
    // could end the block for a reader.
    EXPECT_EQ(write({ImportBlock::math("  \n x^2 \n ")}), "$$\nx^2\n$$\n");
    EXPECT_EQ(write({ImportBlock::math(" \t\n")}), "");
    // A "<" that could open a tag gets a space after it; other ones stay.
    EXPECT_EQ(write({ImportBlock::math("<img src=x>\n</p> a<b <!-- <?x 1<2 a < b")}),
              "$$\n< img src=x>\n< /p> a< b < !-- < ?x 1<2 a < b\n$$\n");
    // Inline formulas follow the same rule: "x<y" gets the space because a letter follows, and
    // "1<2" does not because no tag starts with a digit. TeX ignores the added space.
    EXPECT_EQ(write({para({math("x<y"), text(" and "), math("1<2")})}), "$x< y$ and $1<2$\n");
}

// What belongs to an item is indented by the width of its marker, counting the space: two for "-
// ", three for "1. " and four for "10. ". Nested widths add up, so the marker of y stands after 2
// + 3 = 5 spaces. Less indentation would let the text fall out of its item.
TEST(MarkdownWriterBlocks, ListsIndentTheirContinuationsByTheirMarker) {
    // Tight: a nested list keeps the list tight.
    EXPECT_EQ(write({bullets({item({para("a"), bullets({item({para("b")})})}), item({para("c")})})}),
              "- a\n  - b\n- c\n");
    // A second paragraph anywhere makes the whole list loose.
    EXPECT_EQ(
        write({bullets({item({para("a"), para("a2"), bullets({item({para("b")})})}), item({para("c")})})}),
        "- a\n\n  a2\n\n  - b\n\n- c\n");
    // Markers of different width: "9." indents by three, "10." by four.
    EXPECT_EQ(write({numbered(9, {item({para("nine"), para("more")}), item({para("ten"), para("more")})})}),
              "9. nine\n\n   more\n\n10. ten\n\n    more\n");
    // A numbered list inside a bullet and a bullet inside that.
    EXPECT_EQ(
        write({bullets({item({para("a"), numbered(1, {item({para("x"), bullets({item({para("y")})})})})})})}),
        "- a\n  1. x\n     - y\n");
    EXPECT_EQ(write({bullets({})}), "") << "a list without items is dropped";
    // A numbered list from 5 cannot follow its item's paragraph line directly.
    EXPECT_EQ(write({bullets({item({para("a"), numbered(5, {item({para("x")})})}), item({para("b")})})}),
              "- a\n\n  5. x\n\n- b\n");
    // Lists of one kind in a row take the other marker, or they would read as one list.
    EXPECT_EQ(
        write({bullets({item({para("a")})}), bullets({item({para("b")})}), numbered(1, {item({para("c")})}),
               numbered(3, {item({para("d")})}), numbered(4, {item({para("e")})})}),
        "- a\n\n* b\n\n1. c\n\n3) d\n\n4. e\n");
    // The space after the marker is left off when nothing follows it.
    EXPECT_EQ(write({bullets({item({})})}), "-\n") << "an empty item is its marker alone";
}

// The box is part of the item's first line, so it is written even when the item has no blocks.
TEST(MarkdownWriterBlocks, TaskItemsCarryTheirBox) {
    EXPECT_EQ(write({bullets({item({}, true), item({para("todo")}, false)})}), "- [x]\n- [ ] todo\n");
    // The second paragraph is indented by the three columns of "1. "; counting the four of "[x] "
    // as well would make it seven, which reads as an indented code block.
    EXPECT_EQ(write({numbered(1, {item({para("done"), para("why")}, true)})}), "1. [x] done\n\n   why\n")
        << "the check box does not widen the indent";
}

TEST(MarkdownWriterBlocks, QuotesAndFootnotesKeepTheirParagraphsApart) {
    // The line between the paragraphs needs its own ">", as a line without it would end the quote
    // and start a second one.
    EXPECT_EQ(write({ImportBlock::quote({para("one"), para("two")})}), "> one\n>\n> two\n");
    // The prefixes are added from the inside out, so the nested quote gets "> > " while the list
    // beside it gets a single "> ".
    EXPECT_EQ(write({ImportBlock::quote({ImportBlock::quote({para("deep")}), bullets({item({para("x")})})})}),
              "> > deep\n>\n> - x\n");
    EXPECT_EQ(write({ImportBlock::quote({para(" ")})}), "") << "an empty quote is dropped";

    ImportedDocument d({para({text("See"), footnote(1), footnote(2)})});
    // The position in this vector gives the footnote its number. An empty note is therefore still
    // written, or the third would become [^2] and the marks in the text would point to the wrong
    // note.
    d.footnotes = {{para("first"), para("second")}, {}, {bullets({item({para("li")})})}};
    // Later paragraphs of a footnote are indented by four spaces to stay inside it. The third note
    // is written although no mark refers to it.
    EXPECT_EQ(write(d), "See[^1][^2]\n\n[^1]: first\n\n    second\n[^2]: \n[^3]: - li\n");
}

// A backslash is added where a line would really open a block, so harmless starts such as "-x" or
// "#hashtag" stay as typed.
TEST(MarkdownWriterBlocks, LineStartsThatWouldOpenABlockAreProtected) {
    // List numbers have at most nine digits and headings at most six signs, so ten digits and
    // seven signs need no protection. A marker also needs a space after it, which is why "+1" is
    // left alone. A break starts a new line and brings in further dangers: "--" or "=" below a
    // text line would turn that line into a heading, and "-|" or "| :-- | --: |" would make it the
    // head of a table. Spaces at the start of such a line are removed before it is judged.
    const std::pair<ImportInlines, std::string> cases[] = {
        {{text("1. not a list")}, "1\\. not a list"},
        {{text("2024) ok")}, "2024\\) ok"},
        {{text("1234567890. ten digits")}, "1234567890. ten digits"},
        {{text("+1")}, "+1"},
        {{text("+ plus")}, "\\+ plus"},
        {{text("#hashtag")}, "#hashtag"},
        {{text("# heading")}, "\\# heading"},
        {{text("####### seven")}, "####### seven"},
        {{text("> quote")}, "\\> quote"},
        {{text("a"), br(), text("- b")}, "a\\\n\\- b"},
        {{text("a"), br(), text("  -- ")}, "a\\\n\\--"},
        {{text("a"), br(), text("=")}, "a\\\n\\="},
        {{text("a"), br(), text("    indented code?")}, "a\\\nindented code?"},
        {{text("-x")}, "-x"},
        {{text("a"), br(), text("-|")}, "a\\\n\\-|"},
        {{text("a"), br(), text("| :-- | --: |")}, "a\\\n\\| :-- | --: |"},
    };
    for (const auto& [inlines, written] : cases)
        EXPECT_EQ(write({para(inlines)}), written + "\n") << written;
}
