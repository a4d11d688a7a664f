// The live render cut into blocks: ranges, lines and kinds, front matter, raw HTML groups,
// heading ids through the cache, and a render served from the cache equal to a fresh one.
#include "MarkdownRendering/LiveRenderCache.hpp"
#include "MarkdownRendering/LiveRenderFixture.hpp"
#include "MarkdownRendering/MarkdownRenderer.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace quillet {
namespace {

using Kind = LiveLayout::BlockKind;
using Range = LiveLayout::Range;

// Without a cache every block is rendered anew, which gives the tests their reference to compare
// cached renders with.
LiveRendering render(std::string_view text, LiveRenderCache* cache = nullptr) {
    return MarkdownRenderer::renderLive(text, RenderOptions(), cache);
}

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
std::size_t count(std::string_view text, std::string_view part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

TEST(LiveRender, BlocksHaveTheirRangeLineAndKind) {
    struct Expected {
        Range range;
        std::int64_t line;
        Kind kind;
    };
    struct Case {
        const char* markdown;
        std::vector<Expected> blocks;
        const char* fault;
    } cases[] = {
        {"", {}, "an empty document has no blocks"},
        {"---\ntitle: x\n---\n\nPara",
         {{{0, 16}, 1, Kind::atom}, {{18, 22}, 5, Kind::paragraph}},
         "front matter ends at its closing fence, the body's lines count after it"},
        {"# H\n\n- a\n- b\n\n> q\n\n```\nc\n```\n\n| a |\n|---|\n| b |\n\n***",
         {{{0, 3}, 1, Kind::heading},
          {{5, 12}, 3, Kind::list},
          {{14, 17}, 6, Kind::quote},
          {{19, 28}, 8, Kind::code},
          {{30, 47}, 12, Kind::table},
          {{49, 52}, 16, Kind::atom}},
         "each top-level kind"},
        {"  indented para", {{{0, 15}, 1, Kind::paragraph}}, "indentation belongs to the block"},
        {"> - item", {{{0, 8}, 1, Kind::quote}}, "a list item in a quote starts at its line"},
        {"para   \n\n  \n",
         {{{0, 7}, 1, Kind::paragraph}},
         "the blanks ending its last line are part of the range (the caret stands after a typed "
         "space), blank lines after it are not"},
        {"sum $x^2$\n", {{{0, 9}, 1, Kind::paragraph}}, "a closing formula ends after its dollar sign"},
        {"$$\nx\n$$", {{{0, 7}, 1, Kind::atom}}, "a lone display formula is an atom"},
        {"a😀\n\nb",
         {{{0, 3}, 1, Kind::paragraph}, {{5, 6}, 3, Kind::paragraph}},
         "ranges count UTF-16 units"},
    };
    for (const Case& c : cases) {
        const LiveRendering rendering = render(c.markdown);
        // Both sizes are asserted before the loop, since it indexes the two lists with the
        // expected count. A wrong count ends the test here instead of reading past an end.
        ASSERT_EQ(rendering.blocks.size(), c.blocks.size()) << c.fault;
        ASSERT_EQ(rendering.layout.blocks.size(), c.blocks.size()) << c.fault;
        for (std::size_t i = 0; i < c.blocks.size(); ++i) {
            EXPECT_EQ(rendering.blocks[i].range, c.blocks[i].range) << c.fault << " (block " << i << ")";
            EXPECT_EQ(rendering.blocks[i].line, c.blocks[i].line) << c.fault << " (block " << i << ")";
            EXPECT_EQ(rendering.blocks[i].kind, c.blocks[i].kind) << c.fault << " (block " << i << ")";
            // The layout holds its own copy of range and kind. Offsets are mapped through it, so
            // it has to agree with the blocks that carry the HTML.
            EXPECT_EQ(rendering.layout.blocks[i].range, c.blocks[i].range) << c.fault;
            EXPECT_EQ(rendering.layout.blocks[i].kind, c.blocks[i].kind) << c.fault;
        }
    }
    const LiveRendering empty = render("");
    EXPECT_EQ(empty.layout, LiveLayout());
    EXPECT_TRUE(empty.outline.empty());
}

TEST(LiveRender, WhiteSpaceFrontMatterMakesNoBlock) {
    // One front matter holds blanks and the other nothing at all. Only the absence of the front
    // matter markup is checked, not how the dashes are rendered instead.
    for (const char* markdown : {"---\n   \n---\n\nPara", "---\n---\n\nPara"}) {
        const LiveRendering rendering = render(markdown);
        for (const LiveBlock& block : rendering.blocks)
            EXPECT_EQ(block.html.find("front-matter"), std::string::npos) << markdown;
    }
}

TEST(LiveRender, RawHTMLThatOpensAContainerTakesTheBlocksUntilItCloses) {
    // The text is 29 units long: 5 for the opening tag, 14 for the paragraph, 6 for the closing
    // tag and two line breaks on either side of the paragraph. That is the end given in data-src
    // below.
    const std::string markdown = "<div>\n\nSome *em* text\n\n</div>";
    const LiveRendering rendering = render(markdown);
    // The opening tag, the paragraph and the closing tag are three blocks of Markdown. They must
    // become one, because HTML cut between the tags would not be balanced.
    ASSERT_EQ(rendering.blocks.size(), 1u);
    const LiveBlock& block = rendering.blocks[0];
    EXPECT_EQ(block.kind, Kind::atom);
    EXPECT_EQ(block.range, (Range{0, static_cast<std::int64_t>(markdown.size())}));
    EXPECT_TRUE(
        block.html.starts_with("<div class=\"qlt-html\" contenteditable=\"false\" data-src=\"0,29\">"))
        << block.html;
    EXPECT_TRUE(block.html.ends_with("</div>\n"));
    // The single hit is the wrapper's own attribute. The paragraph inside must not bring another,
    // as the group stands for its source as a whole.
    EXPECT_EQ(count(block.html, "data-src"), 1u) << block.html;
    EXPECT_EQ(count(block.html, "contenteditable"), 1u) << block.html;
    EXPECT_EQ(count(block.html, "data-map"), 0u) << block.html;
    EXPECT_NE(block.html.find("<em>em</em>"), std::string::npos);
    // With no containers and no inlines recorded, no offset can be mapped into the group, which
    // matches its not being editable.
    EXPECT_TRUE(rendering.layout.containers.empty());
    EXPECT_TRUE(rendering.layout.inlines.empty());

    // The counts show where a group ends. An unclosed div leaves one block for the rest of the
    // text, while "after" behind a closing tag is a second block again.
    struct Case {
        const char* markdown;
        std::size_t blocks;
        const char* fault;
    } cases[] = {
        {"<div>\n\npara\n\n# Head\n\n- item", 1, "an unclosed div swallows the rest of the document"},
        {"<div/>\n\npara", 2, "a self-closing div opens nothing"},
        {"<span>\n\npara", 2, "untracked tags change nothing"},
        {"<div>\n\npara\n\n</DIV>\n\nafter", 2, "an upper-case closing tag closes"},
        {"</div>\n\npara", 2, "a closing tag without an open one changes nothing"},
        {"<details>\n<summary>s</summary>\n\ninner\n\n</details>\n\nafter", 2, "details is tracked"},
        {"<script>alert(1)</script>\n\npara", 1, "raw HTML that sanitizes to nothing makes no block"},
        {"<!-- note -->\n\npara", 1, "a comment makes no block"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(render(c.markdown).blocks.size(), c.blocks) << c.fault;
    // A paragraph tag opens no group, so the Markdown paragraph after it stays a block of its own.
    // The raw block still gets the wrapper, with the 10 units of its source as the range.
    const LiveRendering single = render("<p>raw</p>\n\npara");
    ASSERT_EQ(single.blocks.size(), 2u);
    EXPECT_EQ(single.blocks[0].html,
              "<div class=\"qlt-html\" contenteditable=\"false\" data-src=\"0,10\"><p>raw</p>\n"
              "</div>\n");
    EXPECT_EQ(single.blocks[0].kind, Kind::atom);
}

TEST(LiveRender, OpenContainersFollowTheTrackedTags) {
    using Stack = std::vector<std::string>;
    // The stacks list open tags from the outermost to the innermost, in lower case whatever the
    // source uses. A closing tag drops its match and everything opened inside it: "</table>" on
    // div, table, ul leaves div. Tags such as span and li are not put on the stack.
    struct Case {
        const char* html;
        Stack before;
        Stack after;
    } cases[] = {
        {"<div><section>", {}, {"div", "section"}},
        {"<div class=\"a\"><span>x</span>", {}, {"div"}},
        {"<div/>", {}, {}},
        {"</div>", {}, {}},
        {"</DIV>", {"div"}, {}},
        {"</div>", {"div", "table", "ul"}, {}},
        {"</table>", {"div", "table", "ul"}, {"div"}},
        {"<UL><li>", {}, {"ul"}},
        {"text only", {"main"}, {"main"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarkdownRenderer::openContainers(c.html, c.before), c.after) << c.html;
}

TEST(LiveRender, EqualHeadingsGetDistinctIdsAlsoFromTheCache) {
    LiveRenderCache cache;
    const std::string markdown = "# Same\n\ntext\n\n# Same";
    // The first pass fills the cache and the second is served from it. Both must give the same
    // ids.
    for (int pass = 0; pass < 2; ++pass) {
        const LiveRendering rendering = render(markdown, &cache);
        ASSERT_EQ(rendering.blocks.size(), 3u);
        EXPECT_NE(rendering.blocks[0].html.find("id=\"same\""), std::string::npos) << pass;
        // The two headings have the same source and so the same cache entry, yet their ids differ.
        // The number at the end depends on the headings before it and cannot simply be taken from
        // the entry.
        EXPECT_NE(rendering.blocks[2].html.find("id=\"same-1\""), std::string::npos)
            << rendering.blocks[2].html;
        ASSERT_EQ(rendering.outline.size(), 2u);
        EXPECT_EQ(rendering.outline[0].anchor, "same");
        EXPECT_EQ(rendering.outline[1].anchor, "same-1");
        EXPECT_EQ(rendering, render(markdown))
            << "pass " << pass << " differs from a render without the cache";
    }
    EXPECT_EQ(cache.count(), 2u) << "the two headings share one entry, the paragraph has its own";
}

TEST(LiveRender, BlocksFromTheCacheEqualAFreshRender) {
    LiveRenderCache cache;
    const std::string first =
        "# Title\n\nHello **world** and [a link](x)\n\n- a\n- *b*\n\n| a | b |\n|---|---|\n"
        "| c | d |\n\n```js\nlet x = 1\n```\n\nsum $x^2$ here\n\n> quoted *text*";
    // Rendered just to fill the cache. The result is not needed.
    render(first, &cache);
    // The same blocks, moved: new text at the top, a block dropped, lines added between.
    const std::string moved = "New para\n\n# Title\n\n\n\nHello **world** and [a link](x)\n\n- a\n- *b*\n\n"
                              "```js\nlet x = 1\n```\n\nsum $x^2$ here\n\n\n> quoted *text*\n\n# Title";
    // Taken before the second render, so that the check at the end sees how many entries that
    // render added.
    const std::size_t stored = cache.count();
    const LiveRendering cached = render(moved, &cache);
    // The cached blocks now stand at other offsets and lines, and "# Title" appears twice.
    // Equality with a fresh render shows that positions, ids and layout are worked out for the new
    // place.
    EXPECT_EQ(cached, render(moved));
    EXPECT_TRUE(cached.hasMath) << "the flag comes with a cached block";
    // Only "New para" is text the cache has not seen. The bound allows two new entries, far fewer
    // than rendering all blocks again would add.
    EXPECT_LT(cache.count(), stored + 3) << "unchanged blocks are served from the cache";
}

TEST(LiveRender, EachBlockIsWhatTheBuilderWritesForItAlone) {
    // Without raw HTML every parser block is one live block: the same HTML and source map as the
    // builder writes when it is driven block by block.
    const std::string markdown =
        "# T\n\n  indented *a*\n\n- one\n  - two **b**\n\n"
        "> q [l](u)\n>\n> r\n\n| a | b |\n|---|---|\n| `c` | ~~d~~ |\n\n```\ncode\n```\n\n"
        "x $y$ z\n\n# T\n\n***\n\nend ^id";
    // The fixture gives the expected HTML and source map for the same text. The heading "# T"
    // occurs twice, so the numbering of ids across blocks is compared as well.
    const testing::LiveRender expected = testing::LiveRender::of(markdown);
    const LiveRendering rendering = render(markdown);
    ASSERT_EQ(rendering.blocks.size(), expected.blocks.size());
    for (std::size_t i = 0; i < expected.blocks.size(); ++i)
        EXPECT_EQ(rendering.blocks[i].html, expected.blocks[i]) << "block " << i;
    // Containers and inlines are compared as whole lists, which also checks that their offsets
    // count from the start of the document and not of their block.
    EXPECT_EQ(rendering.layout.containers, expected.layout.containers);
    EXPECT_EQ(rendering.layout.inlines, expected.layout.inlines);
    EXPECT_TRUE(rendering.hasMath);
}

TEST(LiveRender, EqualParagraphsShareOneEntry) {
    LiveRenderCache cache;
    const LiveRendering rendering = render("same\n\nsame", &cache);
    ASSERT_EQ(rendering.blocks.size(), 2u);
    // The HTML is identical although the ranges differ, so a paragraph's HTML cannot contain its
    // place in the document. That is what lets one entry serve both.
    EXPECT_EQ(rendering.blocks[0].html, rendering.blocks[1].html);
    EXPECT_NE(rendering.blocks[0].range, rendering.blocks[1].range);
    EXPECT_EQ(cache.count(), 1u);
}

TEST(LiveRender, TheCacheEmptiesItselfPastItsBound) {
    LiveRenderCache cache;
    // The loop includes the bound and so stores one entry more than it. The keys are all
    // different: the letter repeats after 26 steps, but then one more x follows, as in "block A"
    // for 0 and "block Ax" for 26.
    for (std::size_t i = 0; i <= LiveRenderCache::maximumEntries; ++i)
        cache.store(std::u16string(u"block ") + static_cast<char16_t>(u'A' + i % 26) +
                        std::u16string(i / 26, u'x'),
                    {});
    // Storing may take the count one past the bound. The cache is emptied by the next new entry,
    // not by the one that crosses the bound.
    ASSERT_EQ(cache.count(), LiveRenderCache::maximumEntries + 1);
    // The new block finds the cache over its bound, so the old entries go first and the block is
    // then stored alone.
    render("one new block", &cache);
    EXPECT_EQ(cache.count(), 1u);
    cache.clear();
    EXPECT_EQ(cache.count(), 0u);

    LiveRenderCache small(2);
    // With a bound of 2, three entries still fit. The fourth finds a count of 3, empties the cache
    // and is the one left.
    for (const char16_t* key : {u"a", u"b", u"c"})
        small.store(key, {});
    EXPECT_EQ(small.count(), 3u);
    small.store(u"d", {});
    EXPECT_EQ(small.count(), 1u) << "a chosen bound empties the cache the same way";
}

TEST(LiveRender, RendersOnSeveralThreadsShareOneCache) {
    std::string markdown;
    // The headings repeat after seven parts, so threads meet on the same entries and also have to
    // number equal ids. The paragraphs are all different and keep adding entries.
    for (int i = 0; i < 60; ++i)
        markdown += "## Part " + std::to_string(i % 7) + "\n\nParagraph *" + std::to_string(i) + "*\n\n";
    const LiveRendering expected = render(markdown);
    LiveRenderCache cache;
    // Sized before the threads start. Each thread writes to its own element and the vector does
    // not grow, so the results need no lock; the cache is what they share.
    std::vector<LiveRendering> results(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            // The first pass competes with the other threads to fill the cache, and later ones
            // mostly read it. The result of the last pass is the one compared.
            for (int pass = 0; pass < 3; ++pass)
                results[t] = render(markdown, &cache);
        });
    // All threads have to end before the results are read. A thread still joinable when its object
    // is destroyed would also terminate the program.
    for (std::thread& thread : threads)
        thread.join();
    for (const LiveRendering& result : results)
        EXPECT_EQ(result, expected);
}

TEST(LiveLayoutLookup, BlocksAndContainersAtAnOffset) {
    LiveLayout layout;
    // Built by hand to get the edge cases: the first two blocks touch at 4, and offsets between 8
    // and 10 belong to no block.
    layout.blocks = {{{0, 4}, Kind::paragraph}, {{4, 8}, Kind::paragraph}, {{10, 12}, Kind::heading}};
    using CK = LiveLayout::ContainerKind;
    layout.containers = {{CK::paragraph(), {0, 4}, 0, false, 0},
                         {CK::paragraph(), {4, 8}, 1, false, 0},
                         {CK::listItem(), {5, 6}, 1, false, 1}};
    EXPECT_EQ(layout.block(4), 0u) << "the earlier of two touching blocks";
    EXPECT_EQ(layout.block(9), std::nullopt);
    EXPECT_EQ(layout.block(12), 2u) << "both ends included";
    // Offset 4 ends one paragraph and starts the next. Here the second wins, while the block
    // lookup for the same offset gives the first, so the two lookups cannot stand in for each
    // other.
    EXPECT_EQ(layout.container(4), 1u) << "the later of two touching containers";
    EXPECT_EQ(layout.container(5), 2u) << "the later of two nested containers";
    EXPECT_EQ(layout.container(9), std::nullopt);
}

} // namespace
} // namespace quillet
