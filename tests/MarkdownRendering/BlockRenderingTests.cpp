// The block forms of a full render: embedded notes and their depth limit, alerts, block ids,
// tight and loose lists with task items, code and diagram blocks, tables with alignment and
// the no-wrap mark, thematic breaks and raw HTML blocks.
#include "MarkdownRendering/GitHubAlert.hpp"
#include "MarkdownRendering/HTMLBuilder.hpp"
#include "MarkdownRendering/MarkdownRenderer.hpp"
#include "MarkdownRendering/Syntax/MarkdownDocument.hpp"

#include <gtest/gtest.h>
#include <map>

namespace quillet {
namespace {

// Renders short Markdown inputs through the full renderer and checks the resulting page, either as
// one exact string or by looking for a fragment in it. Most tests walk a table of cases whose last
// column or input text names the failing one. Where embeds matter, the options come from an
// in-memory set of notes whose link resolver and note loader have to agree on addresses. A few
// rules of the builder (list looseness, language names, cell width) are also called directly, so
// that a wrong rule can be told from wrong markup.
bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// Keeps the page and drops the rest of the result, so tests that look at the outline or at hasMath
// call render themselves. Without options no note can be resolved or loaded.
std::string html(const std::string& markdown, const RenderOptions& options = RenderOptions()) {
    return MarkdownRenderer::render(markdown, options).html;
}

// A small library: notes by name, each at "file:///notes/<name>.md".
RenderOptions library(std::map<std::string, std::string> notes) {
    RenderOptions options;
    // Both callbacks hold this pointer, so the map outlives the function, and copies of the
    // options, such as noLoader below, read the same notes.
    auto shared = std::make_shared<std::map<std::string, std::string>>(std::move(notes));
    options.resolveWikiLink = [shared](const WikiLink& link) -> std::optional<std::string> {
        // A name outside the map has no address, which is how a test gets an unresolved link. The
        // lookup uses the bare note name: for "Sections#Keep" the target must be "Sections", and
        // the address goes back without a fragment.
        if (!shared->count(link.target)) return std::nullopt;
        return "file:///notes/" + link.target + ".md";
    };
    options.loadNote = [shared](const std::string& url) -> std::optional<std::string> {
        // The loader compares whole addresses in the form the resolver builds, so it must be asked
        // without a "#..." part; with one, no note would match.
        for (const auto& [name, text] : *shared)
            if (url == "file:///notes/" + name + ".md") return text;
        return std::nullopt;
    };
    return options;
}

TEST(BlockRendering, NoteEmbedsExpandOneLevelDeep) {
    const RenderOptions options = library({
        {"Inner", "inner text $x$\n"},
        {"Outer", "# Part\n\nouter text\n\n![[Inner]]\n"},
        {"Self", "self text\n\n![[Self]]\n"},
        {"Sections", "intro\n\n## Keep\n\nkept\n\n## Drop\n\ndropped\n"},
    });

    // Outer holds a heading, a text and an embed of its own, so one render shows the box, the
    // depth limit and the outline rule together.
    RenderedDocument outer = MarkdownRenderer::render("![[Outer]]\n", options);
    EXPECT_TRUE(contains(outer.html, "<div class=\"embed\" data-line=\"1\"><div class=\"embed-title\">"
                                     "<a class=\"wikilink\" href=\"file:///notes/Outer.md\">Outer</a></div>\n"
                                     "<h1 id=\"part\" data-line=\"1\">Part</h1>\n"))
        << outer.html;
    // Inside the embedded note a further embed is a link, not a second box.
    EXPECT_TRUE(
        contains(outer.html, "<a class=\"wikilink embed-link\" href=\"file:///notes/Inner.md\">↳ Inner</a>"));
    // The search starts at index 1 to step over the outer box, which opens the page at index 0; a
    // hit after that would be a second box.
    EXPECT_EQ(outer.html.find("<div class=\"embed\"", 1), std::string::npos);
    EXPECT_TRUE(outer.outline.empty()) << "the embedded note's headings are not the document's";

    // A note that embeds itself shows once, with its own embed as a link.
    const std::string self = html("![[Self]]\n", options);
    EXPECT_TRUE(contains(
        self, "<p data-line=\"1\">self text</p>\n<p data-line=\"3\"><a class=\"wikilink embed-link\" "
              "href=\"file:///notes/Self.md\">↳ Self</a></p>\n</div>\n"))
        << self;

    // Math inside an embedded note counts for the document; a heading embed shows its section.
    EXPECT_TRUE(MarkdownRenderer::render("![[Inner]]\n", options).hasMath);
    // The text after "|" becomes the title and the heading becomes the fragment "#keep", in lower
    // case. The section runs from its heading to the next one of the same level, so the text
    // before "## Keep" and the text under "## Drop" both stay out.
    const std::string section = html("![[Sections#Keep|kept part]]\n", options);
    EXPECT_TRUE(contains(section, "href=\"file:///notes/Sections.md#keep\">kept part</a>")) << section;
    EXPECT_TRUE(contains(section, "kept") && !contains(section, "dropped") && !contains(section, "intro"));
}

// A box needs a paragraph that is one note embed and nothing else, an address for the note and a
// loader to read it. Each case takes one of these away and gets an ordinary paragraph instead:
// with an address the embed turns into a link, without one into an unresolved span.
TEST(BlockRendering, ParagraphsThatAreNotEmbedBoxes) {
    const RenderOptions options = library({{"Note", "body\n"}});
    RenderOptions noLoader = options;
    // The resolver stays in place, so the embed still gets its address and falls back to a link,
    // not to the unresolved span.
    noLoader.loadNote = nullptr;
    struct Case {
        const char* markdown;
        const RenderOptions& options;
        const char* html;
    } cases[] = {
        // An image embed is a picture in the text (here without a document to look beside).
        {"![[pic.png]]\n", options, "<p data-line=\"1\"><span class=\"embed-missing\">pic.png</span></p>\n"},
        {"see ![[Note]]\n", options,
         "<p data-line=\"1\">see <a class=\"wikilink embed-link\" href=\"file:///notes/Note.md\">↳ "
         "Note</a></p>\n"},
        {"![[Note]] ![[Note]]\n", options,
         "<p data-line=\"1\"><a class=\"wikilink embed-link\" href=\"file:///notes/Note.md\">↳ Note</a> "
         "<a class=\"wikilink embed-link\" href=\"file:///notes/Note.md\">↳ Note</a></p>\n"},
        {"![[Note]]\n", noLoader,
         "<p data-line=\"1\"><a class=\"wikilink embed-link\" href=\"file:///notes/Note.md\">↳ "
         "Note</a></p>\n"},
        {"![[Missing]]\n", options,
         "<p data-line=\"1\"><span class=\"wikilink unresolved\">↳ Missing</span></p>\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(html(c.markdown, c.options), c.html) << c.markdown;
}

TEST(BlockRendering, Alerts) {
    struct Case {
        const char* markdown;
        const char* html;
        const char* fault;
    } cases[] = {
        {"> [!WARNING]\n> Careful now.\n",
         "<div class=\"markdown-alert markdown-alert-warning\" data-line=\"1\">\n"
         "<p class=\"markdown-alert-title\">警告</p>\n<p data-line=\"1\">Careful now.</p>\n</div>\n",
         "marker line dropped, text kept"},
        {"> [!tip]\n\n",
         "<div class=\"markdown-alert markdown-alert-tip\" data-line=\"1\">\n"
         "<p class=\"markdown-alert-title\">提示</p>\n</div>\n",
         "a paragraph that held only the marker is not written"},
        {"> [!Note] same line\n> - item\n",
         "<div class=\"markdown-alert markdown-alert-note\" data-line=\"1\">\n"
         "<p class=\"markdown-alert-title\">说明</p>\n<p data-line=\"1\">same line</p>\n"
         "<ul data-line=\"2\">\n<li data-line=\"2\">item\n</li>\n</ul>\n</div>\n",
         "text after the marker on its line, then other blocks"},
        {"> [!WARNING]text\n",
         "<blockquote data-line=\"1\">\n<p data-line=\"1\">[!WARNING]text</p>\n</blockquote>\n",
         "marker running into text"},
        {"> [!DANGER]\n> x\n",
         "<blockquote data-line=\"1\">\n<p data-line=\"1\">[!DANGER]\nx</p>\n</blockquote>\n",
         "a kind outside the five"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(html(c.markdown), c.html) << c.fault;

    // Every kind is rendered here, since the exact cases above cover three of the five.
    const std::pair<const char*, const char*> titles[] = {
        {"note", "说明"}, {"tip", "提示"}, {"important", "重要"}, {"warning", "警告"}, {"caution", "注意"}};
    for (const auto& [raw, title] : titles) {
        const std::string rendered = html(std::string("> [!") + raw + "]\n> x\n");
        // The closing quote is part of the search, so the kind has to end the class attribute and
        // a longer class name does not pass.
        EXPECT_TRUE(contains(rendered, std::string("markdown-alert-") + raw + "\"")) << raw;
        EXPECT_TRUE(contains(rendered, std::string(">") + title + "</p>")) << raw;
    }
}

// The id is cut from the text along with the space before it and goes on the element that holds
// the text. Which element that is depends on the list: a tight item writes no paragraph, so an
// empty span carries the id, while a loose item has a paragraph to put it on.
TEST(BlockRendering, BlockIDsBecomeElementIDs) {
    EXPECT_EQ(html("Some text ^abc-1\n"), "<p id=\"^abc-1\" data-line=\"1\">Some text</p>\n");
    EXPECT_EQ(html("- item ^x\n"),
              "<ul data-line=\"1\">\n<li data-line=\"1\"><span id=\"^x\"></span>item\n</li>\n</ul>\n");
    EXPECT_EQ(html("- a ^x\n\n- b\n"),
              "<ul data-line=\"1\">\n<li data-line=\"1\"><p id=\"^x\" data-line=\"1\">a</p>\n</li>\n"
              "<li data-line=\"3\"><p data-line=\"3\">b</p>\n</li>\n</ul>\n");
    // Neither caret makes an id: the first stands inside a word, the second leads a name with an
    // underscore. The text has to come out unchanged.
    EXPECT_EQ(html("a^b and ^c_d\n"), "<p data-line=\"1\">a^b and ^c_d</p>\n");
}

// A paragraph is a formula block, an embed or carries a block id by what its text, trimmed of
// Unicode white space, begins or ends with, wherever the inline tree splits that text (markup,
// code, links, breaks); text that only holds a "!", a "^" or a formula elsewhere is a plain
// paragraph.
TEST(BlockRendering, SpecialParagraphsAreKnownByTheEndsOfTheirText) {
    const RenderOptions options = library({{"Note", "embedded text\n"}});
    struct Case {
        const char* markdown;
        const char* expected; // a part of the page
        // False means the part must be absent. Those cases search for the bare start "id=\"^", so
        // an id of whatever name would fail them, not just the one written in the input.
        bool holds;
        const char* fault;
    } cases[] = {
        {"Some *text* ^ab*c*\n", "id=\"^abc\"", true, "an id split by emphasis"},
        {"Some text `^id`\n", "id=\"^id\"", true, "an id in code at the end"},
        {"[see ^x](http://a.b)\n", "id=\"^x\"", true, "an id in a link's text"},
        {"Some text ^id\u00a0\n", "id=\"^id\"", true, "an id before a no-break space"},
        {"Some text\n^id\n", "id=\"^id\"", true, "an id after a soft break"},
        {"Some ^id text\n", "id=\"^", false, "a caret inside the text"},
        {"Some text ^id!\n", "id=\"^", false, "a caret before other punctuation"},
        {"\u3000![[Note]]\n", "<div class=\"embed\"", true, "an embed after an ideographic space"},
        {"*![[Note]]*\n", "<div class=\"embed\"", true, "an embed inside emphasis"},
        {"Look! ![[Note]]\n", "<div class=\"embed\"", false, "an embed after text"},
        {"\u00a0$$x^2$$\n", "math-display", true, "a formula line after a no-break space"},
        {"*$x$*\n", "math-display", true, "a formula alone, inside emphasis"},
        {"a $x$ b\n", "math-display", false, "an inline formula in text"},
    };
    // The page is rendered again for the message, which googletest evaluates only when the check
    // fails.
    for (const auto& c : cases)
        EXPECT_EQ(contains(html(c.markdown, options), c.expected), c.holds)
            << c.fault << ": " << html(c.markdown, options);
}

// A blank line counts when it separates two items of the list or two blocks directly inside one
// item. One that lies within a nested list or a quotation belongs to that inner block, and a line
// holding a bare ">" is not blank to the list around it.
TEST(BlockRendering, TightAndLooseLists) {
    struct Case {
        const char* markdown;
        bool loose;
        const char* fault;
    } cases[] = {
        {"- a\n- b\n", false, "adjacent items"},
        {"- a\n\n- b\n", true, "blank line between items"},
        {"- a\n\n  b\n- c\n", true, "blank line between two paragraphs of one item"},
        {"- a\n  - b\n\n  - c\n- d\n", false, "blank line inside a nested list"},
        {"- a\n  > b\n  >\n  > c\n- d\n", false, "marked blank line inside a quotation"},
        {"* a\n  > b\n  >\n* c\n", false, "quotation ending on a bare marker line"},
        {"- a\n  > b\n\n- c\n", true, "blank line after a quotation"},
    };
    for (const auto& c : cases) {
        const MarkdownDocument document = MarkdownDocument::parse(c.markdown);
        // Each input is a single list, so the document's first child is the list to be judged.
        EXPECT_EQ(HTMLBuilder::isLoose(*document.root().firstChild()), c.loose) << c.fault;
        // The same answer has to show in the page: a loose list puts a paragraph straight after
        // the item's tag, a tight one writes the text there.
        EXPECT_EQ(contains(html(c.markdown), "<li data-line=\"1\"><p"), c.loose) << c.fault;
    }
}

// An ordered list states its start number unless it is 1, so "1." gives a plain tag and "3)" gives
// start 3. Task items are marked one by one, and a plain item beside them keeps its plain tag.
TEST(BlockRendering, ListsAndTaskItems) {
    struct Case {
        const char* markdown;
        const char* html;
    } cases[] = {
        {"1. a\n", "<ol data-line=\"1\">\n<li data-line=\"1\">a\n</li>\n</ol>\n"},
        {"3) a\n", "<ol start=\"3\" data-line=\"1\">\n<li data-line=\"1\">a\n</li>\n</ol>\n"},
        {"- [x] done\n- [ ] open\n- plain\n",
         "<ul class=\"contains-task-list\" data-line=\"1\">\n"
         "<li class=\"task-list-item\" data-line=\"1\"><input type=\"checkbox\" disabled checked> "
         "done\n</li>\n"
         "<li class=\"task-list-item\" data-line=\"2\"><input type=\"checkbox\" disabled> open\n</li>\n"
         "<li data-line=\"3\">plain\n</li>\n</ul>\n"},
        // Only the list that holds task items is marked.
        {"- a\n  - [ ] b\n",
         "<ul data-line=\"1\">\n<li data-line=\"1\">a\n<ul class=\"contains-task-list\" data-line=\"2\">\n"
         "<li class=\"task-list-item\" data-line=\"2\"><input type=\"checkbox\" disabled> b\n</li>\n</ul>\n"
         "</li>\n</ul>\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(html(c.markdown), c.html) << c.markdown;
}

TEST(BlockRendering, CodeAndDiagramBlocks) {
    struct Language {
        const char* info;
        std::optional<std::string> language;
    } languages[] = {
        {"", std::nullopt},      {"Swift", "swift"},  {"js {linenos}", "js"},
        {"c++,numbered", "c++"}, {"{", std::nullopt}, {"  Mermaid  ", "mermaid"},
    };
    // The name is the first word of the info string in lower case, with outer spaces ignored. A
    // space or a comma ends it, so "c++,numbered" gives "c++"; an empty string or one that starts
    // with "{" gives no name.
    for (const auto& l : languages)
        EXPECT_EQ(HTMLBuilder::languageName(l.info), l.language) << l.info;

    // The first argument is the document's address, absent here; the second turns highlighting on.
    const RenderOptions highlighting(std::nullopt, true);
    struct Case {
        const char* markdown;
        // The cases bind temporaries to this reference. Brace initialisation of an aggregate
        // extends their life to that of the array, so they are still there in the loop; building a
        // Case through a constructor would lose that.
        const RenderOptions& options;
        const char* html;
    } cases[] = {
        {"```\na < b\n```\n", highlighting, "<pre data-line=\"1\"><code>a &lt; b</code></pre>\n"},
        {"```js\nlet a\n```\n", RenderOptions(),
         "<pre data-line=\"1\"><code class=\"language-js\">let a</code></pre>\n"},
        {"```nosuchlanguage\nx\n```\n", highlighting,
         "<pre data-line=\"1\"><code class=\"language-nosuchlanguage\">x</code></pre>\n"},
        {"```\nlast line empty\n\n```\n", RenderOptions(),
         "<pre data-line=\"1\"><code>last line empty\n</code></pre>\n"},
        {"```\n```\n", RenderOptions(), "<pre data-line=\"1\"><code></code></pre>\n"},
        {"```MERMAID\ngraph A-->B\n```\n", RenderOptions(),
         "<pre class=\"mermaid\" data-line=\"1\">graph A--&gt;B</pre>\n"},
    };
    // One line end before the closing fence is dropped and no more: a block with an empty last
    // line keeps a single "\n". With highlighting on, a block with no language or an unknown one
    // still comes out as escaped text, and a diagram has no inner code element.
    for (const auto& c : cases)
        EXPECT_EQ(html(c.markdown, c.options), c.html) << c.markdown;

    const std::string highlighted = html("```js\nlet a = 1\n```\n", highlighting);
    // The "hljs" class appears when the engine gave a result, which sets this apart from the
    // unknown language above.
    EXPECT_TRUE(
        contains(highlighted, "<code class=\"language-js hljs\"><span class=\"hljs-keyword\">let</span>"))
        << highlighted;
}

TEST(BlockRendering, Tables) {
    EXPECT_EQ(html("| a | b |\n|--:|---|\n| 1 | 2 |\n"),
              "<table data-line=\"1\">\n<thead>\n<tr data-line=\"1\">\n<th align=\"right\" "
              "class=\"nowrap\">a</th>\n"
              "<th class=\"nowrap\">b</th>\n</tr>\n</thead>\n<tbody>\n<tr data-line=\"3\">\n"
              "<td align=\"right\" class=\"nowrap\">1</td>\n<td "
              "class=\"nowrap\">2</td>\n</tr>\n</tbody>\n</table>\n");
    // A table with nothing below its delimiter row must not write an empty body.
    EXPECT_FALSE(contains(html("| a |\n|:-:|\n"), "tbody"));
    EXPECT_TRUE(
        contains(html("| a |\n|:-:|\n| *b* |\n"), "<td align=\"center\" class=\"nowrap\"><em>b</em></td>"));

    // A Chinese character counts as two columns and a Latin letter as one, and up to 16 columns
    // are short. Eight Chinese characters make 16 and pass, nine make 18 and fail; seven with "ab"
    // make 14 + 2 = 16, with "abc" 17.
    struct Width {
        const char* text;
        bool isShort;
    } widths[] = {
        {"", true},
        {"一二三四五六七八", true},
        {"一二三四五六七八九", false},
        {"abcdefghijklmnop", true},
        {"abcdefghijklmnopq", false},
        {"一二三四五六七ab", true},
        {"一二三四五六七abc", false},
    };
    for (const auto& w : widths)
        EXPECT_EQ(HTMLBuilder::isShort(w.text), w.isShort) << w.text;
}

TEST(BlockRendering, ThematicBreaksAndRawHTML) {
    EXPECT_EQ(html("***\n"), "<hr data-line=\"1\">\n");
    // Raw HTML goes through the sanitizer: scripts and handlers never reach the page, and
    // addresses go through the URL resolver.
    const std::string raw =
        html("<div onclick=\"x()\">a <script>bad()</script><a href=\"javascript:y\">b</a></div>\n");
    // The search covers the whole page, text included, so neither the script element's tags nor
    // the address scheme may survive in an escaped form either.
    EXPECT_FALSE(contains(raw, "script") || contains(raw, "onclick") || contains(raw, "javascript")) << raw;
    // The element itself stays with its text; just the handler attribute is gone from the tag.
    EXPECT_TRUE(contains(raw, "<div>a ")) << raw;

    RenderOptions document(std::string("file:///notes/a.md"), false);
    EXPECT_TRUE(contains(html("<img src=\"pics/b.png\">\n", document), "src=\"file:///notes/pics/b.png\""));
    // Raw HTML is written without a line number, unlike the quotation around it.
    EXPECT_EQ(html("> <div>x</div>\n"), "<blockquote data-line=\"1\">\n<div>x</div>\n</blockquote>\n");
}

} // namespace
} // namespace quillet
