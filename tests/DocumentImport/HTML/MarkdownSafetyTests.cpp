/*
 * Sends script-bearing HTML through the whole import path, from HTMLReader to an ImportedDocument
 * and from MarkdownWriter to text, then has unsafeParts parse the result and list what is still
 * dangerous. The first test hands Markdown straight to the checker, and the second relies on it
 * for a table of pages. Read them together: a checker that stopped finding faults would let all
 * the pages pass, and the first test is what would then fail. The tests share no state, so a new
 * page needs nothing but a new table entry.
 */
#include "DocumentImport/HTML/HTMLReader.hpp"
#include "DocumentImport/HTML/MarkdownSafety.hpp"
#include "DocumentImport/MarkdownWriter.hpp"

#include <gtest/gtest.h>

using namespace quillet;
using quillet::testing::unsafeParts;

namespace {

// Converts one page and returns the faults found in its Markdown. The folder name goes to the
// writer and to the checker alike, because the checker accepts an asset destination by its
// "page.assets/" prefix; with two different names, each image written into the folder would count
// as a fault.
std::vector<std::string> convertedFaults(const std::string& html) {
    // A destination without a colon and outside the asset folder is a fault, so a relative link
    // such as href='x' passes only if it comes out absolute or not as a link.
    const ImportedDocument document = HTMLReader::read(html, Url::parse("https://example.com/a/page.html"));
    return unsafeParts(MarkdownWriter::markdown(document, "page.assets"), "page.assets");
}

} // namespace

// Each rejected sample takes its own route through the checker: link, image, inline tag, HTML
// block and the address inside a raw tag.
TEST(MarkdownSafety, TheCheckerSeesUnsafeMarkdown) {
    EXPECT_FALSE(unsafeParts("[x](javascript:alert(1))", "a").empty());
    EXPECT_FALSE(unsafeParts("![x](data:text/html,x)", "a").empty());
    // This gives two faults: onerror is not a listed attribute, and the address x has neither a
    // scheme nor the "a/" prefix.
    EXPECT_FALSE(unsafeParts("a <img src=x onerror=alert(1)> b", "a").empty());
    EXPECT_FALSE(unsafeParts("<script>alert(1)</script>\n", "a").empty());
    EXPECT_FALSE(unsafeParts("<a href=\"vbscript:x\">y</a>", "a").empty());
    // The accepted forms matter as much, since a checker that rejected everything would also
    // satisfy the lines above. The angle brackets belong to the Markdown syntax, so the checker
    // sees a/图1.png.
    EXPECT_TRUE(unsafeParts("[x](https://a.org) ![y](<a/图1.png>) <u>u</u>", "a").empty());
}

TEST(MarkdownSafety, ScriptBearingPagesConvertToSafeMarkdown) {
    const std::string png = "data:image/png;base64,iVBORw0KGgo=";
    const std::vector<std::string> pages = {
        "<script>alert(1)</script><p>text</p>",
        "<style>body{background:url(javascript:alert(1))}</style>x",
        "<iframe src='javascript:alert(1)'></iframe><object data='x.swf'></object><embed src='x'>",
        "<p onclick='alert(1)' onmouseover=alert(2)>click</p>",
        "<a href='javascript:alert(1)'>a</a><a href='JaVaScRiPt:alert(1)'>b</a><a href=' javascript:x'>c</a>",
        "<a href='vbscript:msgbox(1)'>v</a><a href='data:text/html,<script>alert(1)</script>'>d</a>",
        "<a href='java&#x0A;script:alert(1)'>e</a><a href='jav\tascript:alert(1)'>f</a>",
        "<img src='javascript:alert(1)'><img src=x onerror=alert(1)><img src='vbscript:x'>",
        "<img src='data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg=='>",
        "<svg onload=alert(1)><circle/></svg><math><maction actiontype=statusline>x</maction></math>",
        "<a href='javascript:alert(1)'><img src='" + png + "' alt='x'></a>",
        "<p>&lt;script&gt;alert(1)&lt;/script&gt; and &lt;img src=x onerror=alert(1)&gt;</p>",
        "<p>[link](javascript:alert(1)) ![i](javascript:x) <b>&lt;a href=javascript:x&gt;</b></p>",
        "<table><tr><td><a href='javascript:x'>t</a><ul><li>l</li></ul><img src='java "
        "script:x'></td></tr></table>",
        "<table><tr><td colspan=2 onclick=x><script>alert(1)</script><p>p1</p><p>p2 <a "
        "href='https://a.org/\" onclick=\"x'>q</a></p></td></tr></table>",
        "<pre><code>&lt;/code&gt;&lt;script&gt;x&lt;/script&gt;</code></pre>",
        "<p><code>`&lt;img src=x onerror=y&gt;`</code></p>",
        "<a href='https://a.org/'>x</a><a href='https://a.org/)[y](javascript:alert(1)'>z</a>",
        "<img src='https://a.org/a.png\" onerror=\"alert(1)' alt='\"><script>alert(1)</script>'>",
        "<p><!-- <script>alert(1)</script> --> <![CDATA[<script>alert(1)</script>]]></p>",
        "<form action='javascript:x'><input type=image src='javascript:x'><button "
        "formaction=x>b</button></form>",
        "<base href='javascript:alert(1)//'><a href='x'>rel</a>",
        "<meta http-equiv=refresh content='0;url=javascript:alert(1)'><link rel=import href='x.html'>",
        "<details open ontoggle=alert(1)><summary>s</summary>d</details>",
        "<video><source onerror=alert(1)></video><audio src=x onerror=alert(1)></audio>",
        "<noscript><img src='javascript:alert(1)'><p title=\"</noscript><img src=x "
        "onerror=alert(1)>\"></noscript>",
        "<textarea><script>alert(1)</script></textarea><title><script>x</script></title>",
        "<xmp><script>alert(1)</script></xmp>",
        // A "<" ending one text and a letter or "/" starting the next would open a tag.
        "<ul><li>b<h0><v>a <<div>b>bl>[x]</ul>",
        "<p>x &lt;<span>/b</span>&gt; y &lt;<i>img src=x onerror=alert(1)</i>&gt;</p>",
        // A language that cannot stand after a fence.
        "<pre><code class=\"language-h1>`<p>x\">y</code></pre>",
        // TeX annotations are outside text: a Markdown reader without formulas reads their tags.
        "<p><math><annotation encoding='application/x-tex'>&lt;img src=javascript:alert(1)&gt;</annotation>"
        "</math></p><math display=block><annotation "
        "encoding='application/x-tex'>&lt;script&gt;x&lt;/script&gt;"
        "</annotation></math><p><math alttext='<img alttext='&lt;a href=javascript:x&gt;' src='data:,'>lt;a "
        "href=javascript:x<img alttext='&lt;a href=javascript:x&gt;' src='data:,'>gt;'></math></p>",
    };
    // Comparing with an empty vector instead of calling empty() makes a failure print the faults
    // themselves, next to the page that caused them.
    for (const std::string& page : pages)
        EXPECT_EQ(convertedFaults(page), std::vector<std::string>()) << page;
}
