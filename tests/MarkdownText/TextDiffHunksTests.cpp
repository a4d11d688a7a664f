#include "MarkdownRendering/Text/TextDiff.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

std::string numbered(int from, int to, int changed = 0) {
    std::string text;
    for (int i = from; i <= to; ++i)
        text += (i == changed ? "changed " : "line ") + std::to_string(i) + "\n";
    return text;
}

TEST(TextDiffHunks, ContextAndHeaders) {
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

TEST(TextDiffHunks, UnifiedTextFromNothing) {
    EXPECT_EQ(TextDiff::unified("", "a\nb\n", "上次查看", "当前", 3),
              "--- 上次查看\n+++ 当前\n@@ -0,0 +1,2 @@\n+a\n+b\n");
    EXPECT_EQ(TextDiff::unified("x\ny\n", "x\nz\n", "o", "n", 3),
              "--- o\n+++ n\n@@ -1,2 +1,2 @@\n x\n-y\n+z\n");
}

} // namespace
} // namespace quillet
