#include "MarkdownText/TextDiff.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

std::string numbered(int from, int to, int changed = 0) {
    std::string text;
    for (int i = from; i <= to; ++i)
        text += (i == changed ? "changed " : "line ") + std::to_string(i) + "\n";
    return text;
}

TEST(diff_hunks, ContextAndHeaders) {
    EXPECT_TRUE(TextDiff::hunks("a\r\nb\n", "a\nb", 3).empty());
    EXPECT_EQ(TextDiff::unified("a\nb\n", "a\nb\n", "old", "new", 3), "");

    // One replaced line in the middle of twenty: three lines of context on each side.
    const auto middle = TextDiff::hunks(numbered(1, 20), numbered(1, 20, 10), 3);
    ASSERT_EQ(middle.size(), 1u);
    EXPECT_EQ(middle[0].header(), "@@ -7,7 +7,7 @@");
    EXPECT_EQ(middle[0].lines.size(), 8u);

    // Six common lines between two changes keep one hunk; seven split it.
    std::string six = numbered(1, 20);
    std::string sixChanged = numbered(1, 20, 5);
    sixChanged.replace(sixChanged.find("line 12\n"), 8, "changed 12\n");
    EXPECT_EQ(TextDiff::hunks(six, sixChanged, 3).size(), 1u);
    std::string sevenChanged = numbered(1, 20, 5);
    sevenChanged.replace(sevenChanged.find("line 13\n"), 8, "changed 13\n");
    EXPECT_EQ(TextDiff::hunks(six, sevenChanged, 3).size(), 2u);
}

TEST(diff_hunks, UnifiedTextFromNothing) {
    EXPECT_EQ(TextDiff::unified("", "a\nb\n", "上次查看", "当前", 3),
              "--- 上次查看\n+++ 当前\n@@ -0,0 +1,2 @@\n+a\n+b\n");
    EXPECT_EQ(TextDiff::unified("x\ny\n", "x\nz\n", "o", "n", 3),
              "--- o\n+++ n\n@@ -1,2 +1,2 @@\n x\n-y\n+z\n");
}

TEST(diff_hunks, Stats) {
    EXPECT_EQ(TextDiff::stats("a\nb\n", "a\r\nb"), (TextDiff::Stats{0, 0}));
    EXPECT_EQ(TextDiff::stats("a\nb\nc\n", "a\nB\nc\nd\ne\n"), (TextDiff::Stats{3, 1}));
    EXPECT_EQ(TextDiff::stats("x\ny\n", ""), (TextDiff::Stats{0, 2}));
}

TEST(diff_hunks, OnlyInsertionsStartAfterTheLastOldLine) {
    // No old line in the hunk: its old start is the last old line before it.
    const auto hunks = TextDiff::hunks("a\nb\n", "a\nb\nc\n", 0);
    ASSERT_EQ(hunks.size(), 1u);
    EXPECT_EQ(hunks[0].header(), "@@ -2,0 +3,1 @@");
    const auto removal = TextDiff::hunks("a\nb\nc\n", "a\nc\n", 0);
    ASSERT_EQ(removal.size(), 1u);
    EXPECT_EQ(removal[0].header(), "@@ -2,1 +1,0 @@");
    EXPECT_EQ(TextDiff::hunks("x\n", "", 0)[0].header(), "@@ -1,1 +0,0 @@");
}

using Ranges = std::vector<TextDiff::CharacterRange>;

TEST(diff_changedRanges, Table) {
    const struct {
        std::string oldLine, newLine;
        std::optional<TextDiff::ChangedRanges> ranges;
    } cases[] = {
        {"abc", "abd", TextDiff::ChangedRanges{Ranges{{2, 3}}, Ranges{{2, 3}}}},
        {"abc", "xyz", std::nullopt}, // six changes against a limit of three
        {"abc", "abc", TextDiff::ChangedRanges{}},
        // Characters are grapheme clusters, compared canonically: the decomposed é is one
        // character equal to the precomposed one.
        {"caf\u00e9 ok", "cafe\u0301 OK", TextDiff::ChangedRanges{Ranges{{5, 7}}, Ranges{{5, 7}}}},
        {"\U0001F468\u200D\U0001F469 a b", "\U0001F468\u200D\U0001F469 a c",
         TextDiff::ChangedRanges{Ranges{{4, 5}}, Ranges{{4, 5}}}},
        {"会议记录：周一开会", "会议记录：周二开会", TextDiff::ChangedRanges{Ranges{{6, 7}}, Ranges{{6, 7}}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextDiff::changedRanges(c.oldLine, c.newLine), c.ranges) << c.oldLine << " / " << c.newLine;
}

TEST(diff_changedRanges, LimitOf800CharactersForBothLines) {
    const std::string four = std::string(399, 'a') + "b";
    const std::string fourChanged = std::string(399, 'a') + "c";
    const auto marked = TextDiff::changedRanges(four, fourChanged); // 400 + 400
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->oldRanges, (Ranges{{399, 400}}));
    EXPECT_FALSE(TextDiff::changedRanges(four + "a", fourChanged)); // 401 + 400
    // Counted in characters, not bytes: 400 Chinese characters each are still compared.
    std::string chinese, chineseChanged;
    for (int i = 0; i < 400; ++i) {
        chinese += "字";
        chineseChanged += i == 7 ? "词" : "字";
    }
    EXPECT_TRUE(TextDiff::changedRanges(chinese, chineseChanged));
}

} // namespace
} // namespace quillet
