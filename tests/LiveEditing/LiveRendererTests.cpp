// The live render kept between edits against a render of the whole text from scratch: after
// every one of thousands of random edits of real Markdown (typing, deleting, Enter, and the
// markers that change how far a block reaches: fences, list and quote markers, table pipes,
// setext underlines, reference definitions, formulas, raw HTML) both must be equal, blocks,
// layout, outline and flags alike. Plus the cases where the stretch must reach past the edit.
#include "LiveCorpus.hpp"
#include "MarkdownRendering/LiveRenderCache.hpp"
#include "MarkdownRendering/LiveRenderer.hpp"
#include "MarkdownRendering/MarkdownRenderer.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>

namespace quillet {
namespace {

// Reads in binary mode so that line endings reach the parser as they are in the file. A file that
// cannot be opened gives an empty string, not an error.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// The first difference between two renderings, for the failure message.
std::string difference(const LiveRendering& got, const LiveRendering& expected) {
    // The counts go first because the loop indexes both lists with the same number. They also make
    // the clearest message when a block was split or swallowed.
    if (got.blocks.size() != expected.blocks.size())
        return "block count " + std::to_string(got.blocks.size()) + " vs " +
               std::to_string(expected.blocks.size());
    for (std::size_t i = 0; i < got.blocks.size(); ++i) {
        const LiveBlock& a = got.blocks[i];
        const LiveBlock& b = expected.blocks[i];
        // The HTML is cut to 300 bytes to keep the message readable. Blocks that differ further on
        // show equal excerpts here.
        if (!(a == b))
            return "block " + std::to_string(i) + ": range " + std::to_string(a.range.lowerBound) + "-" +
                   std::to_string(a.range.upperBound) + " vs " + std::to_string(b.range.lowerBound) + "-" +
                   std::to_string(b.range.upperBound) + ", line " + std::to_string(a.line) + " vs " +
                   std::to_string(b.line) + "\n  got:      " + a.html.substr(0, 300) +
                   "\n  expected: " + b.html.substr(0, 300);
    }
    // Reached when all blocks agree. What is left can then be wrong only in the lists and flags
    // for the whole document.
    if (!(got.layout == expected.layout)) return "layout (containers or inlines)";
    if (!(got.outline == expected.outline)) return "outline";
    if (got.hasMath != expected.hasMath || got.hasMermaid != expected.hasMermaid) return "flags";
    // An empty string means equal, here and in brokenLayout, so callers can test or print the
    // result directly.
    return "";
}

// What the page needs of a layout to map its offsets back: blocks in order that never
// overlap (the page refuses the whole payload otherwise) and lie inside the text, and each
// container inside the block it names.
std::string brokenLayout(const LiveRendering& rendering, std::size_t length) {
    // Starting at 0 also rejects a first block with a negative start.
    std::int64_t previousEnd = 0;
    for (std::size_t i = 0; i < rendering.blocks.size(); ++i) {
        const LiveLayout::Range range = rendering.blocks[i].range;
        if (!(rendering.layout.blocks[i].range == range))
            return "block " + std::to_string(i) + " differs in the layout";
        // Blocks may touch but not overlap: after one ending at 4, a block from 4 to 8 passes and
        // one from 3 to 8 does not. The length must be given in UTF-16 units like the ranges, not
        // in UTF-8 bytes.
        if (range.lowerBound < previousEnd || range.upperBound < range.lowerBound ||
            range.upperBound > static_cast<std::int64_t>(length))
            return "block " + std::to_string(i) + " [" + std::to_string(range.lowerBound) + ", " +
                   std::to_string(range.upperBound) + ") after one ending at " + std::to_string(previousEnd);
        previousEnd = range.upperBound;
    }
    for (const LiveLayout::Container& container : rendering.layout.containers) {
        // Checked before the index is used below, since a negative number cast to size_t would
        // become a huge one.
        if (container.block < 0 || container.block >= static_cast<std::int64_t>(rendering.blocks.size()))
            return "a container names no block";
        const LiveLayout::Range block = rendering.blocks[static_cast<std::size_t>(container.block)].range;
        // Sharing a border with the block is fine, as a paragraph usually covers its block
        // exactly.
        if (container.range.lowerBound < block.lowerBound || container.range.upperBound > block.upperBound)
            return "container [" + std::to_string(container.range.lowerBound) + ", " +
                   std::to_string(container.range.upperBound) + ") outside its block [" +
                   std::to_string(block.lowerBound) + ", " + std::to_string(block.upperBound) + ")";
    }
    return "";
}

// Stands in for a person at the keyboard: holds the text and makes one random change at a time.
// The standard fixes the output of mt19937 for a seed, and the remainder is taken directly instead
// of through a distribution, so the seed and step in a failure message lead back to the same edit.
struct Editor {
    std::u16string text;
    std::mt19937 random;

    // Tells whether the unit at this offset is the second half of a surrogate pair. The start and
    // the end of the text are ruled out first, as there is no pair to split at either and no unit
    // to read at the end.
    bool isLow(std::int64_t at) const {
        return at > 0 && at < static_cast<std::int64_t>(text.size()) &&
               text[static_cast<std::size_t>(at)] >= 0xDC00 && text[static_cast<std::size_t>(at)] <= 0xDFFF;
    }
    // Never between the two units of a surrogate pair, as the editor never is.
    std::int64_t settle(std::int64_t at) const { return isLow(at) ? at - 1 : at; }

    // The end of the text is a valid place, hence the + 1. It also keeps the divisor from being
    // zero when the text is empty.
    std::int64_t anywhere() { return settle(static_cast<std::int64_t>(random() % (text.size() + 1))); }
    // Walks back from a random offset to the unit after a line feed. Long lines are therefore
    // chosen more often than short ones, and an empty text gives 0.
    std::int64_t lineStart() {
        std::int64_t at = anywhere();
        while (at > 0 && text[static_cast<std::size_t>(at - 1)] != u'\n')
            --at;
        return at;
    }
    // Stops in front of the line feed. On a line ending in CR LF that is between the two, so an
    // insertion there can separate them.
    std::int64_t lineEnd() {
        std::int64_t at = anywhere();
        while (at < static_cast<std::int64_t>(text.size()) && text[static_cast<std::size_t>(at)] != u'\n')
            ++at;
        return at;
    }

    // One random edit, applied; returns it.
    LiveRenderer::Edit next() {
        // Markers are typed whole or in part and land wherever the edit falls. Many open something
        // without closing it, which changes how the text far below is read.
        static const std::u16string typed[] = {
            u"x",      u"字",      u" ",         u"\n",        u"\n\n",      u"```",       u"```\n",
            u"~~~",    u"- ",      u"> ",        u"|",         u"| a | b |", u"|---|---|", u"===",
            u"---",    u"[x]: /u", u"[x]",       u"$",         u"$$",        u"$x$",       u"<div>",
            u"</div>", u"<!--",    u"-->",       u"    ",      u"\t",        u"# ",        u"1. ",
            u"2) ",    u"* ",      u"**",        u"`",         u"\\",        u"[^1]",      u"[^1]: 注",
            u"\r\n",   u"😀",       u"\u2028",    u"<details>", u"+++",       u"- [ ] ",    u"***",
            u"<pre>",  u"</pre>",  u"```math\n", u"a\n===\n",  u"<br/>",     u"  ",        u"# 标题\n",
            u"*",
        };
        LiveRenderer::Edit edit;
        std::u16string inserted;
        static const std::u16string plain[] = {u"x", u"字", u" ", u"\n", u"\n\n", u"，"};
        // Out of ten, 0 to 4 type, 5 to 7 delete, and 8 and 9 replace. With an empty text the
        // deleting kinds also go to the last branch, so the document can grow again.
        const unsigned kind = random() % 10;
        if (kind < 5) {
            // Typing, at a line's start or end or anywhere; mostly text, now and then a marker.
            const unsigned where = random() % 3;
            edit.location = where == 0 ? lineStart() : where == 1 ? lineEnd() : anywhere();
            // Two times in three the text is plain. If markers came more often, the document would
            // soon lie inside one open fence or tag and few edits would stay within a block.
            inserted = random() % 3 ? plain[random() % std::size(plain)] : typed[random() % std::size(typed)];
        } else if (kind < 8 && !text.empty()) {
            // Deleting a few units, or up to a line and a half.
            edit.location = anywhere();
            // Kinds 5 and 6 remove up to 3 units, like a few presses of a key. Kind 7 removes up
            // to 120 and can take several blocks at once.
            const std::int64_t most = kind == 7 ? 120 : 3;
            const auto length = static_cast<std::int64_t>(1 + random() % static_cast<unsigned>(most));
            // The end is held inside the text and then moved off the middle of a pair. In "a😀"
            // with location 1 and length 1, the end 2 falls between the two units and goes back to
            // 1, so nothing is removed and the step becomes an edit without effect.
            edit.removed = settle(std::min<std::int64_t>(edit.location + length,
                                                         static_cast<std::int64_t>(text.size()))) -
                           edit.location;
            if (edit.removed < 0) edit.removed = 0;
        } else {
            // Replacing a selection with a marker.
            edit.location = anywhere();
            // From 0 to 11 units. With 0 this is a plain insertion of a marker.
            const auto length = static_cast<std::int64_t>(random() % 12);
            edit.removed = std::max<std::int64_t>(
                0, settle(std::min<std::int64_t>(edit.location + length,
                                                 static_cast<std::int64_t>(text.size()))) -
                       edit.location);
            inserted = typed[random() % std::size(typed)];
        }
        // Counted in UTF-16 units like the other two numbers: "😀" counts as 2. The location refers
        // to the text before the edit, and so does the removed length.
        edit.inserted = static_cast<std::int64_t>(inserted.size());
        // Changes the text in place, so a caller that still wants the old one has to copy it
        // before calling next.
        text.replace(static_cast<std::size_t>(edit.location), static_cast<std::size_t>(edit.removed),
                     inserted);
        return edit;
    }
};

// Counts the edits and those the renderer handled without parsing the whole text. The second
// number guards against a renderer that passes every comparison by starting over each time.
struct Tally {
    int edits = 0;
    int incremental = 0;
};

// Edits the document at random; after each edit the kept render must equal a fresh one.
Tally compare(const std::string& name, const std::string& markdown, unsigned seed, int edits,
              const RenderOptions& options, std::size_t cacheBound) {
    Editor editor{unicode::toUTF16(markdown), std::mt19937(seed)};
    // The storage exists even when it is not used. A bound of 0 means no cache at all, so the
    // pointer is null then, and the maximum just gives the unused object a bound of at least 1.
    LiveRenderCache storage(std::max<std::size_t>(cacheBound, 1));
    LiveRenderCache* cache = cacheBound ? &storage : nullptr;
    LiveRenderer renderer(options);
    // The first render has to come before any update, as an edit is described against the text
    // rendered last.
    renderer.render(editor.text, markdown, cache);
    Tally run;
    for (int step = 0; step < edits; ++step) {
        // Kept for the failure message alone, because the editor overwrites its text.
        const std::u16string before = editor.text;
        const LiveRenderer::Edit edit = editor.next();
        // The result is held by reference and belongs to the renderer, so it is compared before
        // the next update is made.
        const LiveRendering& kept = renderer.update(editor.text, edit, cache);
        // Rendered from the text alone, without a cache or any state from earlier steps, so a
        // mistake kept in the renderer cannot reach it.
        const LiveRendering fresh = MarkdownRenderer::renderLive(unicode::toUTF8(editor.text), options);
        ++run.edits;
        // The flag adds 0 or 1. It tells about the latest update and so has to be read at every
        // step.
        run.incremental += renderer.wasIncremental();
        std::string differs = difference(kept, fresh);
        // Looks for what a comparison cannot find: a fault that the kept and the fresh render have
        // in common.
        if (differs.empty()) differs = brokenLayout(kept, editor.text.size());
        if (!differs.empty()) {
            // The excerpts start up to 60 units before the edit and use the same offset in both
            // texts, so that they can be read side by side.
            const auto from = static_cast<std::size_t>(std::max<std::int64_t>(0, edit.location - 60));
            ADD_FAILURE() << name << " seed " << seed << " step " << step << " (incremental "
                          << renderer.wasIncremental() << "): at " << edit.location << " removed "
                          << edit.removed << " inserted " << edit.inserted << ": " << differs << "\nbefore: «"
                          << unicode::toUTF8(before.substr(from, 160)) << "»\nafter:  «"
                          << unicode::toUTF8(editor.text.substr(from, 160)) << "»";
            // Stops at the first difference. Later edits build on a render already known to be
            // wrong and would only repeat the failure.
            return run;
        }
    }
    return run;
}

// Stretches of the text that start at a line.
std::vector<std::string> excerpts(const std::string& text, std::size_t size, std::size_t count,
                                  unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::string> out;
    // A text no longer than the wanted size gives no excerpts, which also keeps the subtraction
    // below from wrapping around.
    for (std::size_t i = 0; i < count && text.size() > size; ++i) {
        std::size_t at = random() % (text.size() - size);
        // Goes back to the last line break at or before the chosen offset and starts behind it.
        // Without one, the excerpt starts at 0.
        at = text.rfind('\n', at);
        at = at == std::string::npos ? 0 : at + 1;
        out.push_back(text.substr(at, size));
        // Not half a UTF-8 sequence at the end.
        while (!out.back().empty() && (static_cast<unsigned char>(out.back().back()) & 0xC0) == 0x80)
            out.back().pop_back();
        // The loop above has removed all continuation bytes at the end, and this takes the lead
        // byte they belonged to. For "字", three bytes long, two go there and one here. A last
        // character that was complete goes too, which costs nothing in a random excerpt.
        if (!out.back().empty() && static_cast<unsigned char>(out.back().back()) >= 0xC0)
            out.back().pop_back();
    }
    return out;
}

TEST(LiveRendererDifferential, ThousandsOfRandomEditsRenderAsAFreshRender) {
    const std::filesystem::path tests(QUILLET_TESTS_DIR);
    const std::string gfm = readFile(tests / "MarkdownRendering" / "commonmark" / "gfm-examples.txt");
    // A file that is missing would read as empty and leave the test with little to compare. The
    // size also makes sure that all ten excerpts can be cut.
    ASSERT_GT(gfm.size(), 100000u);
    std::vector<std::pair<std::string, std::string>> documents;
    documents.emplace_back("gfm-head", gfm.substr(0, 6000)); // front matter, headings, prose
    int index = 0;
    for (std::string& excerpt : excerpts(gfm, 5000, 10, 3))
        documents.emplace_back("gfm-" + std::to_string(index++), std::move(excerpt));
    for (const char* golden : {"everything.md", "chinese.md", "front-matter.md"})
        documents.emplace_back(golden, readFile(tests / "MarkdownRendering" / "golden" / golden));
    documents.emplace_back("generated", bench::liveDocument(12000, 5));

    const RenderOptions options(std::nullopt, false);
    Tally total;
    // Goes up with each document and each round, so the three rounds make different edits to the
    // same texts.
    unsigned seed = 100;
    for (int round = 0; round < 3; ++round)
        for (const auto& [name, markdown] : documents) {
            // Without the block cache: what is compared is the stretch against the whole.
            const Tally run = compare(name, markdown, seed++, 100, options, 0);
            total.edits += run.edits;
            total.incremental += run.incremental;
            if (HasFailure()) return;
        }
    // There are 15 documents: the head, ten excerpts, three golden files and a generated one.
    // Three rounds of 100 edits make 4500, so the bound holds with room to spare.
    EXPECT_GE(total.edits, 3000);
    // Even among these markers many edits stay within their blocks: the stretch, not the whole
    // text, is parsed again.
    EXPECT_GT(total.incremental * 3, total.edits) << total.incremental << " of " << total.edits;
}

// Real documents (Debian's Node.js reference, installed with Node.js) and text made of the
// shapes that once gave overlapping blocks: a setext underline right above the next paragraph,
// as a merge's clash markers leave it. Whole renders and renders kept over random edits alike.
TEST(LiveLayoutInvariant, BlocksNeverOverlapInRealDocumentsOrAfterEdits) {
    const std::filesystem::path corpus("/usr/share/doc/nodejs/api");
    std::vector<std::pair<std::string, std::string>> documents;
    for (const auto& entry : std::filesystem::directory_iterator(corpus))
        if (entry.path().extension() == ".md")
            documents.emplace_back(entry.path().filename(), readFile(entry.path()));
    ASSERT_GE(documents.size(), 40u) << "the Node.js documentation is missing from " << corpus;
    // A directory is listed in no fixed order. Sorting makes every run pick the same documents
    // below and pair them with the same seeds.
    std::sort(documents.begin(), documents.end());
    const RenderOptions options(std::nullopt, false);
    for (const auto& [name, markdown] : documents)
        EXPECT_EQ(
            brokenLayout(MarkdownRenderer::renderLive(markdown, options), unicode::toUTF16(markdown).size()),
            "")
            << name;

    // In the clash text the line of equals signs stands right under a line of prose and turns it
    // into a setext heading, with the next paragraph starting on the very next line.
    std::vector<std::pair<std::string, std::string>> generated{
        {"setext", "a\n=\nb\n"},
        {"setext-pair", "标题\n===\n正文\n副标题\n---\n末段\n"},
        {"clash", "# 合并\n\n第一行。\n\n<<<<<<< 我的\n第二行甲。\n=======\n第二行乙。\n>>>>>>> "
                  "磁盘上的\n\n第三行。\n"},
        {"setext-in-quote-and-list", "> a\n> =\n> b\n\n- c\n  ---\n  d\n\ne\n===\n| x |\n|---|\n"},
    };
    std::mt19937 random(11);
    for (int n = 0; n < 30; ++n) {
        static const char* const pieces[] = {"文字",      "a",  "\n", "\n\n",           "===", "---",
                                             "=======\n", "> ", "- ", "| a |\n|---|\n", "# "};
        std::string text;
        // The pieces are joined with nothing between them, so a marker may land at a line's start
        // or in the middle of one. The fixed seed gives the same 30 texts on each run.
        for (int k = 0; k < 40; ++k)
            text += pieces[random() % std::size(pieces)];
        generated.emplace_back("generated-" + std::to_string(n), text);
    }
    for (const auto& [name, markdown] : generated)
        EXPECT_EQ(
            brokenLayout(MarkdownRenderer::renderLive(markdown, options), unicode::toUTF16(markdown).size()),
            "")
            << name << ": «" << markdown << "»";

    unsigned seed = 500;
    // Every eighth document is enough here, since each step renders the text afresh. With at least
    // 40 documents this gives five or more runs.
    for (std::size_t i = 0; i < documents.size(); i += 8) {
        const std::string& whole = documents[i].second;
        // Cuts after the last line break within about 4000 bytes, so the excerpt ends with a whole
        // line and a whole character. If there is none, npos + 1 wraps to 0 and the excerpt is
        // empty.
        const std::string excerpt = whole.substr(0, whole.rfind('\n', 4000) + 1);
        // The tally is not used: how often the short way was taken does not matter here, and
        // failures are reported inside.
        compare(documents[i].first, excerpt, seed++, 60, options, 0);
        if (HasFailure()) return;
    }
    for (const auto& [name, markdown] : generated) {
        compare(name, markdown, seed++, 40, options, 0);
        if (HasFailure()) return;
    }
}

TEST(LiveRendererDifferential, HighlightedCodeAndFormulasToo) {
    const RenderOptions options(std::nullopt, true);
    const std::string markdown = "# 公式\n\n行内 $a^2$ 与\n\n$$\n\\sum x\n$$\n\n```cpp\nint x = 1;\n```\n\n" +
                                 bench::liveDocument(4000, 9);
    // Runs with the block cache, unlike the tests above. The fresh render has none, so a block
    // wrongly taken from the cache would show as a difference.
    const Tally run = compare("highlighted", markdown, 7, 200, options, LiveRenderCache::maximumEntries);
    // A run that meets a difference returns early, so the full count also tells that all 200 steps
    // were compared.
    EXPECT_EQ(run.edits, 200);
    EXPECT_GT(run.incremental * 3, run.edits) << run.incremental << " of " << run.edits;
}

// Edits whose effect reaches past their own blocks: the kept render must follow, whether it
// parses a longer stretch or the whole text.
TEST(LiveRenderer, EditsThatReachOtherBlocks) {
    // The offset and the removed length count UTF-16 units of the text before the edit. In the row
    // with the deleted fence, the closing one starts at 9, and removing 4 takes its three
    // backticks and the line break.
    struct Case {
        const char* before;
        std::int64_t at;
        std::int64_t removed;
        const char* inserted;
        const char* fault;
    } cases[] = {
        {"a\n\nb\n\n```\nc\n```\n\nd\n\ne", 4, 0, "\n```", "an opened fence takes everything after it"},
        {"a\n\n```\nb\n```\n\nc\n\nd", 9, 4, "", "a deleted closing fence lets the fence run on"},
        {"- a\n\n  b\n\nc\n\nd", 0, 2, "10.", "a wider list marker changes which lines the item takes"},
        {"a\n\nb\n\nc", 6, 0, "[b]: /u\n\n", "a reference definition turns text elsewhere into a link"},
        {"[b]\n\nx\n\n[b]: /u", 4, 1, "y", "a link elsewhere keeps its definition"},
        {"# A\n\nx\n\n# A\n\n# A", 0, 0, "# A\n\n", "a new heading renumbers the ids after it"},
        {"> a\n\nb\n\n> c", 3, 2, "\n>", "a quote joined to another"},
        {"a\n\n$$\nx\n\ny\n$$\n\nz", 3, 2, "", "a deleted display opener frees the formula's lines"},
        {"p\n\n| a |\n|---|\n| b |\n\nq", 1, 2, "\n", "a paragraph joined to a table's head"},
        {"a\n\nb\n===\n\nc", 6, 4, "", "a setext underline removed"},
        {"---\nt: x\n---\n\na\n\nb", 14, 0, "z", "an edit right after front matter"},
        {"a\r\n\r\nb\r\n\r\nc", 3, 0, "x", "CR LF lines"},
        {"a\r\rb\n\nc", 6, 0, "x", "a lone carriage return"},
        {"<div>\n\na\n\n</div>\n\nb", 7, 0, "x", "inside a raw HTML group"},
        {"a\n\n    code\n\nb", 0, 1, "z", "indented code after the stretch"},
    };
    for (const Case& c : cases) {
        const std::u16string before = unicode::toUTF16(c.before);
        std::u16string after = before;
        const std::u16string inserted = unicode::toUTF16(c.inserted);
        // The same replacement that the edit below describes. If the two did not match, the
        // renderer would be told of another change than the one made.
        after.replace(static_cast<std::size_t>(c.at), static_cast<std::size_t>(c.removed), inserted);
        // A new renderer for each row, so that no state is left over from the one before.
        LiveRenderer renderer;
        renderer.render(before, c.before, nullptr);
        // Whether the update was incremental is not checked, as some of these edits may need the
        // whole text. Just the result counts.
        const LiveRendering& kept =
            renderer.update(after, {c.at, c.removed, static_cast<std::int64_t>(inserted.size())}, nullptr);
        const LiveRendering fresh = MarkdownRenderer::renderLive(unicode::toUTF8(after), RenderOptions());
        EXPECT_EQ(difference(kept, fresh), "") << c.fault;
    }
}

TEST(LiveRenderer, AnEditThatDoesNotFitTheLastTextRendersItWhole) {
    LiveRenderer renderer;
    renderer.render(u"a\n\nb\n\nc", "a\n\nb\n\nc", nullptr);
    // Location 100 lies outside the old text of 7 units. The new text is passed along as well, so
    // the renderer can still give the right result by parsing all of it.
    const LiveRendering& kept = renderer.update(u"a\n\nbb\n\nc", {100, 0, 1}, nullptr);
    EXPECT_FALSE(renderer.wasIncremental());
    EXPECT_EQ(difference(kept, MarkdownRenderer::renderLive("a\n\nbb\n\nc", RenderOptions())), "");
    // The whole render has become the new base, so an edit that fits it is handled by its stretch
    // again. In "a\n\nbb\n\nc" offset 4 lies between the two b's.
    renderer.update(u"a\n\nbbb\n\nc", {4, 0, 1}, nullptr);
    EXPECT_TRUE(renderer.wasIncremental()) << "typing within a paragraph parses only its stretch";
}

} // namespace
} // namespace quillet
