/*
 * Converts HTML with an optional page address into an imported document and checks its blocks and
 * image assets. Most tests are rows that pass through the reader and are compared in a compact
 * outline, where P is a paragraph, braces hold inline styles and angle brackets hold a link. The
 * page address matters: relative links and images resolve against it, and it decides whether files
 * on disk may be read. Other tests call the reader's own methods, such as image, largest and
 * blocks, and the deep-nesting test carries on into the Markdown writer.
 */
#include "DocumentImport/HTML/DocumentOutline.hpp"
#include "DocumentImport/HTML/HTMLParser.hpp"
#include "DocumentImport/HTML/HTMLReader.hpp"
#include "DocumentImport/MarkdownWriter.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace quillet;
using quillet::testing::outline;

namespace {

// Base address for most rows. Relative names resolve inside its "/blog/" folder, and links back to
// this same page count as internal.
const Url pageURL = *Url::parse("https://example.com/blog/page.html");

// One row: the HTML to read and the outline of the blocks expected from it; an empty outline means
// that no block at all is produced.
struct Case {
    std::string html;
    std::string blocks;
};

// Compares blocks only, so tests that care about assets inspect the document themselves. The input
// is streamed into the message to identify a failing row.
void expectBlocks(const std::vector<Case>& cases, const std::optional<Url>& base = pageURL) {
    for (const Case& c : cases)
        EXPECT_EQ(outline(HTMLReader::read(c.html, base).blocks), c.blocks) << c.html;
}

// The bytes 89 50 4E 47 0D 0A 1A 0A and FF D8 FF E0: a PNG and a JPEG signature.
const std::string pngSource = "data:image/png;base64,iVBORw0KGgo=";
const std::string jpegSource = "data:image/jpeg;base64,/9j/4A==";

// A scratch directory tied to the object's scope: made in the constructor and deleted with its
// contents in the destructor, so it goes away even when an ASSERT leaves the test early.
class TemporaryFolder {
public:
    TemporaryFolder() {
        // mkdtemp overwrites the six X characters in place with a unique suffix, so it needs a
        // writable string and not a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "quillet-html-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TemporaryFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& name, const std::string& bytes) const {
        // Creates folders named inside the file name first, such as "pics" for "pics/a.png",
        // because opening an output stream does not create them.
        std::filesystem::create_directories((path_ / name).parent_path());
        // Binary mode keeps the bytes unchanged. The stream is a temporary, so it is flushed and
        // closed at the end of this statement, before a test reads the file.
        std::ofstream(path_ / name, std::ios::binary) << bytes;
    }

private:
    std::filesystem::path path_;
};

} // namespace

// Runs of white space become one space, including wide ones such as U+3000, but a no-break space
// is kept. Folding crosses style changes: after " b " in bold the space before c is dropped.
// Spaces around a line break vanish too. A block inside a heading cannot stand alone, so its text
// joins the heading, followed by breaks. An empty blockquote leaves nothing, and an li outside a
// list becomes a paragraph.
TEST(HTMLReader, WhiteSpaceFoldsAndParagraphsBreakAtBlocks) {
    expectBlocks({
        {"<p> \n\t </p>", ""},
        {"<p>a  b\n c</p>", R"(P("a b c"))"},
        {"<p>a&nbsp; &nbsp;b</p>", "P(\"a\u00A0 \u00A0b\")"},
        {"<p>a \u3000\tb\u2003\u00A0c\u3000</p>", "P(\"a b \u00A0c\")"},
        {"<div>a<script>x</script>b</div>", R"(P("a") P("b"))"},
        {"<p>word <br> next</p>", R"(P("word" BR "next"))"},
        {"<p>a<b> b </b> c</p>", R"(P("a" " b "{b} "c"))"},
        {"<p><div>inner</div>after</p>", R"(P("inner"))"
                                         " "
                                         R"(P("after"))"},
        {"<h1>x<span><div>in</div></span>y</h1>", R"(H1("x" "in" BR BR "y"))"},
        {"<b>bold <h2>head</h2> tail</b>", R"(P("bold "{b} "head"{b} BR{b} "tail"{b}))"},
        {"<h1> Title </h1><h7>x</h7><hr><blockquote><p>q1<p>q2</blockquote>",
         R"(H1("Title") P("x") HR Q(P("q1") P("q2")))"},
        {"<blockquote> </blockquote><li>loose</li>", R"(P("loose"))"},
    });
}

// A declared weight overrides the tag in both directions: 700 makes a span bold, 500 takes bold
// from strong, and inherit leaves it alone. The last of two equal properties wins. A background
// counts as highlight only on inline text and only when it is a colour other than white. A
// text-decoration of none does not cancel a u tag, and a Courier font marks code.
TEST(HTMLReader, StylesComeFromTagsAndASubsetOfTheStyleAttribute) {
    expectBlocks({
        {"<b style='font-weight:normal'>x</b>", R"(P("x"))"},
        {"<span style='font-weight:700'>x</span>", R"(P("x"{b}))"},
        {"<strong style='font-weight: 500'>x</strong>", R"(P("x"))"},
        {"<span style='FONT-WEIGHT: Bolder'>x</span>", R"(P("x"{b}))"},
        {"<strong style='font-weight: inherit'>x</strong>", R"(P("x"{b}))"},
        {"<span style='background: yellow'>x</span>", R"(P("x"{hl}))"},
        {"<span style='background-color:#FFF'>x</span>", R"(P("x"))"},
        {"<span style='background-color: rgb(255, 255, 255)'>x</span>", R"(P("x"))"},
        {"<span style='background:url(a.png)'>x</span>", R"(P("x"))"},
        {"<div style='background:yellow'>x</div>", R"(P("x"))"},
        {"<em style='font-style:normal'>a</em><i>b</i><u>c</u><del>d</del><mark>e</mark><kbd>f</kbd>",
         R"(P("a" "b"{i} "c"{u} "d"{s} "e"{hl} "f"{code}))"},
        {"<span style='text-decoration: underline line-through'>x</span>", R"(P("x"{s,u}))"},
        {"<span style='text-decoration-line:underline;color:red'>x</span>", R"(P("x"{u}))"},
        {"<u style='text-decoration:none'>x</u>", R"(P("x"{u}))"},
        {"<span style='vertical-align:super'>2</span><sub>i</sub>", R"(P("2"{sup} "i"{sub}))"},
        {"<span style=\"font-family: 'Courier New'\">x</span>", R"(P("x"{code}))"},
        {"<span style='font-weight:400;font-weight:bold'>x</span>", R"(P("x"{b}))"},
    });
}

// A rejected link loses its address but keeps its text. Links to the page itself are dropped
// whether written as a fragment, a file name or a full address; "/page.html#x" stays because its
// path differs. Inside an outer link, a rejected inner one does not cancel the outer address.
// Images take the surrounding link but not the bold style.
TEST(HTMLReader, LinksAreAbsoluteWebOrMailAddressesOffThePage) {
    expectBlocks({
        {"<a href='#top'>a</a>", R"(P("a"))"},
        {"<a href='javascript:alert(1)'>a</a>", R"(P("a"))"},
        {"<a href=' JavaScript:alert(1)'>a</a>", R"(P("a"))"},
        {"<a href='tel:+861234'>a</a>", R"(P("a"))"},
        {"<a href='data:text/html,<script>x</script>'>a</a>", R"(P("a"))"},
        {"<a href='rel/x.html'>a</a>", R"(P("a"<https://example.com/blog/rel/x.html>))"},
        {"<a href='/page.html#x'>a</a>", R"(P("a"<https://example.com/page.html#x>))"},
        {"<a href='page.html#sec'>a</a>", R"(P("a"))"},
        {"<a href='https://example.com/blog/page.html#'>a</a>", R"(P("a"))"},
        {"<a href='mailto:me@example.com'>a</a>", R"(P("a"<mailto:me@example.com>))"},
        {"<a href='https://a.org/'><b>x</b><a href=tel:1>y</a></a>",
         R"(P("x"{b}<https://a.org/> "y"<https://a.org/>))"},
        {"<a href='https://a.org/'><img src='https://a.org/i.png' alt=i></a>",
         R"(P(img(https://a.org/i.png alt=i)<https://a.org/>))"},
        {"<b><img src='https://a.org/i.png'></b>", R"(P(img(https://a.org/i.png)))"},
    });
    // Passes no base on purpose, bypassing the default of the helper, so that "x.html" cannot be
    // made absolute.
    EXPECT_EQ(outline(HTMLReader::read("<a href='x.html'>a</a>", std::nullopt).blocks), R"(P("a"))")
        << "a relative address without a base has no scheme";
}

// A width or height of exactly 1 drops the image, while 10 keeps it. A non-empty lazy-loading
// attribute beats src, and so does a srcset; an empty data-src is passed over in favour of
// data-lazy-src. Embedded data must be base64 without line breaks.
TEST(HTMLReader, ImageSourcesFollowLazyLoadingAndSrcset) {
    expectBlocks({
        {"<img src='https://x.org/a.png' width='1'>", ""},
        {"<img src='https://x.org/a.png' height=1>", ""},
        {"<img src='https://x.org/a.png' width='10'>", R"(P(img(https://x.org/a.png)))"},
        {"<img src='a.png' data-src='real.png'>", R"(P(img(https://example.com/blog/real.png)))"},
        {"<img src='a.png' data-src='' data-lazy-src='lazy.png'>",
         R"(P(img(https://example.com/blog/lazy.png)))"},
        {"<img src='a.png' srcset='s.png 1x, l.png 2x'>", R"(P(img(https://example.com/blog/l.png)))"},
        {"<img src='a.png' data-srcset='w.png 800w, n.png 480w'>",
         R"(P(img(https://example.com/blog/w.png)))"},
        {"<img src='javascript:alert(1)'><img src='vbscript:x'><img src='ftp://x.org/a.png'>", ""},
        // The declared media type is not believed: only picture bytes are kept.
        {"<img src='data:text/html;base64,PHNjcmlwdD4='>", ""},
        {"<img src='data:image/png;base64,PHNjcmlwdD4='>", ""},
        {"<img src='data:text/plain;base64,iVBORw0KGgo='>", R"(P(img(asset:图1.png)))"},
        // A page that merely holds an <svg> element is no picture; a drawing after a comment is.
        {"<img src='data:image/svg+xml;base64,PGh0bWw+PGJvZHk+PHN2Zz48L3N2Zz48L2JvZHk+PC9odG1sPg=='>", ""},
        {"<img src='data:image/svg+xml;base64,"
         "PCEtLSBpY29uIC0tPgo8c3ZnIHhtbG5zPSJodHRwOi8vd3d3LnczLm9yZy8yMDAwL3N2ZyIvPg=='>",
         R"(P(img(asset:图1.svg)))"},
        {"<img src='data:image/png,rawbytes'><img src='data:image/png;base64,iVBO\nRw0KGgo='><img src=''>",
         ""},
    });
    // Both sides are optional so that an absent attribute and an empty one can be tested
    // separately; each gives no candidate.
    struct Srcset {
        std::optional<std::string> value;
        std::optional<std::string> picked;
    };
    // The highest descriptor wins, and the first candidate is kept on a tie, which also settles
    // lists without descriptors. Stray commas are skipped. An unreadable descriptor does not
    // discard its candidate: "a.jpg big" still beats one marked 0.5x.
    for (const Srcset& c : std::vector<Srcset>{
             {"a.jpg 1x, b.jpg 2x", "b.jpg"},
             {"a.jpg 480w, b.jpg 800w", "b.jpg"},
             {"a.jpg, b.jpg", "a.jpg"},
             {"a.jpg 2x, b.jpg 2x", "a.jpg"},
             {" , b.jpg 1.5x ,", "b.jpg"},
             {"a.jpg big, b.jpg 0.5x", "a.jpg"},
             {"", std::nullopt},
             {std::nullopt, std::nullopt},
         })
        EXPECT_EQ(HTMLReader::largest(c.value), c.picked) << c.value.value_or("(absent)");
}

TEST(HTMLReader, EmbeddedImagesBecomeNumberedAssets) {
    // Three images but two distinct sources: the third repeats the first.
    const ImportedDocument document = HTMLReader::read("<p><img src='" + pngSource + "' alt=a><img src='" +
                                                           jpegSource + "'><img src='" + pngSource + "'></p>",
                                                       pageURL);
    // The repeated picture reuses asset 1 instead of adding a third. Alt text belongs to each use,
    // so the later use of that asset has none.
    EXPECT_EQ(outline(document.blocks),
              R"(P(img(asset:图1.png alt=a) img(asset:图2.jpg) img(asset:图1.png)))");
    ASSERT_EQ(document.assets.size(), 2u);
    // This literal has no zero byte, so building the string from it keeps the full eight bytes. A
    // signature containing a zero would be cut short there and need an explicit length.
    EXPECT_EQ(document.assets[0].data, std::string("\x89PNG\r\n\x1A\n"));
    EXPECT_EQ(document.assets[1].data, std::string("\xFF\xD8\xFF\xE0"));

    // The real image in a "noscript" replaces its lazy placeholder; the placeholder's asset stays.
    const ImportedDocument lazy = HTMLReader::read(
        "<p>x<img src='" + pngSource + "'><noscript><img src='https://x.org/real.jpg'></noscript></p>",
        pageURL);
    EXPECT_EQ(outline(lazy.blocks), R"(P("x" img(https://x.org/real.jpg)))");
    EXPECT_EQ(lazy.assets.size(), 1u);
    // The parser hands over noscript content as plain text, so its images have to be found within
    // that text. Without any image the fallback wording is dropped, and with no placeholder before
    // it nothing is replaced: the bold x stays and both images follow.
    expectBlocks({
        {"<p>x<noscript><p>no images</p></noscript>y</p>", R"(P("x" "y"))"},
        {"<p><b>x</b><noscript><img src=a.png><img src=b.png></noscript></p>",
         R"(P("x"{b} img(https://example.com/blog/a.png) img(https://example.com/blog/b.png)))"},
    });
}

// Disk access depends on where the page came from, not on what the image address says. Only a page
// that is itself a local file may pull in its neighbours.
TEST(HTMLReader, LocalImageFilesAreReadOnlyForLocalPages) {
    const TemporaryFolder folder;
    folder.write("pics/图 1.PNG", "png bytes");
    folder.write("secret.png", "private");
    folder.write("notes.txt", "text");
    // The page itself is never written; only its address is needed, as the base against which the
    // relative image names resolve.
    const Url page = Url::fileURL(folder.path() / "page.html");
    const std::string secret = Url::fileURL(folder.path() / "secret.png").string();

    // For local files the extension decides: the first has no PNG signature but is accepted, with
    // ".PNG" matched regardless of case. The text file and the missing one are skipped without
    // using up an asset number.
    const ImportedDocument imported =
        HTMLReader::read("<img src='pics/图 1.PNG'><img src='notes.txt'><img src='missing.png'>", page);
    EXPECT_EQ(outline(imported.blocks), R"(P(img(asset:图1.png)))");
    ASSERT_EQ(imported.assets.size(), 1u);
    EXPECT_EQ(imported.assets[0].data, "png bytes");

    // A fetched page that names a local file gets nothing from the disk.
    for (const std::optional<Url>& base : {std::optional<Url>(pageURL), std::optional<Url>()}) {
        // The source is an absolute file address, so it needs no base to name the file; the
        // refusal has to come from the reader. The surrounding text must survive.
        const ImportedDocument fetched = HTMLReader::read("<p>a<img src='" + secret + "'></p>", base);
        EXPECT_EQ(outline(fetched.blocks), R"(P("a"))");
        EXPECT_TRUE(fetched.assets.empty());
    }
    // Calling image directly is a second way in, apart from read, and it must refuse the local
    // file just the same.
    HTMLReader clip(pageURL, {});
    EXPECT_FALSE(clip.image(*HTMLParser::parse("<img src='" + secret + "'>")->first("img")));
}

// A start value that is no number falls back to 1, while a negative one is kept. A list placed
// directly inside another becomes an item of its own. A box counts as ticked when the checked
// attribute is present, even as "false", and the first box in an item wins. A box that comes after
// a sub-list still belongs to the outer item.
TEST(HTMLReader, ListsKeepStartNestingAndTaskBoxes) {
    expectBlocks({
        {"<ol start='3'><li>a<li>b</ol>", R"(OL3(P("a") ; P("b")))"},
        {"<ol start='x'><li>a</ol><ol start=-2><li>b</ol><ul start=5><li>c</ul>",
         R"(OL1(P("a")) OL-2(P("b")) UL5(P("c")))"},
        {"<ul><ul><li>inner</ul><li>b</ul>", R"(UL(UL(P("inner")) ; P("b")))"},
        {"<ul><li>a<ul><li>b</ul></ul>", R"(UL(P("a") UL(P("b"))))"},
        {"<ul><li><input type=checkbox checked=false> done<li><input type=CHECKBOX> open<li>plain</ul>",
         R"(UL([x] P("done") ; [ ] P("open") ; P("plain")))"},
        {"<ul><li><p><input type=checkbox><input type=checkbox checked> x</ul>", R"(UL([ ] P("x")))"},
        // A sub-list's boxes belong to its own items, never to the item holding the sub-list.
        {"<ul><li>parent<ul><li><input type=checkbox checked> child</ul></ul>",
         R"(UL(P("parent") UL([x] P("child"))))"},
        {"<ul><li>parent<ol><li><input type=checkbox> a</ol><input type=checkbox checked></ul>",
         R"(UL([x] P("parent") OL1([ ] P("a"))))"},
        {"<ul> text <div>odd</div></ul>", R"(UL(P("odd")))"},
        {"<ul style='font-weight:bold'><li style='font-style:italic'>x</ul>", R"(UL(P("x"{b})))"},
    });
}

// Rows of head, body and foot follow one another in one table, and the caption is left out. In the
// outline "^3,1" means three columns by one row, and it is omitted for a plain cell. Spans of 0,
// -1 or x all become 1. A row without cells is kept as an empty row.
TEST(HTMLReader, TablesJoinRowSectionsAndClampSpans) {
    expectBlocks({
        {"<table><caption>cap</caption><thead><tr><th>h1<th>h2</thead><tbody><tr><td colspan=0>a<td "
         "rowspan=2>b</tbody><tfoot><tr><td>f</tfoot></table>",
         R"(TABLE(P("h1")|P("h2") / P("a")|P("b")^1,2 / P("f")))"},
        {"<table><tr><td colspan='3'>a</td></tr><tr></tr></table>", R"(TABLE(P("a")^3,1 / ))"},
        {"<table><tr><td colspan=-1 rowspan=x><ul><li>i</ul></table>", R"(TABLE(UL(P("i"))))"},
    });
}

// A filled data-lang wins over class names. An empty one still lets the class decide, but it
// blocks data-language. Names are lower-cased, and after "hljs" the next class is taken. Gutter
// spans are dropped whatever their case. A br gives a newline, and div and p add one after their
// content: "b" and "c" join, then two newlines come before "d". In the raw strings "\n" is a
// backslash and an n, as the outline writes a newline.
TEST(HTMLReader, CodeBlocksKeepTextAndFindTheirLanguage) {
    expectBlocks({
        {"<pre><code class='language-ruby'>puts  1\n</code></pre>", R"(CODE[ruby](puts  1\n))"},
        {"<pre class='brush: js; toolbar: false'>x</pre>", R"(CODE[js](x))"},
        {"<pre class='brush:;Py'>x</pre>", R"(CODE[py](x))"},
        {"<pre data-lang='SQL'>x</pre>", R"(CODE[sql](x))"},
        {"<pre data-lang='' class='lang-Go'>x</pre>", R"(CODE[go](x))"},
        {"<pre data-lang='' data-language='c'>x</pre>", R"(CODE[](x))"},
        {"<pre data-language='C'>x</pre>", R"(CODE[c](x))"},
        {"<pre class='language-'>x</pre>", R"(CODE[language](x))"},
        {"<pre><code class='hljs bash'>ls</code></pre>", R"(CODE[bash](ls))"},
        {"<pre><code class='bash hljs'>ls</code></pre>", R"(CODE[](ls))"},
        {"<pre class='line-numbers'><code>x</code></pre>", R"(CODE[]())"},
        {"<pre><span class='Gutter'>1\n2\n</span><span>a<br>b</span><div>c</div><p></p>d</pre>",
         R"(CODE[](a\nbc\n\nd))"},
        {"<pre></pre>", R"(CODE[]())"},
    });
}

// A TeX annotation is used first, trimmed, so " x^2 " becomes "x^2"; a formula with neither
// annotation nor alttext is dropped. A blank annotation still takes precedence over alttext and so
// yields nothing. A block formula gets its own block inside a div but stays inline within a
// paragraph. A footnote mark loses its superscript and its link to the same page, leaving a plain
// "1".
TEST(HTMLReader, FormulasComeFromTeXAnnotationsOrAlttext) {
    const std::string tex = "<math><semantics><mi>x</mi><annotation encoding='application/x-tex'> x^2 "
                            "</annotation></semantics></math>";
    expectBlocks({
        {"<p>a " + tex + " b</p>", R"(P("a " $x^2$ " b"))"},
        {"<math alttext='\\alpha'><mi>α</mi></math>", R"(P($\alpha$))"},
        {"<p>a<math><mi>x</mi></math>b</p>", R"(P("a" "b"))"},
        {"<div><math display='block' alttext='E=mc^2'></math></div>", R"(MATH(E=mc^2))"},
        {"<p><math display='block' alttext='y'></math></p>", R"(P($y$))"},
        {"<math alttext='z'><annotation encoding='application/x-tex'> </annotation></math>", ""},
        {"<p>word<sup class='footnote-ref'><a href='#fn1'>1</a></sup><sup>2</sup></p>",
         R"(P("word" "1" "2"{sup}))"},
    });
}

// An article is chosen only when it is the only one. With two, main is used if present; otherwise
// the whole body is read, and both articles appear in order. The title in the head is not content.
TEST(HTMLReader, ContentComesFromTheOneArticleElseMainElseTheBody) {
    expectBlocks({
        {"<body><nav>menu</nav><article><p>story</p></article><p>footer</p></body>", R"(P("story"))"},
        {"<article>a</article><main>m</main><article>b</article>", R"(P("m"))"},
        {"<article>a</article><article>b</article>", R"(P("a") P("b"))"},
        {"<html><head><title>t</title></head><body>text</body></html>", R"(P("text"))"},
    });
}

TEST(HTMLReader, DeepPagesConvertWithoutExhaustingTheStack) {
    // Mixed nesting 20,000 deep, through the parser, the reader and the writer.
    const std::vector<std::string> opens = {
        "<div>",      "<span>",          "<b>", "<ul><li>", "<blockquote>",
        "<a href=x>", "<table><tr><td>", "<p>", "<i>",      "<section>"};
    std::string html;
    // Cycling through ten openers for 20,000 steps gives 2,000 rounds. Each round has 13 start
    // tags, since the list opener has two and the table opener three. The number after each "t"
    // makes the text traceable, so the first and last can be looked up in the output.
    for (int k = 0; k < 20000; ++k)
        html += opens[static_cast<std::size_t>(k) % opens.size()] + "t" + std::to_string(k);
    const ImportedDocument document = HTMLReader::read(html, pageURL);
    const std::string markdown = MarkdownWriter::markdown(document, "page.assets");
    EXPECT_NE(markdown.find("t0"), std::string::npos);
    EXPECT_NE(markdown.find("t19999"), std::string::npos) << "text below the element cap is kept";

    // A tree built by hand far deeper than the parser builds: read as text below the cap.
    HTMLNodePtr top = HTMLNode::make("div");
    HTMLNode* node = top.get();
    // Alternates span at even steps and blockquote at odd ones, so that both inline and block
    // handling are nested to this depth.
    for (int k = 0; k < 100000; ++k) {
        node->children.push_back(HTMLNode::make(k % 2 ? "blockquote" : "span"));
        node = node->children.back().get();
    }
    node->children.push_back(HTMLNode::makeText("bottom"));
    HTMLReader reader(pageURL, {});
    // The span views the single pointer top without copying it, so top must stay alive during the
    // call. Calling blocks directly skips the parser and its nesting cap, leaving the reader to
    // limit its own depth.
    const std::vector<ImportBlock> blocks =
        reader.blocks(std::span<const HTMLNodePtr>(&top, 1), InlineStyle());
    ImportedDocument deep(blocks);
    // The text node lies under 100,000 elements, so finding it shows that content past the
    // reader's limit is kept, not cut off.
    EXPECT_NE(deep.plainText().find("bottom"), std::string::npos);
}
