/*
 * Checks literal replacement through both entry points: replacingAll, which returns the new text,
 * and replaceAll, which changes the string it is given.
 */
#include "Platform/ReplaceAll.hpp"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

using namespace quillet;

TEST(ReplaceAll, ReplacesEveryOccurrenceLeftToRightAndNeverInsideWhatItPutIn) {
    struct Case {
        std::string_view text, from, to, expected;
        const char* fault;
    } cases[] = {
        {"a|b|c", "|", "\\|", "a\\|b\\|c", "every occurrence"},
        {"abc", "x", "y", "abc", "nothing to replace"},
        {"", "x", "y", "", "an empty text"},
        {"a\r\nb\r\n", "\r\n", "\n", "a\nb\n", "a two-character occurrence"},
        {"a\nb", "\n", "\r\n", "a\r\nb", "what replaces contains what is replaced: one pass, no loop"},
        {"aaa", "aa", "b", "ba", "occurrences do not overlap"},
        {"wwww.site", "www.", "", "wsite", "removal does not join what it leaves into a new match"},
        {"**加粗**", "**", "", "加粗", "removal of every occurrence"},
        {"abc", "", "x", "abc", "an empty text to replace changes nothing and ends"},
    };
    // With "aaa", "aa" and "b" the match at 0 uses up two letters and the one left is too short
    // for another, so the result is "ba".
    for (const auto& c : cases) {
        EXPECT_EQ(replacingAll(c.text, c.from, c.to), c.expected) << c.fault;
        // A copy, since the table holds views of literals and those cannot be written to.
        std::string inPlace(c.text);
        replaceAll(inPlace, c.from, c.to);
        EXPECT_EQ(inPlace, c.expected) << c.fault << " (in place)";
    }
}
