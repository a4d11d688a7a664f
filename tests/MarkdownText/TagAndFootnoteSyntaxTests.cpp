/*
 * Checks the scanners that find tags and footnotes in a text, and the rewriting of footnote
 * definition lines. Both scanners return matches whose ranges are half-open byte positions, which
 * is why the tables mix ASCII with multi-byte characters. For tags, the plausibility rules are
 * tested on bare names first, then through the scan that applies them. For footnotes, a definition
 * opener can be replaced by a marker, and the scan must still recognise a protected opener as a
 * definition.
 */
#include "MarkdownText/FootnoteSyntax.hpp"
#include "MarkdownText/TagSyntax.hpp"

#include <gtest/gtest.h>

using namespace quillet;

TEST(TagSyntax, Plausibility) {
    struct Case {
        // The name comes without its "#", as the scan also reports it.
        const char* name;
        bool plausible;
        const char* rule;
    } cases[] = {
        {"", false, "empty"},
        {"2024", false, "all numbers (a year)"},
        {"１", false, "a fullwidth digit is a number"},
        {"abcdefghijklmnop", true, "16 ASCII letters are exactly the maximum width"},
        {"abcdefghijklmnopq", false, "17 ASCII letters are too wide"},
        {"一二三四五六七八", false, "Chinese numerals are numbers"},
        {"中文标签中文标签", true, "8 Chinese characters are exactly the maximum width"},
        {"中文标签中文标签中", false, "9 Chinese characters are too wide"},
        {"a", false, "one ASCII character"},
        {"中", true, "one non-ASCII character"},
        {"fff", false, "three-digit colour code"},
        {"decade", false, "six hexadecimal letters"},
        {"a1b2c3", false, "colour code with numbers"},
        {"a1b2", false, "four hex digits with a number"},
        {"cafe", true, "four hexadecimal letters without a number"},
        {"deadbeef", true, "eight hexadecimal letters without a number"},
        {"ｃａｆ", false, "fullwidth hexadecimal letters count as hex digits"},
        {"getElementById", false, "two lower-to-upper steps: an identifier"},
        {"myTag", true, "one lower-to-upper step is allowed"},
        {"中aBcD", true, "identifier rule applies to ASCII names only"},
        {"area/topic", true, "nested tag"},
        {"v2", true, "letters and digits mixed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TagSyntax::isPlausible(c.name), c.plausible) << c.name << ": " << c.rule;
    // An ASCII character counts one half and a Chinese one counts 1, so "ab中" is 0.5 + 0.5 + 1 =
    // 2. On this scale the limit in the table is 8: 16 ASCII letters or 8 Chinese characters reach
    // it exactly, and 17 letters give 8.5.
    EXPECT_DOUBLE_EQ(TagSyntax::width("ab中"), 2.0);
}

TEST(TagSyntax, Scan) {
    struct Case {
        std::string text;
        // The range takes in the "#", the name does not. In "a #中文 b" the "#" is byte 2 and the
        // two characters take three bytes each, so the range ends at 2 + 1 + 6 = 9. Dropped
        // trailing characters lie outside the range as well.
        std::vector<TagMatch> expected;
        const char* fault;
    } cases[] = {
        {"#work", {{{0, 5}, "work"}}, "a tag at the start of the text"},
        {"a #中文 b", {{{2, 9}, "中文"}}, "two Chinese characters"},
        {"x #area/topic- y", {{{2, 13}, "area/topic"}}, "trailing \"-\" and \"/\" are dropped"},
        {"#snake_", {{{0, 7}, "snake_"}}, "a trailing underscore stays"},
        {"#🚀launch", {{{0, 11}, "🚀launch"}}, "emoji presentation is a tag character"},
        {"# heading", {}, "a \"#\" followed by a space"},
        {"#", {}, "a lone \"#\""},
        {"#1 #2024 #fff #a1b2c3 #a #getElementById", {}, "implausible names"},
        {"word#tag http://x.com/#frag (#x)", {}, "\"#\" inside a word, a URL or after a bracket"},
        {"#a #ok", {{{3, 6}, "ok"}}, "an implausible name does not hide the next tag"},
        {"##double", {}, "the second \"#\" follows a \"#\", not white space"},
        {"e\u0301 #caf\u00e9s", {{{4, 11}, "caf\u00e9s"}}, "non-ASCII letters continue the name"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TagSyntax::matches(c.text), c.expected) << c.fault;
}

TEST(FootnoteSyntax, Scan) {
    // One character over the longest label the scan accepts.
    const std::string thirtyThree(33, 'x');
    // Each character takes three bytes, so a label of 32 is 96 bytes long. It passes only if the
    // limit counts characters and not bytes.
    auto chinese = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "中";
        return text;
    };
    // Each letter is two code points and three bytes but a single character to the reader. With 32
    // of them the label has 64 code points, so a limit counted in code points would wrongly refuse
    // it.
    auto accented = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "e\u0301";
        return text;
    };
    struct Case {
        std::string text;
        // The last field of a match is true for a definition. Its range then runs past the "]"
        // over the colon and one space: "[^1]: The note" gives 4 + 2 = 6, while the plain
        // reference "[^1]" ends at 4.
        std::vector<FootnoteMatch> expected;
        const char* fault;
    } cases[] = {
        {"Text[^1] more", {{{4, 8}, "1", false}}, "a reference ends after \"]\""},
        {"[^1]: The note", {{{0, 6}, "1", true}}, "a definition ends after \":\" and one space"},
        {"[^1]:x", {{{0, 5}, "1", true}}, "a definition without a space"},
        {"\xEE\x80\x82^note]: text", {{{0, 11}, "note", true}}, "a protected definition opener"},
        {"a [^x]: mid-line", {{{2, 8}, "x", true}}, "\"]:\" in mid-line also makes a definition"},
        {"[^a b] [^ok]", {{{7, 12}, "ok", false}}, "a label with a space is skipped"},
        {"[^" + thirtyThree + "]", {}, "a label of 33 characters"},
        {"[^" + std::string(32, 'x') + "]", {{{0, 35}, std::string(32, 'x'), false}}, "32 characters pass"},
        {"[^" + chinese(32) + "]", {{{0, 99}, chinese(32), false}}, "32 Chinese characters pass"},
        {"[^" + chinese(33) + "]", {}, "33 Chinese characters do not"},
        {"[^" + accented(32) + "]",
         {{{0, 99}, accented(32), false}},
         "a letter with its accent is one character"},
        {"[^a[^b] [^c]",
         {{{3, 7}, "b", false}, {{8, 12}, "c", false}},
         "a label holding an opener is skipped, and the \"]\" it ran to serves the next opener"},
        {"[^] [^^] [^", {}, "empty labels, \"^\" and an opener at the end"},
        {"[^1] [^2", {{{0, 4}, "1", false}}, "no closing bracket ends the scan"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FootnoteSyntax::matches(c.text), c.expected) << c.fault;

    const std::string text = "ab [^1] cd [^2]";
    // The slice starts at "cd", so a position relative to it would give {3, 7}; the expected {11,
    // 15} counts from the start of `text`.
    EXPECT_EQ(FootnoteSyntax::matches(text, TextRange{8, text.size()}),
              (std::vector<FootnoteMatch>{{{11, 15}, "2", false}}))
        << "slice ranges are positions in the whole text";
    // The "]" of the first footnote is byte 6 and the end of a slice is exclusive, so the scan
    // sees only "[^1" and must not read on into the rest of the text.
    EXPECT_TRUE(FootnoteSyntax::matches(text, TextRange{0, 6}).empty()) << "the slice cuts the label off";
}

// Only the "[" of a definition line is replaced by the marker; the "^", the label and everything
// after it stay. The test for a label is looser than in the scan: "[^a b]:" is protected here,
// although FootnoteSyntax::matches skips a label with a space.
TEST(FootnoteSyntax, ProtectionHidesDefinitionLinesOutsideFences) {
    // Held as a std::string so that + can join it to the literals in the table.
    const std::string marker(FootnoteSyntax::definitionMarker);
    struct Case {
        std::string text;
        // Equal to `text` in the rows where nothing may be protected, so those also catch a stray
        // change to the rest of the text.
        std::string expected;
        const char* fault;
    } cases[] = {
        {"[^1]: note", marker + "^1]: note", "a definition line"},
        {"   [^1]: note", "   " + marker + "^1]: note", "three spaces of indent"},
        {"    [^1]: note", "    [^1]: note", "four spaces is code"},
        {"\t[^1]: note", "\t[^1]: note", "a tab is not skipped as indent"},
        {"[^1] reference", "[^1] reference", "a reference is not a definition"},
        {"[^a b]: spaced", marker + "^a b]: spaced", "any label qualifies here"},
        {"```\n[^1]: x\n```\n[^2]: y", "```\n[^1]: x\n```\n" + marker + "^2]: y",
         "fenced code is left alone"},
        {"~~~~\n[^1]: x\n  ~~~\n[^2]: y", "~~~~\n[^1]: x\n  ~~~\n" + marker + "^2]: y",
         "a longer fence closes on three characters"},
        {"no footnotes\n[x]: y", "no footnotes\n[x]: y", "text without \"[^\""},
        {"a\n\n[^1]: b\n", "a\n\n" + marker + "^1]: b\n", "empty lines and the final line feed are kept"},
        {"[^1]: a\ntext\n  [^2]: b\n```\nx", marker + "^1]: a\ntext\n  " + marker + "^2]: b\n```\nx",
         "the text between two definitions and after the last"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FootnoteSyntax::protectDefinitions(c.text), c.expected) << c.fault;
}
