/*
 * Feeds raw HTML to the sanitizer and compares the exact text it writes, then tests its building
 * blocks on their own: the tag scan, the search for an end marker and the decoding of character
 * references. Tables of input and expected output run through one helper with a fixed address
 * resolver. Other tests pass their own resolver, to see which addresses it is asked about and how
 * its answers are written back. Since the output is compared character by character, quoting,
 * attribute order and escaping are part of what is fixed here.
 */
#include "MarkdownRendering/HTMLSanitizer.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quillet {
namespace {

// The resolver the renderer uses for a document without a location: web and mail addresses
// pass, image data passes as an image, every other scheme is refused.
std::optional<std::string> resolveLikeRenderer(std::string_view raw, URLKind kind) {
    // There is no document to resolve against, yet a relative address is not refused: the source
    // "x" comes out as "x" in the tables below.
    return URLResolver::resolve(raw, kind, std::nullopt, LocalImageSource{});
}

// Accepts whatever it is given, so a test using it depends on the sanitizer's own escaping and not
// on a refusal by the resolver.
std::optional<std::string> keepAddress(std::string_view raw, URLKind) {
    return std::string(raw);
}

std::string sanitized(std::string_view html) {
    return HTMLSanitizer::sanitize(html, resolveLikeRenderer);
}

struct Case {
    const char* input;
    const char* expected;
};

// A mismatch does not stop the loop, so one run reports every failing row, each with its input.
void expectAll(const std::vector<Case>& cases) {
    for (const auto& c : cases)
        EXPECT_EQ(sanitized(c.input), c.expected) << "input: " << c.input;
}

// Three outcomes recur. Some elements vanish with their content, and if no closing tag follows,
// everything up to the end of the input goes too, as with the "x" after the embed. A tag that is
// merely not allowed loses only its markup. A refused address removes the attribute but keeps the
// element and its text; it does not block a later attribute of the same name, so the second href
// of a repeated pair is used.
TEST(HTMLSanitizer, HostileMarkupNeverSurvives) {
    // Some rows depend on where a construct ends. In "<scr<script>ipt>" the first tag is named
    // "scr" and runs to the first ">", so "ipt>" is left as text. A "<" whose quoted value never
    // closes starts no tag and is escaped, with the rest kept as text. The search for a comment's
    // end begins after its four opening characters, so "<!-->" does not close itself. A CDATA
    // section ends at its first ">", here the one of the script tag, which is why "alert(1)]]>"
    // remains.
    expectAll({
        // Script and other active elements go with their content.
        {"<script>alert(1)</script>after", "after"},
        {"<SCRIPT SRC=//evil.example/x.js></SCRIPT>after", "after"},
        {"<script>a = '</scr' + 'ipt>'</script>x", "x"},
        {"<svg onload=alert(1)>", ""},
        {"<svg/onload=alert(1)>rest", ""},
        {"<SvG><script>alert(1)</script></sVg>y", "y"},
        {"<math><mtext><style><img src=x onerror=alert(1)>", ""},
        {"<iframe src=\"javascript:alert(1)\"></iframe>x", "x"},
        {"<iframe srcdoc=\"<script>alert(1)</script>\">", ""},
        {"<object data=\"data:text/html,<script>alert(1)</script>\"></object>", ""},
        {"<embed src=\"javascript:alert(1)\">x", ""},
        {"<template><script>alert(1)</script></template>z", "z"},
        {"<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\">", ""},
        {"<textarea><img src=x onerror=alert(1)></textarea>t", "t"},
        // Event handlers, styles and classes are not allowed attributes.
        {"<img src=x onerror=alert(1)>", "<img src=\"x\">"},
        {"<div onmouseover=\"alert(1)\" style=\"x:expression(alert(1))\" class=c>d</div>", "<div>d</div>"},
        {"<a href=\"https://ok.example/\" onclick=\"alert(1)\" target=\"_blank\">x</a>",
         "<a href=\"https://ok.example/\">x</a>"},
        {"<details open ontoggle=alert(1)>", "<details open=\"\">"},
        // Script addresses, however they are spelled.
        {"<a href=\"javascript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"JaVaScRiPt:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=javascript:alert(1)>x</a>", "<a>x</a>"},
        {"<a href=\"  javascript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"javascript&colon;alert&lpar;1&rpar;\">x</a>", "<a>x</a>"},
        {"<a href=\"javascript&COLON;alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"javascript&colon alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"&#106;avascript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"&#x6A;avascript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"&#X6a&#x61&#x76&#x61&#x73&#x63&#x72&#x69&#x70&#x74&#x3A;alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"&#0000106&#0000097vascript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"java&Tab;script:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"java&#x09;script:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"java&NewLine;script:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"jav&#x0D;ascript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a\nhref\n=\n'javascript:alert(1)'>x</a>", "<a>x</a>"},
        {"<a/href=\"javascript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"vbscript:msgbox(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"javascript:alert(1)\" href=\"https://ok.example/\">x</a>",
         "<a href=\"https://ok.example/\">x</a>"},
        // Data addresses: never as links, only image data as image sources.
        {"<a href=\"data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==\">x</a>", "<a>x</a>"},
        {"<a href=\"data:image/png;base64,AAAA\">x</a>", "<a>x</a>"},
        {"<img src=\"data:text/html,<script>alert(1)</script>\">", "<img>"},
        {"<img src=\"&#100;ata:text/html,x\">", "<img>"},
        {"<source srcset=\"javascript:alert(1) 1x, data:text/html;base64 2x\">", "<source>"},
        // A value cannot break out of its attribute; a stray "<" is text.
        {"<a title='\"><script>alert(1)</script>'>x</a>",
         "<a title=\"&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\">x</a>"},
        {"<<script>alert(1)</script>", "&lt;"},
        {"<scr<script>ipt>alert(1)</script>", "ipt>alert(1)"},
        {"< script>alert(1)</script>", "&lt; script>alert(1)"},
        {"<a href=\"javascript:alert(1)>click", "&lt;a href=\"javascript:alert(1)>click"},
        // Comments, declarations and processing instructions disappear whole.
        {"<!--<script>alert(1)</script>-->x", "x"},
        {"<!--><script>alert(1)</script>-->x", "x"},
        {"<![CDATA[<script>alert(1)</script>]]>x", "alert(1)]]>x"},
        {"<?php echo 1 ?>x", "x"},
    });
}

// Tags are filtered one at a time and not balanced: a lone "</p>" is kept, while the closing form
// of the void "br" is removed. Attributes without a value are written with an empty one, and
// unquoted values gain quotes.
TEST(HTMLSanitizer, AllowedMarkupIsNormalised) {
    // The nested svg row needs a depth count: two openings make 2, the first closing tag leaves 1,
    // so the second "in" is still dropped, and only the next closing tag lets "y" through.
    expectAll({
        {"<b>bold</b>", "<b>bold</b>"},
        {"<B class=\"x\">t</B>", "<b>t</b>"},
        {"a<br/>b", "a<br>b"},
        {"a</br>b", "ab"},
        {"</p>", "</p>"},
        {"<font color=red>text</font>", "text"},
        {"<!-- note -->x", "x"},
        {"<!DOCTYPE html>x", "x"},
        {"a < b", "a &lt; b"},
        {"<div><svg><svg>in</svg>in</svg>y</div>", "<div>y</div>"},
        {"<td colspan=2 style=\"color:red\">c</td>", "<td colspan=\"2\">c</td>"},
        {"<th scope=col rowspan=3 valign=top width=10>h</th>",
         "<th scope=\"col\" rowspan=\"3\" valign=\"top\" width=\"10\">h</th>"},
        {"<ol start=3 type=a reversed><li value=7>x</li></ol>",
         "<ol start=\"3\" type=\"a\" reversed=\"\"><li value=\"7\">x</li></ol>"},
        {"<p id=p1 lang=zh dir=rtl title=t align=center data-x=1>x</p>",
         "<p id=\"p1\" lang=\"zh\" dir=\"rtl\" title=\"t\" align=\"center\">x</p>"},
        {"<time datetime=\"2024-01-02\">d</time>", "<time datetime=\"2024-01-02\">d</time>"},
        {"x &amp; &lt;tag&gt; y", "x &amp; &lt;tag&gt; y"},
        {"unterminated <!-- comment", "unterminated "},
        {"<script>never closed", ""},
        {"<img src=\"https://ok.example/p.png\" alt=\"A &amp; B\"/>",
         "<img src=\"https://ok.example/p.png\" alt=\"A &amp; B\">"},
        {"", ""},
    });
}

// Only the sizes are compared, so adding or removing a name in one of these lists has to come with
// a new number here.
TEST(HTMLSanitizer, AllowListsAreComplete) {
    EXPECT_EQ(HTMLSanitizer::allowedTags().size(), 67u);
    EXPECT_EQ(HTMLSanitizer::droppedWithContent().size(), 22u);
    EXPECT_EQ(HTMLSanitizer::voidTags().size(), 6u);
    EXPECT_EQ(HTMLSanitizer::globalAttributes().size(), 5u);
    EXPECT_EQ(HTMLSanitizer::tagAttributes().size(), 13u);
}

TEST(HTMLSanitizer, AddressesGoThroughTheResolver) {
    std::vector<std::pair<std::string, URLKind>> seen;
    // The wrapper "R(...)" proves that the resolver's answer is written and not the original
    // address. The "bad" prefix gives a way to refuse single candidates.
    auto recording = [&](std::string_view raw, URLKind kind) -> std::optional<std::string> {
        seen.emplace_back(std::string(raw), kind);
        if (raw.starts_with("bad")) return std::nullopt;
        return "R(" + std::string(raw) + ")";
    };

    // The resolver sees the decoded value "a&b", and its answer is escaped again on the way out.
    // The title is not an address and does not reach it.
    EXPECT_EQ(HTMLSanitizer::sanitize("<a href=\"a&amp;b\" title=x>t</a>", recording),
              "<a href=\"R(a&amp;b)\" title=\"x\">t</a>");
    EXPECT_EQ(HTMLSanitizer::sanitize("<img src=\"p.png\" onerror=x>", recording), "<img src=\"R(p.png)\">");
    // Must hold before the two elements are indexed, and must come before the source set checks,
    // which use the same recorder and add more entries.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(std::string("a&b"), URLKind::link));
    EXPECT_EQ(seen[1], std::make_pair(std::string("p.png"), URLKind::image));

    // Source sets: empty pieces skipped, refused candidates dropped, descriptors kept.
    EXPECT_EQ(HTMLSanitizer::sanitize("<source srcset=\"a.png 1x,, b.png  2x\">", recording),
              "<source srcset=\"R(a.png) 1x, R(b.png) 2x\">");
    EXPECT_EQ(HTMLSanitizer::sanitize("<source srcset=\"bad1.png 1x, b.png 2x\">", recording),
              "<source srcset=\"R(b.png) 2x\">");
    // With both candidates refused the whole srcset attribute is left out, not written empty, and
    // the remaining attributes stay.
    EXPECT_EQ(HTMLSanitizer::sanitize("<source srcset=\"bad1.png 1x, bad2.png 2x\" media=m>", recording),
              "<source media=\"m\">");

    // A resolver that keeps every address still never lets a value out of its quotes.
    EXPECT_EQ(HTMLSanitizer::sanitize("<a href='x\" onclick=\"y'>", keepAddress),
              "<a href=\"x&quot; onclick=&quot;y\">");
}

// The lone 0xFF and the cut-off lead byte 0xC3 each become one U+FFFD. The quote after 0xC3 is not
// swallowed as part of the character, so the attribute still ends there.
TEST(HTMLSanitizer, InvalidUTF8BecomesReplacementCharacters) {
    EXPECT_EQ(sanitized("a\xFF<b title=\"\xC3\">b</b>"), "a\xEF\xBF\xBD<b title=\"\xEF\xBF\xBD\">b</b>");
}

TEST(HTMLSanitizer, TagScanning) {
    // Scanning starts at the "<" at index 1. The slash after "Open" is skipped; only the one
    // directly before ">" makes the tag self-closing. Names are lowercased, and the end is an
    // index into the whole text, one past the ">": 33 is the position of "y".
    auto tag = HTMLSanitizer::Tag::parse("x<A Href = 'u' Open/ data-x=\"1\"/>y", 1);
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->name, "a");
    EXPECT_FALSE(tag->isClosing);
    EXPECT_TRUE(tag->isSelfClosing);
    using Attributes = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(tag->attributes, (Attributes{{"href", "u"}, {"open", ""}, {"data-x", "1"}}));
    EXPECT_EQ(tag->end, 33u);

    auto closing = HTMLSanitizer::Tag::parse("</h1 x>", 0);
    ASSERT_TRUE(closing);
    EXPECT_TRUE(closing->isClosing);
    EXPECT_EQ(closing->name, "h1");

    // An attribute that has a value but no name is discarded together with that value, and the
    // scan goes on with the next one.
    auto emptyName = HTMLSanitizer::Tag::parse("<a =v b>", 0);
    ASSERT_TRUE(emptyName);
    EXPECT_EQ(emptyName->attributes, (Attributes{{"b", ""}}));

    // A tag needs a letter straight after "<" or "</" and a ">" outside quotes. Without either,
    // the parse gives nothing.
    for (const char* notATag : {"<", "<a", "<1a>", "</ a>", "<a href=\"x>", "<a b", "<a b=", "<-x>"})
        EXPECT_FALSE(HTMLSanitizer::Tag::parse(notATag, 0)) << notATag;

    // The result is the index just past the marker, counted from the start of the text. A search
    // from 2 begins inside the first marker and so finds only the second, which ends at 8; with no
    // second marker there is no result.
    EXPECT_EQ(HTMLSanitizer::indexAfter("a-->b-->", "-->", 0), 4u);
    EXPECT_EQ(HTMLSanitizer::indexAfter("a-->b-->", "-->", 2), 8u);
    EXPECT_EQ(HTMLSanitizer::indexAfter("a-->", "-->", 2), std::nullopt);
}

TEST(HTMLSanitizer, EntityDecoding) {
    struct Decoding {
        const char* input;
        const char* expected;
    };
    // Names match in any letter case but only as a whole: "ampx" is looked up as it stands, with
    // no fallback to "amp". A numeric reference may lack its semicolon, as the third one in
    // "&#60;&#x3c;&#X3C" does. What cannot be decoded is left as written.
    const std::vector<Decoding> cases{
        {"no references", "no references"},
        {"&amp;&AMP;&Amp;", "&&&"},
        {"&#60;&#x3c;&#X3C", "<<<"},
        {"f&lpar;x&rpar;&sol;&colon;", "f(x)/:"},
        {"&quot;&apos;&nbsp;&tab;&newline;", "\"'\u00A0\t\n"},
        {"&#x1F600;", "\U0001F600"},
        {"&#xD800;&#55296;", "&#xD800;&#55296;"},                 // surrogates are not characters
        {"&#x110000;&#99999999999;", "&#x110000;&#99999999999;"}, // beyond Unicode or 32 bits
        {"&copy;&unknown;", "&copy;&unknown;"},                   // names outside the table
        {"a & b &", "a & b &"},
        {"&#;&#x;&;", "&#;&#x;&;"},
        {"&&amp;", "&&"},
        {"&ampx;", "&ampx;"},         // the longest name is taken
        {"&lt\u0301;", "&lt\u0301;"}, // a combining mark changes the character
    };
    for (const auto& c : cases)
        EXPECT_EQ(HTMLSanitizer::decodeEntities(c.input), c.expected) << "input: " << c.input;

    // A reference is looked for within 32 characters after its "&".
    EXPECT_EQ(HTMLSanitizer::decodeEntities("&#" + std::string(28, '0') + "60;"), "<");
    // With 29 zeros the digits fill the 32 characters and the semicolon is left over as text.
    EXPECT_EQ(HTMLSanitizer::decodeEntities("&#" + std::string(29, '0') + "60;"), "<;");
    // With 30 zeros the window ends after the "6", so the reference means character 6 and "0;"
    // stays as text. The expected literal is split because a hex escape would otherwise take in
    // the "0" that follows.
    EXPECT_EQ(HTMLSanitizer::decodeEntities("&#" + std::string(30, '0') + "60;"), "\x06"
                                                                                  "0;");
}

TEST(HTMLSanitizer, TextOutsideTagsKeepsReferencesAsWritten) {
    // Unlike attribute values, which are decoded and then escaped afresh, text is passed through
    // with its references untouched.
    EXPECT_EQ(sanitized("&colon; &#106; &lt;"), "&colon; &#106; &lt;");
}

} // namespace
} // namespace quillet
