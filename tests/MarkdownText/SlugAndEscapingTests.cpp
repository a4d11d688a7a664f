#include "MarkdownText/HTMLEscaping.hpp"
#include "MarkdownText/HeadingSlugger.hpp"
#include "Platform/Unicode.hpp"
#include "Support/EverySequence.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace quillet;

TEST(HeadingSlugger, BaseSlugs) {
    struct Case {
        const char* heading;
        const char* slug;
        const char* fault;
    } cases[] = {
        {"Hello World", "hello-world", "lower case and one hyphen per space"},
        {"  \tHello\u3000", "hello", "spaces, tabs and ideographic spaces are trimmed at both ends"},
        {"Two  Spaces", "two--spaces", "runs of white space must not be merged"},
        {"中文，标题", "中文标题", "the full-width comma is dropped without a separator"},
        {"?!.", "section", "a heading of punctuation only"},
        {"snake_case-name", "snake_case-name", "underscores and hyphens stay"},
        {"Ünïcödé Straße", "ünïcödé-straße", "full lower-case mapping keeps letters"},
        {"C++ & Go", "c--go", "symbols are dropped, each space still gives a hyphen"},
        {"Version 2.0", "version-20", "digits are numbers and stay"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HeadingSlugger::baseSlug(c.heading), c.slug) << c.fault;
}

// A heading of ASCII alone takes a short path; each ASCII character must come out of it as the
// Unicode path treats it. One non-ASCII letter at the end sends the same heading down the
// Unicode path, where it only adds itself.
TEST(HeadingSlugger, ASCIIHeadingsSlugAsUnicodeOnesDo) {
    for (int c = 1; c < 0x80; ++c) {
        const std::string heading = std::string("Ab") + static_cast<char>(c) + "9_-Z";
        const std::string ascii = HeadingSlugger::baseSlug(heading);
        EXPECT_EQ(ascii + "é", HeadingSlugger::baseSlug(heading + "é")) << "character " << c;
    }
    // Headings without cased letters beyond ASCII (Chinese ones) skip the case mapper too.
    for (const char* heading :
         {"中文标题 Part２", "「引号」与（括号）、。", "〇々〆　全角　ＡＢ", "١٢٣ 数字 ½"}) {
        const std::string caseless = HeadingSlugger::baseSlug(heading);
        EXPECT_EQ(caseless + "\u00e9", HeadingSlugger::baseSlug(std::string(heading) + "\u00c9")) << heading;
    }
    // The unified ideographs are kept without a look-up: each one, and its neighbours outside
    // the range, must come out as the full path treats them.
    for (char32_t scalar = 0x4DC0; scalar < 0xA000; ++scalar) {
        const std::string heading = "\xE4\xB8\xAD" + unicode::fromCodePoint(scalar);
        EXPECT_EQ(HeadingSlugger::baseSlug(heading) + "\u00e9", HeadingSlugger::baseSlug(heading + "\u00c9"))
            << "U+" << std::hex << static_cast<std::uint32_t>(scalar);
    }
    EXPECT_EQ(HeadingSlugger::baseSlug("\t \t"), "section");
    EXPECT_EQ(HeadingSlugger::baseSlug("A\x0b\x0c\x1f\x7f"), "a--");
}

TEST(HeadingSlugger, UniqueIdsWithinOneRender) {
    HeadingSlugger slugger;
    const std::pair<const char*, const char*> sequence[] = {
        {"Hello World", "hello-world"},
        {"Hello World", "hello-world-1"},
        {"Hello World", "hello-world-2"},
        {"Hello World 1", "hello-world-1-1"},
        {"!!!", "section"},
        {"???", "section-1"},
        {"Section", "section-2"},
    };
    for (const auto& [heading, expected] : sequence)
        EXPECT_EQ(slugger.slug(heading), expected) << heading;

    HeadingSlugger copy = slugger; // nested builders carry the slugger and hand it back
    EXPECT_EQ(copy.slug("Hello World"), "hello-world-3");
}

namespace {

// The ids as the slugger hands them out by its rule, read the long way: the base if no id had it,
// else the base with the first suffix from the one after the last this base was given.
std::vector<std::string> idsByTheRule(const std::vector<std::string>& headings) {
    std::set<std::string> handedOut;
    std::map<std::string, int64_t> nextSuffix;
    std::vector<std::string> ids;
    for (const std::string& heading : headings) {
        const std::string base = HeadingSlugger::baseSlug(heading);
        int64_t n = nextSuffix[base];
        auto candidate = [&] { return n == 0 ? base : base + "-" + std::to_string(n); };
        while (handedOut.contains(candidate()))
            ++n;
        handedOut.insert(candidate());
        nextSuffix[base] = n + 1;
        ids.push_back(candidate());
    }
    return ids;
}

} // namespace

// Every sequence of up to five headings drawn from texts whose slugs collide with one another's
// suffixed ids.
TEST(HeadingSlugger, IdsFollowTheRuleForEverySequenceOfCollidingHeadings) {
    const std::vector<std::string> texts = {"A", "a 1", "a-1", "A 1 1", "a-2", "!!!"};
    const std::size_t sequences =
        quillet::testing::forEverySequence(texts.size(), 1, 5, [&](const std::vector<std::size_t>& picks) {
            if (::testing::Test::HasFailure()) return; // the first disagreement is enough
            std::vector<std::string> headings;
            for (const std::size_t index : picks)
                headings.push_back(texts[index]);
            HeadingSlugger slugger;
            std::vector<std::string> ids;
            for (const std::string& heading : headings)
                ids.push_back(slugger.slug(heading));
            ASSERT_EQ(ids, idsByTheRule(headings)) << ::testing::PrintToString(headings);
        });
    EXPECT_EQ(sequences, 6u + 36 + 216 + 1296 + 7776);
}

TEST(HTMLEscaping, ContentAndAttributes) {
    using HTMLEscaping::Quotes;
    struct Case {
        const char* text;
        Quotes quotes;
        const char* expected;
    } cases[] = {
        {"plain 中文", Quotes::escaped, "plain 中文"},
        {"a & b < c > d", Quotes::kept, "a &amp; b &lt; c &gt; d"},
        {"\"it's\"", Quotes::kept, "\"it's\""},
        {"\"it's\"", Quotes::escaped, "&quot;it&#39;s&quot;"},
        {"&amp;", Quotes::kept, "&amp;amp;"},
        {"", Quotes::escaped, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HTMLEscaping::escape(c.text, c.quotes), c.expected) << c.text;

    std::string out = "<p>";
    HTMLEscaping::appendEscaped(out, "x<y");
    EXPECT_EQ(out, "<p>x&lt;y");
}

// Text is passed over a block of sixteen bytes, then a word of eight, at a time and looked at
// byte by byte only where a block or word may hold a special character: each one must be found
// at every offset of two blocks, next to bytes that differ from it in one bit, before and after
// multi-byte characters, in texts that end inside a block, a word or past them.
TEST(HTMLEscaping, EverySpecialCharacterAtEveryOffset) {
    using HTMLEscaping::Quotes;
    auto expected = [](std::string_view text, Quotes quotes) {
        std::string out;
        for (char c : text) {
            if (c == '&')
                out += "&amp;";
            else if (c == '<')
                out += "&lt;";
            else if (c == '>')
                out += "&gt;";
            else if (c == '"' && quotes == Quotes::escaped)
                out += "&quot;";
            else if (c == '\'' && quotes == Quotes::escaped)
                out += "&#39;";
            else
                out += c;
        }
        return out;
    };
    const std::string filler = "\xE4\xB8\xAD%=?#!\xA6\xBC\xBE\xA2\xA7 7";
    for (char special : {'&', '<', '>', '"', '\''}) {
        for (std::size_t at = 0; at < 40; ++at) {
            for (std::size_t length : {at + 1, at + 2, at + 9, at + 17, std::size_t(40), std::size_t(64)}) {
                if (length <= at) continue;
                std::string text;
                while (text.size() < length)
                    text += filler;
                text.resize(length);
                text[at] = special;
                for (Quotes quotes : {Quotes::kept, Quotes::escaped})
                    EXPECT_EQ(HTMLEscaping::escape(text, quotes), expected(text, quotes))
                        << "'" << special << "' at " << at << " of " << length;
            }
        }
    }
}
