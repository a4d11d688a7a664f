// The wrap toggles, the tag toggle and code fences of the editing commands, as marked text in and
// out (see MarkedText.hpp).
#include "MarkedText.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

using testing::LiveCase;
using testing::MarkedText;
using testing::u16;

// Checks the toggles that put markers, tags or code fences around a selection and take them away
// again. Each test has a small helper or lambda that hands the parsed text and selection to one
// command through LiveCase::run, and compares the marked result, so a wrong selection fails just
// as wrong text does. Most rows are about recognition: whether what surrounds or fills the
// selection is a pair to remove or plain text to wrap. The last test checks fence detection
// directly, by offset.
struct Case {
    const char* before;
    const char* after;
    const char* fault;
};

std::string wrap(const char* marker, const char* marked) {
    return LiveCase::run(marked, [marker](const MarkedText& m) -> std::optional<MarkdownEditing::Edit> {
        return MarkdownEditing::toggleWrap(u16(marker), m.text, m.selection);
    });
}

// Star runs are judged by length: one is emphasis, two strong, three both. So a single star added
// to two makes three, and taken from three leaves two, while the strong toggle takes two from
// three and leaves one. Two selected stars are too short to hold an opening and a closing marker,
// which needs four units, so they are wrapped like text.
TEST(wrap_toggles, Markers) {
    const struct {
        const char* marker;
        // Nested so that the marker stands beside an ordinary before and after row.
        Case c;
    } cases[] = {
        {"**", {"a ‸ b", "a **‸** b", "an empty pair with the caret between"}},
        {"**", {"a **‸** b", "a ‸ b", "and taken away again"}},
        {"**", {"⟦**word**⟧", "⟦word⟧", "markers inside the selection go"}},
        {"**", {"⟦word⟧", "**⟦word⟧**", "a plain word is wrapped"}},
        {"*", {"**⟦word⟧**", "***⟦word⟧***", "two stars are strong, not emphasis: a third is added"}},
        {"*", {"***⟦word⟧***", "**⟦word⟧**", "three stars hold emphasis: one goes"}},
        {"*", {"*⟦word⟧*", "⟦word⟧", "one star goes"}},
        {"**", {"***⟦word⟧***", "*⟦word⟧*", "strong goes from three stars"}},
        {"*", {"⟦*word*⟧", "⟦word⟧", "a star inside the selection"}},
        {"*", {"⟦**word**⟧", "*⟦**word**⟧*", "two stars inside are no emphasis"}},
        {"`", {"`⟦code⟧`", "⟦code⟧", "one backtick on each side"}},
        {"~~", {"~~⟦gone⟧~~", "⟦gone⟧", "strikethrough"}},
        {"==", {"=⟦x⟧=", "===⟦x⟧===", "one equals sign is too short for highlight"}},
        {"==", {"==⟦x⟧==", "⟦x⟧", "highlight"}},
        {"**", {"⟦**⟧", "**⟦**⟧**", "shorter than two markers"}},
        {"**", {"😀⟦a⟧😀", "😀**⟦a⟧**😀", "UTF-16 offsets around surrogate pairs"}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(wrap(test.marker, test.c.before), test.c.after) << test.marker << ": " << test.c.fault;
}

// The tag name is matched without regard to case, even when the two halves differ, but is written
// in lower case. The opening tag needs three units before the selection and the closing one four
// after it; the fourth and fifth rows have one unit too few, so the search must stay within the
// text and a new pair is added.
TEST(wrap_toggles, Tags) {
    const Case cases[] = {
        {"⟦x⟧", "<u>⟦x⟧</u>", "plain text gets the pair in lower case"},
        {"<U>⟦x⟧</U>", "⟦x⟧", "a pair in capitals is recognised around the selection"},
        {"⟦<u>x</U>⟧", "⟦x⟧", "and inside it"},
        {"u>⟦x⟧</u>", "u><u>⟦x⟧</u></u>", "a pair that would start before the text"},
        {"<u>⟦x⟧</u", "<u><u>⟦x⟧</u></u", "or end after it"},
        {"a ‸ b", "a <u>‸</u> b", "a caret"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LiveCase::run(c.before,
                                [](const MarkedText& m) -> std::optional<MarkdownEditing::Edit> {
                                    return MarkdownEditing::toggleTag(u"u", m.text, m.selection);
                                }),
                  c.after)
            << c.fault;
}

// Without lines, the block is made from the lines the selection touches; with them, that range of
// location and length decides and the selection is just carried along.
std::string codeBlock(const char* marked, std::optional<MarkdownEditing::Range> lines = std::nullopt) {
    return LiveCase::run(marked, [lines](const MarkedText& m) -> std::optional<MarkdownEditing::Edit> {
        return MarkdownEditing::toggleCodeBlock(m.text, m.selection, lines);
    });
}

// Wrapping strips list and quote prefixes and writes a fence above and below, indented like the
// first line; tildes are used when the content holds three backticks, which could otherwise end
// the block early. With the caret in a block or on either fence, both fence lines go instead.
// Finding the block follows the Markdown rules: a closing fence uses the same character, is not
// shorter than the opening one and has nothing after it.
TEST(wrap_toggles, CodeBlocks) {
    const Case cases[] = {
        {"⟦- x\n- y⟧", "```\n⟦x\ny⟧\n```", "bullets go, the lines stay"},
        {"  - ⟦x\n  - y⟧\nz", "  ```\n⟦  x\n  y⟧\n  ```\nz", "the lead is the first item's indent"},
        {"- a‸b", "```\na‸b\n```", "the caret keeps its place in the content"},
        {"-‸ ab", "```\n‸ab\n```", "a caret inside the prefix goes to the content start"},
        {"a\n\n‸b", "a\n\n```\n‸b\n```", "only the caret's line"},
        {"⟦x ```⟧", "~~~\n⟦x ```⟧\n~~~", "three backticks in a line take tilde fences"},
        {"‸", "```\n‸\n```", "an empty document"},
        {"⟦a\n\nb⟧", "```\n⟦a\n\nb⟧\n```", "an empty line stays empty"},
        {"> ⟦q⟧", "```\n⟦q⟧\n```", "quote markers are part of the prefix"},
        {"x\n```js\na‸\n```\ny", "x\na‸\ny", "the caret in a block removes both fences"},
        {"```‸\na\n```", "‸a", "on the opening fence"},
        {"```\na\n```‸", "a‸", "on the closing fence, up to its end"},
        {"```\n```‸", "‸", "an empty block"},
        {"````\na\n```\nb‸\n````", "a\n```\nb‸", "four backticks are closed only by four"},
        {"```\na\n``` x\nb‸", "a\n``` x\nb‸", "a closing fence has no info string"},
        {"```\na\nb‸", "a\nb‸", "an unclosed block runs to the end"},
        {"```\na\n```\n\n‸c", "```\na\n```\n\n```\n‸c\n```", "after a closed block"},
        {"> ```\n> a‸\n> ```", "> a‸", "fences behind quote markers"},
        {"~~~\n```\n‸\n~~~", "```\n‸", "a tilde block holding a backtick line"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(codeBlock(c.before), c.after) << c.fault;
    // The live editor passes the lines to wrap instead of the selection's.
    EXPECT_EQ(codeBlock("a\nb‸\nc", MarkdownEditing::Range{0, 3}), "```\na\nb‸\n```\nc");
    // The caret at offset 5 is outside the wrapped range, which ends at 3, so it moves to the
    // start of the content.
    EXPECT_EQ(codeBlock("a\nb\nc‸", MarkdownEditing::Range{0, 3}), "```\n‸a\nb\n```\nc");
}

// The opening fence starts at 2 and the closing one at 8, each three units long. A block reaches
// from the start of the first to the end of the second, so offset 11 is still inside and 12, on
// the next line, is not.
TEST(wrap_toggles, FencedBlockAndFenceOfALine) {
    const std::u16string text = u"a\n```\nx\n```\nb";
    using FB = MarkdownEditing::FencedBlock;
    EXPECT_EQ(MarkdownEditing::fencedBlock(0, text), std::nullopt);
    EXPECT_EQ(MarkdownEditing::fencedBlock(2, text), (FB{{2, 3}, MarkdownEditing::Range{8, 3}}));
    EXPECT_EQ(MarkdownEditing::fencedBlock(11, text), (FB{{2, 3}, MarkdownEditing::Range{8, 3}}));
    EXPECT_EQ(MarkdownEditing::fencedBlock(12, text), std::nullopt);
    // A block without a closing fence is still found, with the second range absent.
    EXPECT_EQ(MarkdownEditing::fencedBlock(3, u"```\nx"), (FB{{0, 3}, std::nullopt}));
    // Quote markers, spaces and the tab before the fence are skipped; the result holds the fence
    // character, its count and the info string.
    EXPECT_EQ(MarkdownEditing::fence({0, 9}, u" >\t> ~~~a"), (MarkdownSyntax::Fence{u'~', 3, u"a"}));
}

} // namespace
} // namespace quillet
