/*
 * Checks a line-based three-way merge: base, mine and theirs go in, and the merged text and a
 * count of conflicts come out. A change made on one side, or alike on both, is taken over;
 * differing changes to the same lines are kept side by side between markers and counted.
 */
#include "LibraryCore/Scanning/ThreeWayMerge.hpp"

#include <gtest/gtest.h>

using namespace quillet;

TEST(ThreeWayMerge, Table) {
    // The final line break follows mine: with base and mine "a\n" and theirs "a\nb", the result is
    // "a\nb\n". A deletion that meets a change counts as a conflict whose mine part is empty.
    const struct {
        const char* what;
        std::string base, mine, theirs;
        std::string text;
        int conflicts;
    } cases[] = {
        {"unchanged keeps the final break", "a\nb\n", "a\nb\n", "a\nb\n", "a\nb\n", 0},
        {"unchanged adds no break", "a\nb", "a\nb", "a\nb", "a\nb", 0},
        {"only theirs changed", "a\nb\nc\n", "a\nb\nc\n", "a\nY\nc\n", "a\nY\nc\n", 0},
        {"only mine changed", "a\nb\nc\n", "a\nX\nc\n", "a\nb\nc\n", "a\nX\nc\n", 0},
        {"same change on both sides", "a\nb\nc\n", "a\nX\nc\n", "a\nX\nc\n", "a\nX\nc\n", 0},
        {"break from mine survives theirs' addition", "a\n", "a\n", "a\nb", "a\nb\n", 0},
        {"non-overlapping edits", "a\nb\nc\n", "a\nX\nc\n", "a\nb\nc\nd\n", "a\nX\nc\nd\n", 0},
        {"edits at both ends", "1\n2\n3\n4\n5\n", "0\n1\n2\n3\n4\n5\n", "1\n2\n3\n4\n", "0\n1\n2\n3\n4\n", 0},
        {"both changed one line", "a\nb\nc\n", "a\nX\nc\n", "a\nY\nc\n",
         "a\n<<<<<<< 我的\nX\n=======\nY\n>>>>>>> 磁盘\nc\n", 1},
        {"delete against change", "a\nb\nc\n", "a\nc\n", "a\nY\nc\n",
         "a\n<<<<<<< 我的\n=======\nY\n>>>>>>> 磁盘\nc\n", 1},
        {"empty base, two texts", "", "x\ny\n", "z\n", "<<<<<<< 我的\nx\ny\n=======\nz\n>>>>>>> 磁盘\n", 1},
        {"all empty", "", "", "", "", 0},
        {"CR LF reads as LF", "a\r\nb\r\nc\r\n", "a\r\nX\r\nc\r\n", "a\r\nb\r\nc\r\nd\r\n", "a\nX\nc\nd\n",
         0},
        {"two separate conflicts", "a\nb\nc\nd\ne\n", "a\n1\nc\n3\ne\n", "a\n2\nc\n4\ne\n",
         "a\n<<<<<<< 我的\n1\n=======\n2\n>>>>>>> 磁盘\nc\n<<<<<<< 我的\n3\n=======\n4\n>>>>>>> 磁盘\ne\n",
         2},
    };
    for (const auto& c : cases) {
        // The last two arguments label the opening marker (mine) and the closing marker (theirs).
        const auto result = ThreeWayMerge::merge(c.base, c.mine, c.theirs, "我的", "磁盘");
        EXPECT_EQ(result.text, c.text) << c.what;
        EXPECT_EQ(result.conflicts, c.conflicts) << c.what;
    }
}

// The blank after each outer marker stays even with no label to follow it. None of the three
// inputs ends in a line break, so the closing marker line has none either.
TEST(ThreeWayMerge, EmptyLabelsLeaveTheMarkerAndItsBlank) {
    const auto result = ThreeWayMerge::merge("a", "b", "c", "", "");
    EXPECT_EQ(result.text, "<<<<<<< \nb\n=======\nc\n>>>>>>> ");
    EXPECT_EQ(result.conflicts, 1);
}
