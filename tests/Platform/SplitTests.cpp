/*
 * Checks cutting a text at a separator in two ways that must agree: split returns the pieces
 * together, SplitPieces gives them one at a time in a range-for. Each row of the table goes
 * through both, with empty pieces kept and dropped. The pieces are views, so the text that was cut
 * must outlive them.
 */
#include "Platform/Split.hpp"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

using namespace quillet;

namespace {

using Pieces = std::vector<std::string_view>;

Pieces walked(std::string_view text, char separator, EmptyPieces empty) {
    Pieces pieces;
    for (const std::string_view piece : SplitPieces(text, separator, empty))
        pieces.push_back(piece);
    return pieces;
}

} // namespace

TEST(Split, CutsAtEverySeparatorAndKeepsOrDropsTheEmptyPieces) {
    struct Case {
        std::string_view text;
        // n separators give n + 1 pieces: "a\n\n\nb" has three, so four pieces, and the two empty
        // ones are absent from dropped.
        Pieces kept;
        Pieces dropped;
        const char* fault;
    } cases[] = {
        {"", {""}, {}, "an empty text is one empty piece, or none"},
        {"a", {"a"}, {"a"}, "no separator: the whole text"},
        {"a\nb", {"a", "b"}, {"a", "b"}, "one cut"},
        {"a\n", {"a", ""}, {"a"}, "a trailing separator ends with an empty piece"},
        {"\na", {"", "a"}, {"a"}, "a leading separator starts with one"},
        {"a\n\n\nb", {"a", "", "", "b"}, {"a", "b"}, "each run of separators leaves its empty pieces"},
        {"\n", {"", ""}, {}, "a lone separator"},
        {" a \n\tb", {" a ", "\tb"}, {" a ", "\tb"}, "pieces are not trimmed"},
        {"标题\n正文", {"标题", "正文"}, {"标题", "正文"}, "multi-byte text is cut between characters"},
    };
    for (const auto& c : cases) {
        // No third argument here: keeping empty pieces is what split does unless told otherwise.
        EXPECT_EQ(split(c.text, '\n'), c.kept) << c.fault;
        EXPECT_EQ(split(c.text, '\n', EmptyPieces::dropped), c.dropped) << c.fault;
        EXPECT_EQ(walked(c.text, '\n', EmptyPieces::kept), c.kept) << c.fault << " (one at a time)";
        EXPECT_EQ(walked(c.text, '\n', EmptyPieces::dropped), c.dropped) << c.fault << " (one at a time)";
    }
}

TEST(Split, PiecesOneAtATimePointIntoTheTextAndAllowStoppingEarly) {
    const std::string text = "first\nsecond\nthird";
    std::vector<std::string_view> seen;
    for (const std::string_view line : SplitPieces(text, '\n')) {
        seen.push_back(line);
        if (line == "second") break;
    }
    ASSERT_EQ(seen, (Pieces{"first", "second"}));
    // "first" and its separator take 6 bytes, so the second piece starts at offset 6.
    EXPECT_EQ(seen[1].data(), text.data() + 6) << "a view into the text, not a copy";
}
