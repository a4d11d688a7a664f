/*
 * Checks the line diff in three stages: how text is cut into lines, whether the edit script is
 * valid and as short as possible, and how the script becomes numbered rows. The random test stores
 * no answers. A plain longest-common-subsequence table gives the lengths that the script must
 * reach, and a second helper applies the script to confirm that both sides keep the same lines.
 * The other tests use fixed cases for line endings, Unicode equivalence and row order.
 */
#include "MarkdownText/TextDiff.hpp"

#include <gtest/gtest.h>
#include <random>

using namespace quillet;
using Lines = std::vector<std::string>;

TEST(diff_lines, SplitLines) {
    const struct {
        std::string text;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"\n", {""}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\n\n", {"a\rb", ""}}, // a lone CR stays inside its line
        {"a\n\nb", {"a", "", "b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextDiff::splitLines(c.text), c.lines) << c.text;
}

namespace {

std::size_t lcsLength(const Lines& a, const Lines& b) {
    // The extra row and column of zeros stand for an empty remainder, so the last line of either
    // side can read i + 1 and j + 1 without a bounds check.
    std::vector<std::vector<std::size_t>> table(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
    // Filled from the ends backwards, because each cell reads the row below and the cell to its
    // right. table[0][0] then covers both whole inputs.
    for (std::size_t i = a.size(); i-- > 0;)
        for (std::size_t j = b.size(); j-- > 0;)
            table[i][j] = a[i] == b[j] ? table[i + 1][j + 1] + 1 : std::max(table[i + 1][j], table[i][j + 1]);
    return table[0][0];
}

// The lines that the script keeps must be equal pairwise, in order.
void expectValidScript(const Lines& a, const Lines& b, const TextDiff::EditScript& script) {
    std::vector<bool> removed(a.size()), inserted(b.size());
    // at() throws on an index past the input, so a bad script fails the test instead of writing
    // outside the vector.
    for (auto i : script.removed)
        removed.at(i) = true;
    for (auto j : script.inserted)
        inserted.at(j) = true;
    Lines keptA, keptB;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!removed[i]) keptA.push_back(a[i]);
    for (std::size_t j = 0; j < b.size(); ++j)
        if (!inserted[j]) keptB.push_back(b[j]);
    EXPECT_EQ(keptA, keptB);
}

} // namespace

TEST(diff_lines, EditScriptIsShortestOnRandomInputs) {
    // The fixed seed gives the same inputs on each run, so a failing round can be repeated.
    std::mt19937 random(7);
    // A small alphabet repeats lines on both sides; a large one leaves many lines unique to one
    // side, which the diff sets aside before its search.
    for (const unsigned letters : {4u, 12u}) {
        for (int round = 0; round < 400; ++round) {
            auto make = [&random, letters] {
                // Gives 0 to 13 lines, so empty sides are drawn too.
                Lines lines(random() % 14);
                for (auto& line : lines)
                    line = std::string(1, static_cast<char>('a' + random() % letters));
                return lines;
            };
            const Lines a = make(), b = make();
            const auto script = TextDiff::editScript(a, b);
            expectValidScript(a, b, script);
            const std::size_t lcs = lcsLength(a, b);
            // A shortest script keeps exactly lcs lines: with 5 and 7 lines and 3 in common, it
            // removes 2 and inserts 4.
            EXPECT_EQ(script.removed.size(), a.size() - lcs);
            EXPECT_EQ(script.inserted.size(), b.size() - lcs);
        }
    }
}

TEST(diff_lines, CanonicallyEquivalentLinesAreEqual) {
    // The first spelling has one precomposed letter, the second an "e" and a combining accent.
    // Their bytes differ, yet only index 1 may appear in the script.
    const auto script = TextDiff::editScript({"caf\u00e9", "x"}, {"cafe\u0301", "y"});
    EXPECT_EQ(script.removed, std::vector<std::size_t>{1});
    EXPECT_EQ(script.inserted, std::vector<std::size_t>{1});
}

TEST(diff_lines, LinesPutRemovalsBeforeAdditions) {
    using K = DiffLine::Kind;
    const std::vector<DiffLine> expected = {
        {K::same, "a", 1, 1}, {K::removed, "b", 2, std::nullopt}, {K::added, "B", std::nullopt, 2},
        {K::same, "c", 3, 3}, {K::added, "d", std::nullopt, 4},
    };
    // The new text has CRLF endings and no final line break, and neither counts as a change. A
    // removed row carries only its old number and an added row only its new one.
    EXPECT_EQ(TextDiff::lines("a\nb\nc\n", "a\r\nB\r\nc\r\nd"), expected);
    EXPECT_TRUE(TextDiff::lines("", "").empty());
}
