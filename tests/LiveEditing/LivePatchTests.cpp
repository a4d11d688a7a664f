// The patch between two live renders: the replaced run, the blocks sent again and how far the
// blocks after it moved. Every case also checks that applying the patch to the old blocks
// gives the new ones.
#include "MarkdownRendering/LivePatch.hpp"
#include "MarkdownRendering/MarkdownRenderer.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

// Renders with default options and no cache, so the two lists of a case share nothing but their
// text.
std::vector<LiveBlock> blocksOf(const std::string& text) {
    return MarkdownRenderer::renderLive(text, RenderOptions()).blocks;
}

// Ten paragraphs "p0" to "p9"; `change` edits the list of paragraph texts and separators.
std::string paragraphs(const std::function<void(std::vector<std::string>&)>& change = {}) {
    std::vector<std::string> parts;
    for (int i = 0; i < 10; ++i)
        parts.push_back("p" + std::to_string(i));
    // The change runs before the parts are joined. Text put in front of a part therefore follows
    // its separator: "\n" before "p4" gives three line breaks in a row, which is one more blank
    // line and no new block.
    if (change) change(parts);
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i ? "\n\n" : "") + parts[i];
    return text;
}

// Works on its own copy of the old blocks, so the caller can still use its list. The patch must
// satisfy start + deleteCount <= blocks.size(), or the erase would run past the end.
std::vector<LiveBlock> applied(std::vector<LiveBlock> blocks, const LivePatch& patch) {
    // Erasing comes before inserting because deleteCount counts old blocks. The other way round,
    // the erase would hit the blocks just put in.
    blocks.erase(blocks.begin() + patch.start, blocks.begin() + patch.start + patch.deleteCount);
    blocks.insert(blocks.begin() + patch.start, patch.blocks.begin(), patch.blocks.end());
    // The shift starts behind the inserted run. The blocks sent again already carry their new
    // positions and would be moved twice otherwise.
    for (auto i = static_cast<std::size_t>(patch.start) + patch.blocks.size(); i < blocks.size(); ++i) {
        blocks[i].range.lowerBound += patch.offsetDelta;
        blocks[i].range.upperBound += patch.offsetDelta;
        blocks[i].line += patch.lineDelta;
    }
    return blocks;
}

TEST(LivePatch, TheReplacedRunAndTheShiftAfterIt) {
    struct Case {
        std::string before;
        std::string after;
        // Indices of blocks to send again even if they did not change. With an edit in block 2 and
        // the set {5}, the run grows to blocks 2 to 5, so four are deleted and four inserted.
        std::set<std::int64_t> refreshing;
        // The rows fill these in this order. The deltas describe only the blocks after the
        // replaced run: typing in the last block gives 0, although the text grew by one unit.
        std::int64_t start, deleteCount, inserted, offsetDelta, lineDelta;
        const char* fault;
    } cases[] = {
        {paragraphs(), paragraphs(), {}, 10, 0, 0, 0, 0, "identical lists"},
        {paragraphs(), paragraphs([](auto& p) { p[4] += "x"; }), {}, 4, 1, 1, 1, 0, "typing inside block 4"},
        {paragraphs(),
         paragraphs([](auto& p) { p[9] += "x"; }),
         {},
         9,
         1,
         1,
         0,
         0,
         "typing inside the last block"},
        {paragraphs(),
         paragraphs([](auto& p) { p[4] = "\n" + p[4]; }),
         {},
         4,
         0,
         0,
         1,
         1,
         "a blank line between blocks 3 and 4"},
        {paragraphs(),
         paragraphs([](auto& p) { p[5] = "p\n\n5"; }),
         {},
         5,
         1,
         2,
         2,
         2,
         "splitting a paragraph"},
        {"", paragraphs(), {}, 0, 0, 10, 0, 0, "an empty old list"},
        {paragraphs(), "", {}, 0, 10, 0, 0, 0, "an empty new list"},
        {paragraphs(),
         paragraphs([](auto& p) { p[2] += "x"; }),
         {5},
         2,
         4,
         4,
         1,
         0,
         "the refreshing set reaches block 5"},
        {paragraphs(), paragraphs(), {7}, 7, 1, 1, 0, 0, "an unchanged block sent again"},
        {paragraphs(),
         paragraphs([](auto& p) {
             // A patch has a single shift for everything after its run. Blocks 3 to 6 move by one
             // and blocks 7 to 9 by two, so the first four have to be sent again and the last
             // three take the shift of 2.
             p[3] = "\n" + p[3];
             p[7] = "\n" + p[7];
         }),
         {},
         3,
         4,
         4,
         2,
         2,
         "two blank lines in one diff"},
    };
    // The numbers pin down how small the patch is, while the comparison after applying it shows
    // that it is right. A patch that replaced every block would pass the second check alone.
    for (const Case& c : cases) {
        const std::vector<LiveBlock> before = blocksOf(c.before);
        const std::vector<LiveBlock> after = blocksOf(c.after);
        const LivePatch patch = LivePatch::diff(before, after, c.refreshing);
        EXPECT_EQ(patch.start, c.start) << c.fault;
        EXPECT_EQ(patch.deleteCount, c.deleteCount) << c.fault;
        EXPECT_EQ(static_cast<std::int64_t>(patch.blocks.size()), c.inserted) << c.fault;
        EXPECT_EQ(patch.offsetDelta, c.offsetDelta) << c.fault;
        EXPECT_EQ(patch.lineDelta, c.lineDelta) << c.fault;
        EXPECT_EQ(applied(before, patch), after) << c.fault;
        // A patch that replaces nothing can still be needed: the blank line between blocks 3 and 4
        // gives no deleted and no inserted block, but a shift of 1 for offsets and lines.
        EXPECT_EQ(patch.isEmpty(),
                  c.deleteCount == 0 && c.inserted == 0 && c.offsetDelta == 0 && c.lineDelta == 0)
            << c.fault;
    }
}

TEST(LivePatch, AMovedBlockWhoseKindChangedIsStillMoved) {
    // The suffix compares HTML, lengths and the shift only; the start does not count either.
    LiveBlock a{"<p>a</p>", {0, 1}, 1, LiveLayout::BlockKind::paragraph};
    LiveBlock b{"<p>b</p>", {3, 4}, 3, LiveLayout::BlockKind::paragraph};
    LiveBlock moved = b;
    moved.range = {4, 5};
    moved.line = 4;
    // The new kind alone does not bring the second block into the replaced run. Its HTML and
    // length are as before and it moved by one like the text around it, so just the first block is
    // replaced.
    moved.kind = LiveLayout::BlockKind::atom;
    LiveBlock changed = a;
    changed.html = "<p>ax</p>";
    changed.range = {0, 2};
    const LivePatch patch = LivePatch::diff({a, b}, {changed, moved});
    EXPECT_EQ(patch.start, 0);
    EXPECT_EQ(patch.deleteCount, 1);
    EXPECT_EQ(patch.offsetDelta, 1);
    EXPECT_EQ(patch.lineDelta, 1);
    // A start of 3 with nothing deleted, inserted or shifted leaves any list as it was.
    LivePatch empty;
    empty.start = 3;
    EXPECT_TRUE(empty.isEmpty()) << "start does not count";
}

} // namespace
} // namespace quillet
