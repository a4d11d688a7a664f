// The forms of a live render, block by block: every editable text carries its source range and
// the map of its visible units, every uneditable unit its source range, and formatting runs
// (emphasis, highlights, code spans, tag pairs) are recorded with their outer and content
// ranges. Offsets in the HTML are relative to the block; the layout holds document offsets.
#include "LiveRenderFixture.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

using testing::LiveRender;
using Inline = LiveLayout::Inline;
using Kind = LiveLayout::ContainerKind;

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// Each map entry reads visible offset, source offset, length. In Hello **world** the entry 6,8,5
// says that the five units from visible 6 come from source 8, past the two asterisks. A fourth
// number gives a source length that differs from the visible one: 2,2,1,3 is one line break
// covering a line feed and two spaces, and 5,9,1,0 is the line feed after a br, with no source of
// its own. Ranges exclude their end.
TEST(LiveRendering, TextContainersMapTheirVisibleUnits) {
    struct Case {
        const char* markdown;
        const char* html; // of the first block
        const char* fault;
    } cases[] = {
        {"Hello **world**",
         "<p data-line=\"0\" data-src=\"0,15\" data-map=\"0,0,6;6,8,5\">Hello <strong>world</strong></p>\n",
         "markup splits the text"},
        {"ab\n  cd\\\nef",
         "<p data-line=\"0\" data-src=\"0,11\" "
         "data-map=\"0,0,2;2,2,1,3;3,5,2;5,9,1,0;6,9,2\">ab\ncd<br>\nef</p>\n",
         "soft break over indentation, backslash break"},
        {"a `` b `` c",
         "<p data-line=\"0\" data-src=\"0,11\" data-map=\"0,0,2;2,5,1;3,9,2\">a <code>b</code> c</p>\n",
         "code span characters are visible units"},
        {"a\n![i](p.png)\nb",
         "<p data-line=\"0\" data-src=\"0,15\" data-map=\"0,0,1;1,1,1,12;2,13,2\">a\n<img src=\"p.png\" "
         "alt=\"i\" "
         "contenteditable=\"false\" data-src=\"2,13\" loading=\"lazy\">\nb</p>\n",
         "a soft break before an atom stretches to the next line feed"},
        {"## ", "<h2 id=\"section\" data-line=\"0\" data-src=\"3,3\" data-map=\"\"><br></h2>\n",
         "empty heading"},
        {"##", "<h2 id=\"section\" data-line=\"0\" data-src=\"2,2\" data-map=\"\"><br></h2>\n",
         "bare heading marker"},
        {"# A *b*",
         "<h1 id=\"a-b\" data-line=\"0\" data-src=\"2,7\" data-map=\"0,2,2;2,5,1\">A <em>b</em></h1>\n",
         "heading content"},
        {"Para ^id-1", "<p id=\"^id-1\" data-line=\"0\" data-src=\"0,10\" data-map=\"0,0,4\">Para</p>\n",
         "block id dropped from the map's end"},
    };
    // The whole block is compared, so attribute order counts too. With at, a render without blocks
    // throws and fails the test instead of reading past the end.
    for (const auto& c : cases)
        EXPECT_EQ(LiveRender::of(c.markdown).blocks.at(0), c.html) << c.fault;
}

// An atom's range covers its complete markup, not just what is shown: in "see [[Note]] x" the link
// displays four characters but spans 4 to 12, brackets included.
TEST(LiveRendering, AtomsCarryTheirSourceRange) {
    RenderOptions resolving;
    resolving.resolveWikiLink = [](const WikiLink&) {
        return std::optional<std::string>("file:///n/Note.md");
    };
    struct Case {
        const char* markdown;
        RenderOptions options;
        // Only a fragment is matched, so the formula row can check the opening tag without fixing
        // the markup inside it.
        const char* part;
        const char* fault;
    } cases[] = {
        {"see [[Note]] x", RenderOptions(),
         "<span class=\"wikilink\" contenteditable=\"false\" data-src=\"4,12\">Note</span>", "wiki link"},
        {"see [[Note]] x", resolving,
         "<a class=\"wikilink\" contenteditable=\"false\" data-src=\"4,12\" "
         "href=\"file:///n/Note.md\">Note</a>",
         "atom attributes follow the class"},
        {"x[^1] y", RenderOptions(),
         "<sup class=\"footnote-ref\" contenteditable=\"false\" data-src=\"1,5\">1</sup>", "footnote mark"},
        {"a $x$ b", RenderOptions(), "a <span contenteditable=\"false\" data-src=\"2,5\" class=\"katex\">",
         "formula: the renderer's outer span carries the attributes"},
        {"![[p.png]] x", RenderOptions(),
         "<span class=\"embed-missing\" contenteditable=\"false\" data-src=\"0,10\">", "missing image embed"},
        {"a ![i](javascript:x) b", RenderOptions(),
         "a <span contenteditable=\"false\" data-src=\"2,20\">i</span> b",
         "refused image: alternative text in an atom"},
        {"***  ", RenderOptions(), "<hr data-line=\"0\" contenteditable=\"false\" data-src=\"0,3\">",
         "thematic break, trailing spaces excluded"},
        {"$$\nx\n$$", RenderOptions(),
         "<div class=\"math-display\" data-line=\"0\" contenteditable=\"false\" data-src=\"0,7\">",
         "display formula paragraph"},
        {"```mermaid\ng\n```", RenderOptions(),
         "<pre class=\"mermaid\" data-line=\"0\" contenteditable=\"false\" data-src=\"0,16\">g</pre>",
         "diagram block"},
    };
    for (const auto& c : cases) {
        const LiveRender render = LiveRender::of(c.markdown, c.options);
        EXPECT_TRUE(contains(render.blocks.at(0), c.part)) << c.fault << "\n" << render.blocks.at(0);
    }
    // These fill a whole block by themselves, and the block as such is reported as an atom, not
    // just an element within it.
    for (const char* atom : {"***", "$$\nx\n$$", "```mermaid\ng\n```", "<div>x</div>"})
        EXPECT_EQ(LiveRender::of(atom).kinds.at(0), LiveLayout::BlockKind::atom) << atom;
    // The fixture clears the kind before each block it visits, so an empty value here means that
    // the paragraph did not set one.
    EXPECT_EQ(LiveRender::of("text").kinds.at(0), std::nullopt);
}

TEST(LiveRendering, FormattingRunsAreRecorded) {
    struct Case {
        const char* markdown;
        // In each pair the first range is the run with its markers and the second the content
        // alone. For "x ==hi== y" that is 2 to 8 and 4 to 6. The order matters as well: a run is
        // listed when it closes, so the inner b at 3 to 11 comes before the outer one at 0 to 15.
        std::vector<Inline> inlines;
        const char* fault;
    } cases[] = {
        {"x ==hi== y", {{{2, 8}, {4, 6}}}, "highlight: both pairs outside, text inside"},
        {"a ``b`` c", {{{2, 7}, {4, 5}}}, "code span: all four backticks outside"},
        {"a <u>w</U> b", {{{2, 10}, {5, 6}}}, "tag pair in either letter case"},
        {"<b><b>x</b></b>", {{{3, 11}, {6, 7}}, {{0, 15}, {3, 11}}}, "nested pairs close innermost first"},
        {"<span class=\"a\">x</span> </i>", {}, "tags with attributes and unmatched closers are ignored"},
        {"**a** [b](https://c.d)", {{{0, 5}, {2, 3}}, {{6, 22}, {7, 8}}}, "strong and link"},
        {"a[](x)b", {}, "a link without content records nothing"},
    };
    // Vectors are compared as a whole, so a surplus run fails a row just as a missing one does.
    for (const auto& c : cases)
        EXPECT_EQ(LiveRender::of(c.markdown).layout.inlines, c.inlines) << c.fault;
}

TEST(LiveRendering, AlertsDropTheirMarkerFromTheMap) {
    const LiveRender alert = LiveRender::of("> [!WARNING]\n> Careful *now*\n\n> [!TIP]\n");
    EXPECT_EQ(alert.blocks.at(0),
              "<div class=\"markdown-alert markdown-alert-warning\" data-line=\"0\">\n"
              "<p class=\"markdown-alert-title\" contenteditable=\"false\">警告</p>\n"
              "<p data-line=\"0\" data-src=\"15,28\" data-map=\"0,15,8;8,24,3\">Careful <em>now</em></p>\n"
              "</div>\n");
    // An alert with nothing after its marker has a title but no paragraph to edit. Its line is 0
    // although it comes later in the document, because lines count from the start of the block.
    EXPECT_EQ(alert.blocks.at(1),
              "<div class=\"markdown-alert markdown-alert-tip\" data-line=\"0\">\n"
              "<p class=\"markdown-alert-title\" contenteditable=\"false\">提示</p>\n</div>\n");
    // Guards the index below, which would be undefined on an empty layout.
    ASSERT_FALSE(alert.layout.containers.empty());
    EXPECT_TRUE(alert.layout.containers[0].inQuote);
}

TEST(LiveRendering, ListItems) {
    // One list holds all the forms, so the offsets add up across items: the second line starts at
    // 6, which puts the position after its brackets and one space at 12, and the text of the last
    // item starts at 32.
    const LiveRender list = LiveRender::of("- [ ]\n- [x] \n- \n- a\n  - b\n- [x] done\n");
    const std::string html = list.blocks.at(0);
    struct Case {
        const char* item;
        const char* fault;
    } cases[] = {
        {"<li class=\"task-list-item\" data-line=\"0\" data-src=\"5,5\" data-map=\"\"><input "
         "type=\"checkbox\" disabled><br></li>",
         "empty brackets: an unchecked task item waiting for its text"},
        {"<li class=\"task-list-item\" data-line=\"1\" data-src=\"12,12\" data-map=\"\"><input "
         "type=\"checkbox\" disabled checked><br></li>",
         "checked, its line after the brackets and one space"},
        {"<li data-line=\"2\" data-src=\"15,15\" data-map=\"\"><br></li>", "only a marker"},
        {"<li data-line=\"3\" data-src=\"18,19\" data-map=\"0,18,1\">a<ul data-line=\"4\">\n"
         "<li data-line=\"4\" data-src=\"24,25\" data-map=\"0,24,1\">b</li>\n</ul>\n</li>",
         "a tight item carries its paragraph's container"},
        {"<li class=\"task-list-item\" data-line=\"5\" data-src=\"32,36\" data-map=\"0,32,4\">"
         "<input type=\"checkbox\" disabled checked>done</li>",
         "checkbox without a space after it"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(contains(html, c.item)) << c.fault << "\n" << html;

    std::vector<std::int64_t> depths;
    for (const auto& container : list.layout.containers)
        depths.push_back(container.listDepth);
    // Six containers in document order; the fifth is the nested b, and the depth returns to 1 for
    // the item after it.
    EXPECT_EQ(depths, (std::vector<std::int64_t>{1, 1, 1, 1, 2, 1}));
    EXPECT_EQ(list.layout.containers[0].kind, Kind::listItem());

    // A blank line between the items makes the list loose. The paragraph inside then carries the
    // range and the map, and the li keeps only its line.
    const LiveRender loose = LiveRender::of("- a\n\n- b\n");
    EXPECT_TRUE(
        contains(loose.blocks.at(0),
                 "<li data-line=\"0\"><p data-line=\"0\" data-src=\"2,3\" data-map=\"0,2,1\">a</p>\n</li>"))
        << loose.blocks.at(0);
}

// The range starts at the beginning of the first code line, prefix included, while the map points
// past the prefix. For the fence in a list item the range is 11 to 17, but the code itself starts
// at 13. The line feed before a closing fence belongs to neither.
TEST(LiveRendering, CodeBlocksMapEachLine) {
    struct Case {
        const char* markdown;
        const char* code; // the code element's start tag and content
        const char* fault;
    } cases[] = {
        {"```js\nab\n\n```",
         "<code class=\"language-js\" data-src=\"6,9\" data-map=\"0,6,3\">ab\n<br></code>",
         "last line empty: line feed kept, then a line box"},
        {"```\n```", "<code data-src=\"4,4\" data-map=\"\"><br></code>", "empty code"},
        {"    a\n    b", "<code data-src=\"0,11\" data-map=\"0,4,2;2,10,1\">a\nb</code>",
         "indentation skipped on every line"},
        {"- x\n\n  ```\n  code\n  ```", "<code data-src=\"11,17\" data-map=\"0,13,4\">code</code>",
         "fenced in a list item"},
        {"1. ```\n   code\n   ```", "<code data-src=\"7,14\" data-map=\"0,10,4\">code</code>",
         "fence on the item's marker line"},
        {"> ```\n> q\n> ```", "<code data-src=\"6,9\" data-map=\"0,8,1\">q</code>",
         "fence inside a quotation"},
        {"```\nopen\nend", "<code data-src=\"4,12\" data-map=\"0,4,8\">open\nend</code>", "no closing fence"},
    };
    for (const auto& c : cases) {
        const LiveRender render = LiveRender::of(c.markdown);
        // Searches the joined HTML of all blocks, and prints it when the fragment is not there.
        EXPECT_TRUE(contains(render.html(), c.code)) << c.fault << "\n" << render.html();
    }
}

TEST(LiveRendering, TablesAndRawHTML) {
    const LiveRender table = LiveRender::of("| a | b |\n|---|--:|\n| 1 |   |\n");
    EXPECT_TRUE(
        contains(table.blocks.at(0), "<th class=\"nowrap\" data-src=\"2,3\" data-map=\"0,2,1\">a</th>"));
    // The last row starts at 20, so its empty cell holds blanks at 25, 26 and 27. The middle one,
    // 26 to 27, is kept as the cell's text, which gives the cell a source position to map.
    EXPECT_TRUE(contains(table.blocks.at(0),
                         "<td align=\"right\" class=\"nowrap\" data-src=\"26,27\" data-map=\"0,26,1\">"
                         "<span class=\"qlt-blanks\"> </span></td>"))
        << table.blocks.at(0);
    std::vector<Kind> kinds;
    for (const auto& container : table.layout.containers)
        kinds.push_back(container.kind);
    // Cells are numbered by row and column from zero, with the header as row 0. The delimiter line
    // is not counted, so the body starts at row 1.
    EXPECT_EQ(kinds,
              (std::vector<Kind>{Kind::cell(0, 0), Kind::cell(0, 1), Kind::cell(1, 0), Kind::cell(1, 1)}));

    // Top-level raw HTML is wrapped by the live renderer; inside a quotation it is an atom here.
    EXPECT_EQ(LiveRender::of("<div>x</div>\n").blocks.at(0), "<div>x</div>\n");
    // The atom's range starts after the quote marker: 12 characters of HTML from 2 to 14.
    EXPECT_EQ(
        LiveRender::of("> <div>x</div>\n").blocks.at(0),
        "<blockquote data-line=\"0\">\n<div class=\"qlt-html\" contenteditable=\"false\" data-src=\"2,14\">"
        "<div>x</div></div>\n</blockquote>\n");
}

TEST(LiveRendering, OffsetsCountTheWholeDocument) {
    // Front matter and formulas shift document offsets; data-src stays relative to the block.
    const LiveRender render = LiveRender::of("---\ntitle: T\n---\nx $a+b$ **y**\n");
    // Stops here when the count is wrong, because both blocks are indexed below.
    ASSERT_EQ(render.blocks.size(), 2u);
    EXPECT_TRUE(contains(render.blocks[0],
                         "<details class=\"front-matter\" contenteditable=\"false\" data-src=\"0,16\">"))
        << render.blocks[0];
    // The formula adds no visible units: after "x " the map goes from visible 2 straight to source
    // 7, behind the closing dollar sign.
    EXPECT_TRUE(
        contains(render.blocks[1], "<p data-line=\"0\" data-src=\"0,13\" data-map=\"0,0,2;2,7,1;3,10,1\">"))
        << render.blocks[1];
    EXPECT_EQ(render.kinds[0], LiveLayout::BlockKind::atom);
    ASSERT_EQ(render.layout.inlines.size(), 1u);
    // The strong run lies at 8 to 13 within its block; adding the block's start of 17 gives 25 to
    // 30, and its content at 10 becomes 27. The size check above also shows that the formula is
    // not recorded as a run.
    EXPECT_EQ(render.layout.inlines[0], (Inline{{25, 30}, {27, 28}}));
    EXPECT_EQ(render.layout.containers.at(0).range, (LiveLayout::Range{17, 30}));
    EXPECT_TRUE(render.usedMath);
}

} // namespace
} // namespace quillet
