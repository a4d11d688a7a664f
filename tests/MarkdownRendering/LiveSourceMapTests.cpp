/*
 * Checks how live rendering ties the HTML of a block back to UTF-16 offsets in the Markdown
 * source. A fixture makes one top-level block current and fills a ContainerMap from a paragraph's
 * inline nodes, moving a cursor forward through the source; finishing the container turns the map
 * into attributes and adds a record to the layout. The block must be started before its content is
 * written, because attributes count from the block's start while the layout keeps document
 * offsets. The last tests build maps directly, to check cuts and line breaks without a builder.
 */
#include "MarkdownRendering/ContainerMap.hpp"
#include "MarkdownRendering/HTMLBuilder.hpp"
#include "MarkdownRendering/LiveContext.hpp"
#include "MarkdownRendering/Syntax/MarkdownDocument.hpp"
#include "Platform/Unicode.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace quillet {
namespace {

using Range = LiveLayout::Range;

// A live render of a small document, block by block, through the builder's live-mode
// operations, with just enough of the inline walk to fill a container's map the way the
// visits do: text aligned from the cursor, line breaks recorded, formatting runs recorded
// after their content, images and raw HTML skipped.
struct LiveFixture {
    MarkdownDocument document;
    std::shared_ptr<LiveContext> context;
    // Holds the same context object as the fixture, so what block() sets is seen by the builder
    // and what the builder records can be read through layout().
    HTMLBuilder builder;

    // bodyStart is the document offset at which the body begins. With 12, a run at body offset 6
    // is recorded at 18, while the attributes stay the same.
    explicit LiveFixture(const std::string& body, std::int64_t bodyStart = 0)
        : document(MarkdownDocument::parse(body)),
          context(std::make_shared<LiveContext>(
              std::make_shared<SourcePositions>(body, bodyStart, std::vector<MathReplacement>{}))) {
        builder.live = context;
    }

    const SourcePositions& positions() const { return *context->positions; }
    const LiveLayout& layout() const { return context->layout; }

    // Starts the top-level block `index` the way the live renderer does.
    const MarkdownNode& block(std::size_t index) {
        // Walks the siblings without a bounds check, so index must be below the number of
        // top-level blocks.
        const MarkdownNode* node = document.root().firstChild();
        for (std::size_t i = 0; i < index; ++i)
            node = node->nextSibling();
        const int line = node->range()->lowerBound.line;
        // The block starts where its first line starts, so indentation before the node counts as
        // part of the block.
        context->blockStart = positions().original(
            positions().lineStarts()[static_cast<std::size_t>(line - 1)], SourcePositions::Bound::start);
        context->blockLine = line;
        context->blockIndex = static_cast<std::int64_t>(index);
        // Clears a kind left from a block that was started earlier.
        context->blockKind.reset();
        return *node;
    }

    // Needs builder.map to be set, since it is dereferenced at once. The function returns void
    // because ASSERT_TRUE leaves with a plain return; a failure in a nested call ends only that
    // call, and the outer walk goes on.
    void writeInlines(const MarkdownNode& container) {
        ContainerMap& map = *builder.map;
        for (const MarkdownNode& child : container.children()) {
            switch (child.kind()) {
            case MarkdownNodeKind::text: {
                // The search runs from the cursor to the container's limit, so text is not matched
                // against source that earlier siblings have used up.
                auto units = positions().align(unicode::toUTF16(child.literal()), map.cursor, map.limit,
                                               SourcePositions::LineFeeds::asWritten);
                ASSERT_TRUE(units) << child.literal();
                map.add(*units, positions());
                // The second member of the last unit is the end of its source. Text without units
                // has no last element to read, and max keeps the cursor from moving backwards.
                if (!units->empty()) map.cursor = std::max(map.cursor, units->back().second);
                break;
            }
            case MarkdownNodeKind::softBreak:
                map.addLineBreak(ContainerMap::LineBreak::soft, positions());
                break;
            case MarkdownNodeKind::lineBreak:
                map.addLineBreak(ContainerMap::LineBreak::hard, positions());
                break;
            case MarkdownNodeKind::emphasis:
            case MarkdownNodeKind::strong:
            case MarkdownNodeKind::strikethrough:
            case MarkdownNodeKind::link:
                // The content goes first because its text is aligned from the cursor, and
                // recording the run moves the cursor past the markup. For "a[](x)b" there is no
                // content, yet the cursor still gets from 1 to 6.
                writeInlines(child);
                builder.recordInline(child);
                break;
            default:
                // Moves over the node's source without adding visible units. In "a ![i](p.png) b"
                // the cursor goes from 2 to 13, where the text " b" is then found.
                builder.advanceCursor(child);
                break;
            }
        }
    }

    // The container attributes of a paragraph that is its own block: its map covers the
    // paragraph's own range.
    std::string paragraphAttributes(std::size_t index = 0) {
        // Comes first: it sets the block start that the attributes are counted from and the block
        // index that the container record carries.
        const MarkdownNode& paragraph = block(index);
        builder.map =
            ContainerMap::covering(positions().bodyOffset(paragraph.range()->lowerBound),
                                   positions().bodyOffset(paragraph.range()->upperBound), positions());
        writeInlines(paragraph);
        // Besides returning the attributes, this adds the container to the layout, which the tests
        // read afterwards.
        std::string attributes =
            builder.finishContainer(*builder.map, LiveLayout::ContainerKind::paragraph());
        // The map belongs to this paragraph alone, so the builder is left without a current
        // container.
        builder.map.reset();
        return attributes;
    }
};

// In data-map each segment reads visible offset, source offset, visible length. A fourth number is
// the source length of a segment that maps as a whole: "&amp;" in "x &amp; y" gives 2,2,1,5, one
// visible unit at 2 for five source units from 2. Without it the segment maps unit for unit.
TEST(LiveSourceMap, ParagraphMaps) {
    struct Case {
        const char* markdown;
        const char* attributes;
        const char* fault;
    };
    const std::vector<Case> cases{
        {"Hello **world**", " data-src=\"0,15\" data-map=\"0,0,6;6,8,5\"",
         "markup splits the text into segments"},
        {"a\\*b", " data-src=\"0,4\" data-map=\"0,0,1;1,1,1,2;2,3,1\"", "an escape maps as a whole"},
        {"ab\n  cd", " data-src=\"0,7\" data-map=\"0,0,2;2,2,1,3;3,5,2\"",
         "a soft break stands for its line feed and the indentation"},
        {"ab  \ncd", " data-src=\"0,7\" data-map=\"0,0,2;2,5,1,0;3,5,2\"",
         "a hard break stands for the empty position before the next line"},
        {"x &amp; y", " data-src=\"0,9\" data-map=\"0,0,2;2,2,1,5;3,7,2\"", "a reference maps as a whole"},
        {"a[](x)b", " data-src=\"0,7\" data-map=\"0,0,1;1,6,1\"",
         "an empty link moves the cursor past itself"},
        {"a ![i](p.png) b", " data-src=\"0,15\" data-map=\"0,0,2;2,13,2\"", "an image adds no visible units"},
    };
    for (const auto& c : cases) {
        LiveFixture live(c.markdown);
        EXPECT_EQ(live.paragraphAttributes(), c.attributes) << c.markdown << ": " << c.fault;
    }
}

TEST(LiveSourceMap, InlineRunsAreRecordedInDocumentOffsets) {
    LiveFixture first("Hello **world**");
    first.paragraphAttributes();
    // The first range takes in the markers, the second only the content: "**world**" is 6 to 15
    // and "world" is 8 to 13.
    EXPECT_EQ(first.layout().inlines, (std::vector<LiveLayout::Inline>{{Range{6, 15}, Range{8, 13}}}));
    // After kind and range come the block index, whether the container is inside a quotation, and
    // the list depth.
    EXPECT_EQ(first.layout().containers,
              (std::vector<LiveLayout::Container>{
                  {LiveLayout::ContainerKind::paragraph(), Range{0, 15}, 0, false, 0}}));

    // The same paragraph as a later block: the same attributes, the run moves with the block.
    LiveFixture later("Intro\n\nHello **world**");
    // "Intro" and two line feeds take 7 units, so the recorded ranges below move by 7, as from 6
    // to 13, while the attributes stay relative to the block.
    EXPECT_EQ(later.paragraphAttributes(1), " data-src=\"0,15\" data-map=\"0,0,6;6,8,5\"");
    EXPECT_EQ(later.context->blockStart, 7);
    EXPECT_EQ(later.layout().containers.back().range, (Range{7, 22}));
    EXPECT_EQ(later.layout().containers.back().block, 1);
    EXPECT_EQ(later.layout().inlines, (std::vector<LiveLayout::Inline>{{Range{13, 22}, Range{15, 20}}}));

    // Front matter before the body shifts document offsets but not the block-relative HTML.
    LiveFixture afterFrontMatter("Hello **world**", 12);
    EXPECT_EQ(afterFrontMatter.paragraphAttributes(), " data-src=\"0,15\" data-map=\"0,0,6;6,8,5\"");
    EXPECT_EQ(afterFrontMatter.layout().inlines,
              (std::vector<LiveLayout::Inline>{{Range{18, 27}, Range{20, 25}}}));

    LiveFixture emptyLink("a[](x)b");
    emptyLink.paragraphAttributes();
    EXPECT_TRUE(emptyLink.layout().inlines.empty()) << "a link without content records no run";
}

// A container without content has no text to take a position from, so its place is found by
// matching the marker. "  12) " gives 6: two spaces, three units of marker and one space after it.
// The result is an empty range, with start equal to end.
TEST(LiveSourceMap, EmptyContainersStartAfterTheirMarker) {
    struct Case {
        const char* markdown;
        // Only a reference is kept, so the regex has to outlive the table.
        const Regex& marker;
        std::int64_t expected;
        bool isListItem = false;
    };
    const std::vector<Case> cases{
        {"## ", LiveContext::headingMarker(), 3},           {"##", LiveContext::headingMarker(), 2},
        {"  ###\t", LiveContext::headingMarker(), 6},       {"-", LiveContext::listItemMarker(), 1, true},
        {"  12) ", LiveContext::listItemMarker(), 6, true},
    };
    for (const auto& c : cases) {
        LiveFixture live(c.markdown);
        // For a list the top-level block is the list itself; the marker belongs to the item, its
        // first child.
        const MarkdownNode& node = c.isListItem ? *live.block(0).firstChild() : live.block(0);
        EXPECT_FALSE(live.builder.contentBounds(node)) << c.markdown;
        EXPECT_EQ(live.builder.emptyPosition(node, c.marker), std::make_pair(c.expected, c.expected))
            << c.markdown;
    }

    LiveFixture heading("## ");
    const MarkdownNode& node = heading.block(0);
    auto [start, end] = heading.builder.emptyPosition(node, LiveContext::headingMarker());
    // An empty range still produces both attributes: data-src marks the position after the marker,
    // and data-map has no segments.
    EXPECT_EQ(ContainerMap::covering(start, end, heading.positions()).attributes(0),
              " data-src=\"3,3\" data-map=\"\"");
}

// Atoms are blocks that cannot be edited as text, so they carry a source range but no data-map.
// Trailing spaces after "---" and blank lines after "</div>" stay outside the range; the HTML
// block is 14 units long and counts from its own start although it begins at offset 6.
TEST(LiveSourceMap, AtomsCarryTheirSourceRange) {
    struct Case {
        const char* markdown;
        std::size_t block;
        const char* attributes;
    };
    const std::vector<Case> cases{
        {"---", 0, " contenteditable=\"false\" data-src=\"0,3\""},
        {"---   ", 0, " contenteditable=\"false\" data-src=\"0,3\""},
        {"para\n\n<div>\nx\n</div>\n\n", 1, " contenteditable=\"false\" data-src=\"0,14\""},
    };
    for (const auto& c : cases) {
        LiveFixture live(c.markdown);
        EXPECT_EQ(live.context->atomAttributes(live.block(c.block)), c.attributes) << c.markdown;
    }

    LiveFixture live("x");
    // The overload below takes document offsets and subtracts the block start: 14 and 20 become 4
    // and 10. The numbers need not lie inside the one-character body.
    live.context->blockStart = 10;
    EXPECT_EQ(live.context->atomAttributes(14, 20), " contenteditable=\"false\" data-src=\"4,10\"");
}

TEST(LiveSourceMap, LineAttributes) {
    LiveFixture live("intro\n\na\nb\nc");
    const MarkdownNode& paragraph = live.block(1);
    const MarkdownNode* third = paragraph.lastChild();
    ASSERT_EQ(third->kind(), MarkdownNodeKind::text);
    EXPECT_EQ(live.builder.lineAttribute(*third), " data-line=\"2\"")
        << "counted from the block's first line";
    EXPECT_EQ(live.builder.lineAttribute(paragraph), " data-line=\"0\"");

    // Front matter of three lines: the live context's block line already counts them.
    LiveFixture shifted("intro\n\na\nb\nc");
    shifted.builder.lineOffset = 3;
    const MarkdownNode& shiftedParagraph = shifted.block(1);
    // Has to follow block(), which sets blockLine to the body line without the offset. With 3
    // added on both sides, 8 minus 6 is still 2.
    shifted.context->blockLine += 3;
    EXPECT_EQ(shifted.builder.lineAttribute(*shiftedParagraph.lastChild()), " data-line=\"2\"");

    // A plain render writes document lines: the body's first line after three lines of front matter.
    MarkdownDocument plain = MarkdownDocument::parse("a");
    // No live context is set here, so the line counts from the document's first line, starting at
    // 1: 1 plus an offset of 3 is 4.
    HTMLBuilder builder;
    builder.lineOffset = 3;
    EXPECT_EQ(builder.lineAttribute(*plain.root().firstChild()), " data-line=\"4\"");
}

// The builder's live operations must also work when there is neither a context nor a map, giving
// empty results or {0, 0}, so that plain rendering can call them too.
TEST(LiveSourceMap, PlainRendersHaveNoSourceMap) {
    MarkdownDocument document = MarkdownDocument::parse("Hello **world**\n\n## ");
    const MarkdownNode& paragraph = *document.root().firstChild();
    const MarkdownNode& strong = *paragraph.lastChild();
    HTMLBuilder builder;
    EXPECT_FALSE(builder.contentBounds(paragraph));
    EXPECT_EQ(builder.emptyPosition(*paragraph.nextSibling(), LiveContext::headingMarker()),
              std::make_pair(std::int64_t{0}, std::int64_t{0}));
    // These two calls return nothing to compare; the test needs them to finish without a current
    // map.
    builder.recordInline(strong);
    builder.advanceCursor(strong);
    EXPECT_EQ(builder.finishContainer(ContainerMap{}, LiveLayout::ContainerKind::paragraph()), "");
}

TEST(LiveSourceMap, FinishedContainersAreRecorded) {
    LiveFixture live("> - ## x");
    live.block(0);
    // The index, the depths and the map are set by hand to values that do not follow from the
    // document, so the records below can have taken them only from these fields.
    live.context->blockIndex = 4;
    live.builder.quoteDepth = 1;
    live.builder.listDepth = 2;
    ContainerMap map;
    map.start = 7;
    map.end = 5; // an end before the start is raised to it
    // The attribute text prints the end as given, 5. Only the recorded range is raised, to {7, 7}.
    EXPECT_EQ(live.builder.finishContainer(map, LiveLayout::ContainerKind::heading(2)),
              " data-src=\"7,5\" data-map=\"\"");
    // The last argument replaces the builder's list depth, so the cell is recorded with 0 where
    // the heading got 2. The quotation flag still comes from quoteDepth.
    EXPECT_EQ(live.builder.finishContainer(map, LiveLayout::ContainerKind::cell(0, 1), 0),
              " data-src=\"7,5\" data-map=\"\"");
    EXPECT_EQ(live.layout().containers, (std::vector<LiveLayout::Container>{
                                            {LiveLayout::ContainerKind::heading(2), Range{7, 7}, 4, true, 2},
                                            {LiveLayout::ContainerKind::cell(0, 1), Range{7, 7}, 4, true, 0},
                                        }));
}

TEST(ContainerMap, DroppingUnits) {
    SourcePositions positions("abcdefghijkl", 0, {});
    // Builds a new map for each check, because dropping units changes the map in place. The twelve
    // units join into the single segment 0,0,12.
    auto unitForUnit = [&] {
        ContainerMap map = ContainerMap::covering(0, 12, positions);
        auto units = positions.align(u"abcdefghijkl", 0, 12, SourcePositions::LineFeeds::asWritten);
        map.add(*units, positions);
        return map;
    };

    ContainerMap prefix = unitForUnit();
    // The remaining units count from 0 again, while their source starts at 8, and the container's
    // own start moves there as well: 12 - 8 leaves 4 visible.
    prefix.dropVisiblePrefix(8);
    EXPECT_EQ(prefix.attributes(0), " data-src=\"8,12\" data-map=\"0,8,4\"");
    EXPECT_EQ(prefix.visible, 4);

    ContainerMap suffix = unitForUnit();
    suffix.dropVisibleSuffix(3);
    EXPECT_EQ(suffix.attributes(0), " data-src=\"0,12\" data-map=\"0,0,9\"") << "the end stays";
    EXPECT_EQ(suffix.visible, 9);

    ContainerMap unchanged = unitForUnit();
    // Zero and negative counts leave the map as it is.
    unchanged.dropVisiblePrefix(0);
    unchanged.dropVisibleSuffix(0);
    unchanged.dropVisiblePrefix(-2);
    EXPECT_EQ(unchanged.attributes(0), " data-src=\"0,12\" data-map=\"0,0,12\"");

    ContainerMap all = unitForUnit();
    // A count beyond the 12 visible units empties the map; visible stops at 0.
    all.dropVisibleSuffix(20);
    EXPECT_EQ(all.attributes(0), " data-src=\"0,12\" data-map=\"\"");
    EXPECT_EQ(all.visible, 0);
}

TEST(ContainerMap, DroppingAcrossWholeSegments) {
    // A cut through a unit-for-unit segment moves its source; segments that map as a whole
    // keep theirs.
    SourcePositions positions("&amp;bc\nde", 0, {});
    ContainerMap map = ContainerMap::covering(0, 10, positions);
    map.add(*positions.align(u"&bc", 0, 10, SourcePositions::LineFeeds::asWritten), positions);
    // add() is followed by an explicit cursor move, as in the fixture. "c" ends at 7, which is
    // where the line feed stands.
    map.cursor = 7;
    map.addLineBreak(ContainerMap::LineBreak::soft, positions);
    map.add(*positions.align(u"de", 8, 10, SourcePositions::LineFeeds::asWritten), positions);
    EXPECT_EQ(map.attributes(0), " data-src=\"0,10\" data-map=\"0,0,1,5;1,5,2;3,7,3\"")
        << "a line feed that stands for itself joins the text after it";

    ContainerMap prefix = map;
    // Removes "&" with its five source units and "b". "c" keeps source 6 and becomes visible unit
    // 0, and the last segment moves from 3 to 1.
    prefix.dropVisiblePrefix(2);
    EXPECT_EQ(prefix.attributes(0), " data-src=\"6,10\" data-map=\"0,6,1;1,7,3\"");
    EXPECT_EQ(prefix.visible, 4);

    ContainerMap suffix = map;
    // Removes "e", "d", the line feed and "c". The middle segment is cut from two units to one,
    // and the reference stays whole.
    suffix.dropVisibleSuffix(4);
    EXPECT_EQ(suffix.attributes(0), " data-src=\"0,10\" data-map=\"0,0,1,5;1,5,1\"");
    EXPECT_EQ(suffix.visible, 2);
}

TEST(ContainerMap, LineBreaks) {
    // A break that nothing follows keeps the extent it was created with.
    SourcePositions positions("ab\n", 0, {});
    ContainerMap trailing = ContainerMap::covering(0, 3, positions);
    trailing.add(*positions.align(u"ab", 0, 3, SourcePositions::LineFeeds::asWritten), positions);
    trailing.cursor = 2;
    trailing.addLineBreak(ContainerMap::LineBreak::soft, positions);
    EXPECT_EQ(trailing.attributes(0), " data-src=\"0,3\" data-map=\"0,0,2;2,2,1\"");

    // Without a line feed in reach the break maps to an empty range at the cursor.
    ContainerMap noLineFeed = ContainerMap::covering(0, 2, positions);
    noLineFeed.cursor = 2;
    noLineFeed.addLineBreak(ContainerMap::LineBreak::hard, positions);
    EXPECT_EQ(noLineFeed.attributes(0), " data-src=\"0,2\" data-map=\"0,2,1,0\"");
    // With no line feed there is nothing for later content to settle, so no break is left pending.
    EXPECT_FALSE(noLineFeed.pendingBreak);

    // Two hard breaks in a row: the first settles at the position the second stands for.
    SourcePositions twice("a\\\n\\\nb", 0, {});
    ContainerMap both = ContainerMap::covering(0, 6, twice);
    both.add(*twice.align(u"a", 0, 6, SourcePositions::LineFeeds::asWritten), twice);
    both.cursor = 1;
    both.addLineBreak(ContainerMap::LineBreak::hard, twice);
    both.addLineBreak(ContainerMap::LineBreak::hard, twice);
    // The line feeds are at 2 and 4 and "b" is at 5. Both breaks end up as one visible unit each
    // over an empty source range at 5.
    both.add(*twice.align(u"b", both.cursor, 6, SourcePositions::LineFeeds::asWritten), twice);
    EXPECT_EQ(both.attributes(0), " data-src=\"0,6\" data-map=\"0,0,1;1,5,1,0;2,5,1,0;3,5,1\"");
}

} // namespace
} // namespace quillet
