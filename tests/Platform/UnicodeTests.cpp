#include "Platform/Regex.hpp"
#include "Platform/SHA256.hpp"
#include "Platform/TrimmedText.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

using namespace quillet;

TEST(Unicode, Utf16OffsetsRoundTripAcrossSurrogatesAndCJK) {
    const std::string text = "a中😀b"; // 1 + 3 + 4 + 1 bytes; 1 + 1 + 2 + 1 units
    EXPECT_EQ(unicode::utf16Length(text), 5u);
    EXPECT_EQ(unicode::utf16Offset(text, 4), 2u);
    EXPECT_EQ(unicode::utf16Offset(text, 8), 4u);
    EXPECT_EQ(unicode::utf8Offset(text, 2), 4u);
    EXPECT_EQ(unicode::utf8Offset(text, 3), 4u) << "inside a surrogate pair clamps to the pair's start";
    EXPECT_EQ(unicode::utf8Offset(text, 99), text.size());
    EXPECT_EQ(unicode::toUTF8(unicode::toUTF16(text)), text);
}

// ASCII is counted eight bytes at a time: runs of every length up to two words, between
// multi-byte characters, surrogate pairs and ill-formed bytes, must count as one by one.
TEST(Unicode, LengthsAndOffsetsAgreeWithTheConversionAroundASCIIRuns) {
    const std::pair<std::string, bool> pieces[] = {
        {"中", true},    {"é", true},         {"😀", true},     {std::string(1, '\0'), true},
        {"\x80", false}, {"\xE4\xB8", false}, {"\xFF", false}, {"\xF0\x9F\x98", false}};
    std::mt19937 random(11);
    for (int round = 0; round < 400; ++round) {
        std::string text;
        bool wellFormed = true;
        std::vector<std::size_t> boundaries{0};
        for (int part = static_cast<int>(random() % 4); part >= 0; --part) {
            // At least one letter between pieces, so that no two pieces make one character.
            text.append(1 + random() % 17, static_cast<char>('a' + random() % 26));
            boundaries.push_back(text.size());
            const auto& [piece, valid] = pieces[random() % std::size(pieces)];
            text += piece;
            wellFormed = wellFormed && valid;
            if (valid) boundaries.push_back(text.size());
        }
        EXPECT_EQ(unicode::utf16Length(text), unicode::toUTF16(text).size()) << round;
        EXPECT_EQ(unicode::isValidUTF8(text), wellFormed) << round;
        EXPECT_EQ(unicode::isASCII(text),
                  std::all_of(text.begin(), text.end(),
                              [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            << round;
        if (!wellFormed) continue;
        for (std::size_t at : boundaries) {
            const std::size_t units = unicode::toUTF16(text.substr(0, at)).size();
            EXPECT_EQ(unicode::utf16Offset(text, at), units) << round << " at " << at;
            EXPECT_EQ(unicode::utf8Offset(text, units), at) << round << " at " << at;
        }
    }
}

// Runs of three-byte characters are checked a character at a time by their trailing bytes alone:
// a sequence that is ill-formed, or well-formed with the leads E0 and ED that allow fewer second
// bytes, must be told right after any number of them and before more of them or ASCII.
TEST(Unicode, ValidityAmongRunsOfChineseCharacters) {
    const struct {
        std::string_view bytes;
        bool wellFormed;
    } cases[] = {
        {"\xE0\xA0\x80", true},      {"\xED\x9F\xBF", true},  {"\xEF\xBF\xBF", true},
        {"\xF0\x9F\x98\x80", true},  {"\xC3\xA9", true},      {"\xE0\x80\xAF", false},
        {"\xED\xA0\x80", false},     {"\xE4\xB8", false},     {"\xE4\x41\x80", false},
        {"\xE4\xB8\xC0", false},     {"\xE4\xC0\x80", false}, {"\x80", false},
        {"\xF4\x90\x80\x80", false},
    };
    for (const auto& c : cases) {
        for (std::size_t before = 0; before < 6; ++before) {
            for (const std::string_view after : {"", "文", "文文a", "a"}) {
                std::string text;
                for (std::size_t i = 0; i < before; ++i)
                    text += "\xE4\xB8\xAD";
                text += c.bytes;
                text += after;
                EXPECT_EQ(unicode::isValidUTF8(text), c.wellFormed)
                    << before << " characters before "
                    << static_cast<int>(static_cast<unsigned char>(c.bytes[0]));
            }
        }
    }
}

// Long texts are checked a block of bytes at a time. Every sequence of up to four bytes drawn
// from the bytes where the rules change (the edges of ASCII, of the trailing bytes and of each
// kind of lead) is put across the edge of a block or of its halves, and at the very end, of a
// long text of Chinese and ASCII; each answer must be what ICU's character-by-character reading
// gives.
TEST(Unicode, ValidityOfLongTextsAgreesWithReadingCharacterByCharacter) {
    const auto reference = [](std::string_view text) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
        const auto size = static_cast<std::int32_t>(text.size());
        for (std::int32_t i = 0; i < size;) {
            UChar32 c;
            U8_NEXT(data, i, size, c);
            if (c < 0) return false;
        }
        return true;
    };
    const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                   0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                   0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    const std::string context = "中文a，b。" + std::string("\xE4\xB8\xAD") + "text 笔记 " + "数据库。";
    // Well-formed openings of Chinese and ASCII, made up to the length with ASCII: the piece
    // starts from three bytes before to two after the middle and the end of a block of 32 bytes.
    std::vector<std::string> openings;
    for (std::size_t size : {45, 46, 47, 48, 49, 50, 61, 62, 63, 64, 65, 66}) {
        std::string opening;
        while (opening.size() + context.size() <= size)
            opening += context;
        opening.append(size - opening.size(), 'x');
        openings.push_back(std::move(opening));
    }
    std::size_t checked = 0, wellFormed = 0;
    for (std::size_t length = 1; length <= 4; ++length) {
        std::size_t count = 1;
        for (std::size_t k = 0; k < length; ++k)
            count *= std::size(edges);
        for (std::size_t n = 0; n < count; ++n) {
            std::string piece;
            for (std::size_t k = 0, rest = n; k < length; ++k, rest /= std::size(edges))
                piece += static_cast<char>(edges[rest % std::size(edges)]);
            // Across the edge of the fourth block at every offset, and as the text's last bytes.
            const std::string& opening = openings[n % openings.size()];
            const std::size_t at = opening.size();
            std::string across = opening + piece + context;
            std::string last = opening + piece;
            for (const std::string* text : {&across, &last}) {
                const bool expected = reference(*text);
                ASSERT_EQ(unicode::isValidUTF8(*text), expected)
                    << length << " bytes from " << static_cast<int>(static_cast<unsigned char>(piece[0]))
                    << " at " << at << (text == &last ? " at the end" : "");
                ++checked;
                wellFormed += expected;
            }
        }
    }
    // Both answers occur thousands of times.
    EXPECT_GT(wellFormed, 1000u);
    EXPECT_GT(checked - wellFormed, 1000u);
}

TEST(Unicode, GraphemesKeepClustersWhole) {
    const std::string family = "👨‍👩‍👧";
    const std::string text = "e\u0301" + family + "中";
    EXPECT_EQ(unicode::graphemeCount(text), 3u);
    EXPECT_EQ(unicode::prefixGraphemes(text, 2), "e\u0301" + family);
    EXPECT_EQ(unicode::prefixGraphemes(text, 0), "");
}

TEST(Unicode, VisibleGraphemesLeaveOutEveryKindOfWhiteSpace) {
    const std::string family = "👨‍👩‍👧";
    EXPECT_EQ(unicode::visibleGraphemeCount(""), 0u);
    EXPECT_EQ(unicode::visibleGraphemeCount(" \t\r\n\u3000\u00A0\u2028\u2029"), 0u);
    EXPECT_EQ(unicode::visibleGraphemeCount("e\u0301 " + family + "\n中文"), 4u) << "clusters count once";
}

TEST(Unicode, GraphemeCountAgreesWithTheSegmentationWhereAShortCutCouldGoWrong) {
    // Texts made only of scalars that never join a neighbour, and texts one joining scalar away.
    for (const std::string text :
         {"/home/me/Projects/README.md", "/h/笔记/会议记录。md", "全角！ＡＢ", "〆〇【注】", "", "a\r\nb",
          "文\u302A字", "カ\u3099", "한글", "e\u0301", "\u1100\u1161\u11A8", "🇨🇳", "a\u200Db", "\xE4\xB8",
          // A plain prefix whose last scalar the rest joins, or does not.
          "/笔记/e\u0301x", "ab\u0301\u0301", "中文\r\n", "ab🇨🇳🇯", "x\xE4\xB8"})
        EXPECT_EQ(unicode::graphemeCount(text), unicode::graphemes(text).size()) << text;
}

TEST(Unicode, SteppingClusterByClusterAgreesWithTheSegmentation) {
    // Each pair rule the short cut decides alone, the emoji and flag sequences that depend on
    // what came before, and a conjunct that a newer Unicode joins into one cluster (so that an
    // ICU upgrade which does is noticed).
    const std::string family = "👨‍👩‍👧";
    // Runs longer than any fixed look-back: an odd number of regional indicators, a long ZWJ
    // chain, a letter carrying many modifiers, and stray continuation bytes.
    std::string flags = "a", chain = "😀", toned = "a";
    for (int k = 0; k < 33; ++k)
        flags += "\U0001F1E8";
    for (int k = 0; k < 12; ++k)
        chain += "\u200D😀";
    for (int k = 0; k < 20; ++k)
        toned += "\U0001F3FB";
    std::vector<std::string> texts{"<p>a</p>",
                                   "a\r\nb\r\r\n",
                                   "<\u0301x",
                                   "e\u0301\u0302f",
                                   "\u0600<b",
                                   "\u1100\u1161\u11A8x",
                                   "\uAC00\u11A8\u11A8",
                                   "🇨🇳🇯🇵🇺",
                                   family + "<",
                                   "a\u200D" + family,
                                   "\u0915\u093F>",
                                   "\t\u0301",
                                   "中文，字",
                                   "x\xFF\u0301y",
                                   "\xE4\xB8",
                                   "a🇨🇳🇯🇵🇺🇸🇫",
                                   "🇨\u0301🇳🇯",
                                   "😀\u0301\u200D😀x",
                                   "😀\u200D\u0301😀",
                                   "\u200D😀",
                                   "a\u0301\u200D😀",
                                   "中文\u302A,\"\u0301",
                                   "\u0915\u094D\u0937",
                                   flags,
                                   chain + "x",
                                   toned,
                                   "a\x80\x80\x80\x80\u0301"};
    // Conjuncts: marks between, chains, a virama with no consonant before it, a vowel sign that
    // ends the link, and a script the rule leaves out.
    texts.insert(texts.end(),
                 {"\u0915\u0301\u094D\u200D\u0937x", "\u0915\u094D\u0937\u094D\u0930", "\u094D\u0937",
                  "a\u094D\u0915", "\u0915\u093F\u094D\u0937", "\u0B95\u0BCD\u0BB7",
                  "\u0995\u09CD\u09B7\u200D😀", "\xF0\x9F\x98\x80\x80\u200D😀"});
    for (const std::string& text : texts) {
        std::vector<std::size_t> expected;
        std::size_t offset = 0;
        for (std::string_view cluster : unicode::graphemes(text))
            expected.push_back(offset += cluster.size());
        std::vector<std::size_t> stepped;
        for (std::size_t at = 0; at < text.size();)
            stepped.push_back(at = unicode::graphemeClusterEnd(text, at));
        EXPECT_EQ(stepped, expected) << text;
        // Inside damaged UTF-8 the boundary test answers by bytes (a stray continuation byte is
        // never a boundary); the segmentation reads each such byte as a character.
        for (std::size_t at = 0; at <= text.size() && unicode::isValidUTF8(text); ++at) {
            const bool boundary =
                at == 0 || std::find(expected.begin(), expected.end(), at) != expected.end();
            EXPECT_EQ(unicode::isGraphemeBoundary(text, at), boundary) << text << " at " << at;
        }
        for (std::size_t k = 0; k < expected.size(); ++k)
            EXPECT_EQ(unicode::graphemeClusterStart(text, expected[k]), k == 0 ? 0 : expected[k - 1])
                << text << " cluster " << k;
    }
}

TEST(Unicode, LowercasingMapsASCIIAndEverythingElse) {
    const std::pair<std::string, std::string> cases[] = {{"README.MD", "readme.md"},
                                                         {"Ab-_@[`Z", "ab-_@[`z"},
                                                         {"ÄÖ Straße", "äö straße"},
                                                         {"中文TAG", "中文tag"},
                                                         {"", ""}};
    for (const auto& [text, lowered] : cases)
        EXPECT_EQ(unicode::lowercased(text), lowered) << text;
}

TEST(Unicode, GraphemesSplitLineEndsAndControlsLikeTheSegmentation) {
    using Pieces = std::vector<std::string_view>;
    EXPECT_EQ(unicode::graphemes("a\r\nb\rc"), (Pieces{"a", "\r\n", "b", "\r", "c"}));
    EXPECT_EQ(unicode::graphemes("a\n\tb\x7F\x01"), (Pieces{"a", "\n", "\t", "b", "\x7F", "\x01"}));
    EXPECT_EQ(unicode::graphemes("中文\n表"), (Pieces{"中", "文", "\n", "表"}));
    EXPECT_EQ(unicode::graphemes("x\u0301\ny"), (Pieces{"x\u0301", "\n", "y"}));
    EXPECT_EQ(unicode::graphemes("\n\u0301"), (Pieces{"\n", "\u0301"})) << "nothing extends a line feed";
}

TEST(Unicode, PrefixGraphemesCountsClustersNotBytes) {
    const std::string family = "👨‍👩‍👧"; // one cluster of 18 bytes
    struct Case {
        std::string text;
        std::size_t count;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{
             {"abc", 3, "abc"},
             {"abc", 5, "abc"},
             {"中文字", 2, "中文"},     // 9 bytes, 3 clusters
             {"中文字", 3, "中文字"},   // exactly as many clusters as asked
             {"中文字", 4, "中文字"},   // more bytes than asked, fewer clusters
             {family + "x", 1, family}, // a cluster longer than the count
             {family + family, 2, family + family},
             {"a\xFF\xFE"
              "b",
              2, "a\xFF"}, // an invalid byte is a cluster of its own
         })
        EXPECT_EQ(unicode::prefixGraphemes(c.text, c.count), c.expected) << c.text << " / " << c.count;
}

TEST(Unicode, CaseNormalisationAndWhitespace) {
    EXPECT_EQ(unicode::nfc("e\u0301"), "\u00e9");
    // Already NFC: the text nfc() would give back unchanged; a CJK compatibility ideograph is not.
    EXPECT_TRUE(unicode::isNFC("caf\u00e9 会议"));
    EXPECT_FALSE(unicode::isNFC("cafe\u0301"));
    EXPECT_FALSE(unicode::isNFC("\uF900"));
    EXPECT_FALSE(unicode::isNFC("a\xff"));
    EXPECT_EQ(unicode::caseFolded("Straße"), "strasse");
    EXPECT_EQ(unicode::uppercased("ß"), "SS");
    EXPECT_EQ(unicode::trimmed("\u3000 \t标题\n\u00a0"), "标题");
    EXPECT_EQ(unicode::trimmed(" \n "), "");
    EXPECT_EQ(unicode::halfwidth("＃Ｗｏｒｋ　１"), "#Work 1");
}

// White space is the character database's White_Space property for every code point: the
// short cuts for ASCII and for everything above the ideographic space must never disagree.
TEST(Unicode, WhiteSpaceIsTheCharacterDatabasesForEveryCodePoint) {
    std::size_t whiteSpace = 0;
    for (char32_t scalar = 0; scalar <= 0x10FFFF; ++scalar) {
        const bool expected = u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE);
        ASSERT_EQ(unicode::isWhitespace(scalar), expected) << std::hex << static_cast<std::uint32_t>(scalar);
        whiteSpace += expected ? 1 : 0;
    }
    EXPECT_EQ(whiteSpace, 25u);
}

// Tabs and space separators go from both ends, line breaks and everything else stay; an ASCII
// end is settled without decoding, so each mix of ASCII and other ends is here.
TEST(Unicode, TrimmedSpacesAndTabsAtEitherEnd) {
    const std::pair<std::string, std::string> cases[] = {
        {" \ta b\t ", "a b"},
        {"\u3000 x \u00a0", "x"},
        {" \u3000", ""},
        {"x\n ", "x\n"},
        {" 标题 ", "标题"},
        {"\t", ""},
        {"", ""},
        {" a\u3000", "a"},
        {"\u3000a ", "a"},
        {"\u2003\u3000", ""},
        {" \xff ", "\xff"},
        {"\u00a0\u00e9\u00a0", "\u00e9"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(unicode::trimmedSpacesAndTabs(text), expected) << text;
}

TEST(Unicode, StandardCompareIgnoresCaseAndComparesNumbers) {
    std::vector<std::string> names = {"b", "a10", "A", "a9", "Plan 10", "Plan 9"};
    std::stable_sort(names.begin(), names.end(), unicode::localizedStandardLess);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "a9", "a10", "b", "Plan 9", "Plan 10"}));
    EXPECT_EQ(unicode::localizedStandardCompare("abc", "ABC"), 0);
}

TEST(Regex, RangesAreByteOffsetsInUtf8Text) {
    Regex regex("#([\\p{L}\\d_]+)");
    const std::string text = "看 #标签 and #tag2";
    auto matches = regex.allMatches(text);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].group(text, 1), "标签");
    EXPECT_EQ(matches[1].group(text, 1), "tag2");
    EXPECT_EQ(Regex("(a)|(b)").firstMatch("b")->groups[1], std::nullopt);
    EXPECT_EQ(Regex("(\\w+)@").replaceAll("x@ y@", "[$1]"), "[x] [y]");
    EXPECT_TRUE(Regex("ABC", Regex::caseInsensitive).fullMatch("abc"));
    EXPECT_THROW(Regex("("), std::invalid_argument);
}

TEST(SHA256, LowerCaseHex) {
    EXPECT_EQ(SHA256::hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(SHA256::hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Unicode, ConversionsReplaceIllFormedSequencesAsICUStringsDo) {
    // The conversions go piece by piece; what they replace must stay what the ICU string class
    // replaces, since offsets everywhere are counted on converted text.
    const std::vector<std::string> pieces{"a",    "\xC3\xA9",     "\xE4\xB8\xAD", "\xF0\x9F\x98\x80",
                                          "\xC3", "\xE4\xB8",     "\xF0\x9F",     "\x80",
                                          "\xFF", "\xED\xA0\x80", "\xC0\xAF",     std::string(1, '\0')};
    std::mt19937 random(3);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes;
        // Most short; some long enough to be converted in several pieces.
        for (std::size_t n = round % 20 == 0 ? 3000 + random() % 3000 : random() % 12; n > 0; --n)
            bytes += pieces[random() % pieces.size()];
        const icu::UnicodeString expected =
            icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())));
        const std::u16string units = unicode::toUTF16(bytes);
        ASSERT_EQ(units, std::u16string(reinterpret_cast<const char16_t*>(expected.getBuffer()),
                                        static_cast<std::size_t>(expected.length())))
            << bytes;

        // Lone surrogates on the way back.
        std::u16string wide = units;
        if (!wide.empty())
            wide.insert(random() % wide.size(), 1, static_cast<char16_t>(0xD800 + random() % 0x800));
        std::string back;
        icu::UnicodeString(wide.data(), static_cast<int32_t>(wide.size())).toUTF8String(back);
        ASSERT_EQ(unicode::toUTF8(wide), back);
    }
}
