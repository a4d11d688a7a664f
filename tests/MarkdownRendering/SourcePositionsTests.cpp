/*
 * Checks the conversions between places in a Markdown body, places in the whole document and the
 * text a reader sees. A `SourcePositions` is built from the UTF-8 body, the offset at which the
 * body starts in the document, and the formulas that were replaced in it. From there `bodyOffset`
 * turns a line and byte column into a UTF-16 offset in the body, `original` carries a body offset
 * on to the document, and `align` finds the source range behind each unit of visible text. The
 * cases are mostly tables of numbers that can be recounted by hand.
 */
#include "MarkdownRendering/SourcePositions.hpp"
#include "Platform/Unicode.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace quillet {
namespace {

using Bound = SourcePositions::Bound;
using LineFeeds = SourcePositions::LineFeeds;
using Pairs = std::vector<SourcePositions::UnitRange>;

// Unpacks the runs into one range per UTF-16 unit, so that expectations can be written unit by
// unit. A failed alignment stays `nullopt`, distinct from the empty list that an empty visible
// text gives.
std::optional<Pairs> expanded(const std::optional<UnitRuns>& units) {
    if (!units) return std::nullopt;
    return units->expanded();
}

TEST(SourcePositions, LineTable) {
    // Even an empty body has one line, which starts at 0 and counts as ASCII.
    SourcePositions empty("", 0, {});
    EXPECT_EQ(empty.lineStarts(), (std::vector<std::int64_t>{0}));
    EXPECT_EQ(empty.asciiLines(), (std::vector<bool>{true}));

    // Starts are in UTF-16 units: U+00E9 takes two bytes but one unit, so the third line starts at
    // 5, not 6. The final line feed opens an empty last line at 6.
    SourcePositions mixed("ab\n\xC3\xA9\n\n", 0, {});
    EXPECT_EQ(mixed.lineStarts(), (std::vector<std::int64_t>{0, 3, 5, 6}));
    EXPECT_EQ(mixed.asciiLines(), (std::vector<bool>{true, false, true, true}));
}

// The literals are split because a hex escape takes in every hex digit after it: "\xA9" followed
// directly by "1" would be read as one escape.
TEST(SourcePositions, BodyOffsetOfSourceLocations) {
    // Lines: "abc" at 0, U+00E9 "1" at 4, emoji "a" at 7, "x" at 11 (last, without line feed).
    SourcePositions positions("abc\n\xC3\xA9"
                              "1\n\xF0\x9F\x98\x80"
                              "a\nx",
                              0, {});
    // Lines and columns count from 1, and columns count UTF-8 bytes; `expected` is a UTF-16 offset
    // in the body.
    struct Case {
        int line;
        int column;
        std::int64_t expected;
        const char* fault;
    };
    const std::vector<Case> cases{
        {0, 1, 0, "a line before the first clamps to 0"},
        {-3, 5, 0, "negative lines clamp to 0"},
        {9, 1, 12, "a line after the last gives the body length"},
        {1, 1, 0, "column 1 is the start of the line"},
        {1, 0, 0, "column 0 counts as column 1"},
        {1, 3, 2, "ASCII columns add directly"},
        {1, 40, 3, "a column past the end gives the line's line feed"},
        {4, 40, 12, "on the last line, the body length"},
        {2, 3, 5, "two UTF-8 bytes are one UTF-16 unit"},
        {2, 2, 5, "a column inside a character gives the offset after it"},
        {2, 4, 6, "after the last character of the line"},
        {2, 9, 6, "past the end of a non-ASCII line"},
        {3, 5, 9, "four UTF-8 bytes are two UTF-16 units"},
        {3, 6, 10, "then the ASCII letter"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(positions.bodyOffset({c.line, c.column}), c.expected)
            << "line " << c.line << " column " << c.column << ": " << c.fault;
}

TEST(SourcePositions, DocumentOffsetsAcrossFormulas) {
    SourcePositions positions(std::string(30, 'x'), 4, {MathReplacement{{10, 13}, {10, 17}}});
    struct Case {
        std::int64_t offset;
        Bound bound;
        std::int64_t expected;
    };
    // The body starts at 4, and its units 10 to 13 stand for a formula at 10 to 17. An offset
    // inside widens to the whole formula: 11 gives 14 as a start and 21 as an end. Later offsets
    // also gain the 4 units of difference, so 20 gives 20 + 4 + 4 = 28. Offset 60 lies past the
    // body and is shifted the same way, not clamped.
    const std::vector<Case> cases{
        {5, Bound::start, 9},   {5, Bound::end, 9},     {10, Bound::start, 14}, {10, Bound::end, 14},
        {11, Bound::start, 14}, {11, Bound::end, 21},   {12, Bound::end, 21},   {13, Bound::start, 21},
        {13, Bound::end, 21},   {20, Bound::start, 28}, {60, Bound::end, 68},
    };
    for (const auto& c : cases)
        EXPECT_EQ(positions.original(c.offset, c.bound), c.expected) << "offset " << c.offset;

    SourcePositions plain("body", 7, {});
    EXPECT_EQ(plain.original(0, Bound::start), 7) << "the body starts after the front matter";

    // Two formulas: the shift of the later one counts both.
    SourcePositions two(std::string(40, 'x'), 0,
                        {MathReplacement{{2, 5}, {2, 8}}, MathReplacement{{10, 14}, {13, 20}}});
    // Each formula is 3 units longer in the document than in the body, so 7 becomes 10, between
    // the two, and 15 becomes 21, after both.
    EXPECT_EQ(two.original(7, Bound::start), 10);
    EXPECT_EQ(two.original(10, Bound::start), 13);
    EXPECT_EQ(two.original(12, Bound::end), 20);
    EXPECT_EQ(two.original(15, Bound::start), 21);
}

// `expected` holds one body range for each UTF-16 unit of `visible`, or `nullopt` where the text
// cannot be aligned.
struct AlignCase {
    const char16_t* body;
    const char16_t* visible;
    std::optional<Pairs> expected;
    const char* fault;
    LineFeeds lineFeeds = LineFeeds::asWritten;
};

TEST(SourcePositions, AlignmentOfVisibleText) {
    // The second and third cases share one source, "a&amp;b"; only the visible text after the "&"
    // tells whether the reference was decoded. Where one reference shows as a surrogate pair, the
    // first unit takes the whole source, 0 to 9, and the second an empty range at its end.
    const std::vector<AlignCase> cases{
        {u"**bold**", u"bold", Pairs{{2, 3}, {3, 4}, {4, 5}, {5, 6}}, "markup is skipped"},
        {u"a&amp;b", u"a&b", Pairs{{0, 1}, {1, 6}, {6, 7}}, "a decoded reference maps to its whole source"},
        {u"a&amp;b", u"a&amp;b", Pairs{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}},
         "an undecoded reference matches unit by unit"},
        {u"\\*", u"*", Pairs{{0, 2}}, "an escape maps to backslash and character"},
        {u"\\a", u"\\a", Pairs{{0, 1}, {1, 2}}, "a backslash before a letter is shown"},
        {u"x\ny", u"x y", Pairs{{0, 1}, {1, 2}, {2, 3}}, "a line feed shows as a space in code",
         LineFeeds::asSpaces},
        {u"x\ny", u"x y", std::nullopt, "but not in ordinary text"},
        {u"&#x1F600;", u"\U0001F600", Pairs{{0, 9}, {9, 9}}, "the second unit of a pair maps to the end"},
        {u"&#128512;", u"\U0001F600", Pairs{{0, 9}, {9, 9}}, "decimal references"},
        {u"&#xD800;", u"\xFFFD", std::nullopt, "a surrogate is no reference"},
        {u"&#x110000;", u"\xFFFD", std::nullopt, "beyond Unicode is no reference"},
        {u"&frac12;", u"\u00BD", Pairs{{0, 8}}, "an unknown name stands for one unit"},
        {u"&copy;", u"x", std::nullopt, "a known name must show its own character"},
        {u"&copy;x", u"x", Pairs{{6, 7}}, "a reference that does not match is skipped as markup"},
        {u"&trade;&zwnj;", u"\u2122\u200C", Pairs{{0, 7}, {7, 13}}, "table entries"},
        {u"&;x", u"&;x", Pairs{{0, 1}, {1, 2}, {2, 3}}, "an empty name is no reference"},
        {u"", u"", Pairs{}, "an empty visible text gives an empty list"},
        {u"abc", u"abd", std::nullopt, "text that is not there"},
    };
    for (const auto& c : cases) {
        std::u16string body(c.body);
        // The constructor takes UTF-8, but the limit passed to `align` is a count of UTF-16 units,
        // hence the size of the UTF-16 string.
        SourcePositions positions(unicode::toUTF8(body), 0, {});
        EXPECT_EQ(
            expanded(positions.align(c.visible, 0, static_cast<std::int64_t>(body.size()), c.lineFeeds)),
            c.expected)
            << c.fault;
    }
}

TEST(SourcePositions, AlignmentLimitsAndNameLength) {
    SourcePositions positions("ab*cd", 0, {});
    // "d" is the unit at 4, so a limit of 4 leaves it out and the whole alignment fails, not just
    // its last unit.
    EXPECT_EQ(expanded(positions.align(u"cd", 0, 4, LineFeeds::asWritten)), std::nullopt)
        << "the limit is exclusive";
    EXPECT_EQ(expanded(positions.align(u"cd", 0, 99, LineFeeds::asWritten)), (Pairs{{3, 4}, {4, 5}}))
        << "a limit past the body is the body's end";
    EXPECT_EQ(expanded(positions.align(u"b", 2, 5, LineFeeds::asWritten)), std::nullopt)
        << "alignment starts at from";

    // A name of 33 letters is still read as a reference, and being unknown it may stand for the
    // one unit "x", with all 35 units as its source. With 34 letters it is ordinary text, in which
    // there is no "x".
    std::string name33(33, 'a');
    std::string name34(34, 'a');
    SourcePositions long33("&" + name33 + ";", 0, {});
    SourcePositions long34("&" + name34 + ";", 0, {});
    EXPECT_EQ(expanded(long33.align(u"x", 0, 35, LineFeeds::asWritten)), (Pairs{{0, 35}}));
    EXPECT_EQ(expanded(long34.align(u"x", 0, 36, LineFeeds::asWritten)), std::nullopt);

    SourcePositions cut("&amp;", 0, {});
    EXPECT_EQ(expanded(cut.align(u"&", 0, 4, LineFeeds::asWritten)), (Pairs{{0, 1}}))
        << "a reference whose \";\" lies past the limit is ordinary text";
}

} // namespace
} // namespace quillet
