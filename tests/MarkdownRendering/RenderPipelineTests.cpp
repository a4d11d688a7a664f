// The full render and the builder's core: headings with unique ids and the outline, line
// numbers shifted past the front matter, the front-matter block and its summary line,
// block ids, and what the pipeline returns for edge documents.
#include "MarkdownRendering/HTMLBuilder.hpp"
#include "MarkdownRendering/MarkdownRenderer.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace quillet {
namespace {

// Uses default-constructed options and no block cache, so a test that goes through this helper
// depends on its Markdown alone.
RenderedDocument render(const std::string& markdown) {
    return MarkdownRenderer::render(markdown, RenderOptions());
}

// A plain substring search: an empty `part` would be found in any text, so pass the exact markup
// that is expected.
bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

TEST(RenderPipeline, HeadingsGetUniqueIdsAndFormTheOutline) {
    RenderedDocument rendered = render("# Intro\n\ntext\n\n## Intro\n\n###### Six *deep* `code`\n\n"
                                       "Setext  \n===\n\n# 中文 标题\n");
    // Stops the test on a wrong count, because the checks below index the outline up to `o[4]`.
    ASSERT_EQ(rendered.outline.size(), 5u);
    const auto& o = rendered.outline;
    // The expected item borrows the anchor from the result itself, so this comparison really
    // checks only level and title. The ids are checked separately, by the inequality below and by
    // the HTML that must carry them.
    EXPECT_EQ(o[0], (OutlineItem{1, "Intro", o[0].anchor}));
    EXPECT_EQ(o[1], (OutlineItem{2, "Intro", o[1].anchor}));
    EXPECT_NE(o[0].anchor, o[1].anchor) << "same text, different ids";
    EXPECT_EQ(o[2], (OutlineItem{6, "Six deep code", o[2].anchor})) << "titles are plain text";
    EXPECT_EQ(o[3].title, "Setext") << "titles are trimmed";
    EXPECT_EQ(o[3].level, 1);
    EXPECT_EQ(o[4].title, "中文 标题");
    // A space in the title becomes a hyphen in the id, while the Chinese characters stay as they
    // are and are not encoded.
    EXPECT_EQ(o[4].anchor, "中文-标题");

    // The elements carry exactly the outline's ids.
    EXPECT_TRUE(contains(rendered.html, "<h1 id=\"" + o[0].anchor + "\" data-line=\"1\">Intro</h1>\n"));
    EXPECT_TRUE(contains(rendered.html, "<h2 id=\"" + o[1].anchor + "\" data-line=\"5\">Intro</h2>\n"));
    EXPECT_TRUE(contains(rendered.html, "<h6 id=\"" + o[2].anchor +
                                            "\" data-line=\"7\">Six <em>deep</em> <code>code</code></h6>"));

    // Ids are assigned afresh per render: the same text renders the same HTML.
    EXPECT_EQ(render("# Intro\n\n## Intro\n").html, render("# Intro\n\n## Intro\n").html);
}

TEST(RenderPipeline, LineNumbersCountFromTheTopOfTheFile) {
    RenderedDocument rendered = render("---\ntitle: A\n---\n# H\n\npara\n");
    EXPECT_TRUE(contains(rendered.html, "<h1 id=\"h\" data-line=\"4\">H</h1>\n<p data-line=\"6\">para</p>\n"))
        << rendered.html;
}

TEST(RenderPipeline, EdgeDocuments) {
    RenderedDocument empty = render("");
    EXPECT_EQ(empty.html, "");
    EXPECT_TRUE(empty.outline.empty());
    // Without front matter the field is `nullopt`; the next document has an empty block, which
    // gives an empty string. Callers can tell the two apart.
    EXPECT_EQ(empty.frontMatter, std::nullopt);
    EXPECT_FALSE(empty.hasMath || empty.hasMermaid);

    RenderedDocument emptyFrontMatter = render("---\n---\nBody\n");
    EXPECT_EQ(emptyFrontMatter.frontMatter, "");
    EXPECT_EQ(emptyFrontMatter.html.rfind("<p data-line=\"3\">Body</p>", 0), 0u) << emptyFrontMatter.html;

    RenderedDocument blankFrontMatter = render("---\n\n  \n---\nBody\n");
    // The two lines between the delimiters are empty and two spaces. They are joined by a line
    // feed, and the one before the closing "---" is not part of the value.
    EXPECT_EQ(blankFrontMatter.frontMatter, "\n  ") << "returned as written";
    EXPECT_FALSE(contains(blankFrontMatter.html, "front-matter")) << "but no block is written";

    RenderedDocument withFrontMatter = render("---\ntitle: <b>&\n---\nBody\n");
    // Compares the whole output, so it fixes the order as well: the front-matter block comes
    // first, its text escaped, and the body follows with its line number still counted from the
    // top of the file.
    EXPECT_EQ(withFrontMatter.html, "<details class=\"front-matter\"><summary>Front Matter</summary>"
                                    "<pre><code>title: &lt;b&gt;&amp;</code></pre></details>\n"
                                    "<p data-line=\"4\">Body</p>\n");

    RenderedDocument diagram = render("```Mermaid\ngraph A-->B\n```\n");
    // The capital M in the info string must not matter. The diagram's source is escaped, and the
    // line feed before the closing fence is dropped.
    EXPECT_TRUE(diagram.hasMermaid);
    EXPECT_EQ(diagram.html, "<pre class=\"mermaid\" data-line=\"1\">graph A--&gt;B</pre>\n");

    // Bare addresses are linked once, by the renderer's own autolinker (the parser's is off).
    EXPECT_EQ(render("see https://example.com\n").html,
              "<p data-line=\"1\">see <a href=\"https://example.com\">https://example.com</a></p>\n");
}

TEST(RenderPipeline, FrontMatterSummaryNamesTheWebPage) {
    // Every summary that has a web address ends with this same link, so it is kept once here. The
    // first three cases have no usable address and expect the bare label without it.
    const std::string link =
        " <a class=\"front-matter-source\" href=\"https://example.com/a\" title=\"打开原网页\">↗</a>";
    struct Case {
        const char* frontMatter;
        std::string summary;
        const char* fault;
    } cases[] = {
        {"title: Only a title", "Front Matter", "no source"},
        {"source: /Users/me/file.md", "Front Matter", "a file path is no web page"},
        {"url: ftp://example.com/a", "Front Matter", "only http and https"},
        {"Source: \"https://example.com/a\"", "原文 · example.com" + link, "key in any case, value unquoted"},
        {"source: https://example.com/a\nauthor: 李四\npublished: 2024-05-01\nsite: ''",
         "原文 · example.com · 李四 · 2024-05-01" + link,
         "parts in order; an empty site falls back to the host"},
        {"url: 'https://example.com/a'\nsite: A & B\nsite: C", "原文 · A &amp; B" + link,
         "first value wins, escaped"},
        {"source:\nsource: https://example.com/a", "原文 · example.com" + link,
         "an empty first value is skipped"},
        {"no colon line\nurl: HTTPS://example.com/a", "原文 · example.com" + link, "scheme in any case"},
        {"source:\u00a0https://example.com/a\u3000", "原文 · example.com" + link,
         "a no-break or ideographic space around a value is trimmed like a space"},
        {"url: https://example.com/a\nsite:\u3000百科\u3000\n\u3000author\u3000: 李四",
         "原文 · 百科 · 李四" + link, "keys and values typed with ideographic spaces"},
    };
    for (const auto& c : cases) {
        // The function gets the text between the delimiters, without the "---" lines, and returns
        // HTML: the expected "A &amp; B" is already escaped.
        EXPECT_EQ(HTMLBuilder::frontMatterSummary(c.frontMatter), c.summary) << c.fault;
    }
}

// An id counts only if white space stands before the "^" and nothing but letters, digits and
// hyphens follows up to the end, trailing white space aside. "^abc" alone gives none, as there is
// no text that it could name.
TEST(RenderPipeline, BlockIDsEndTheParagraphText) {
    struct Case {
        const char* text;
        std::optional<std::string> id;
    } cases[] = {
        {"Some text ^abc-1", "abc-1"},
        {"Some text ^abc \n", "abc"},
        {"Some text^abc", std::nullopt},
        {"Some text ^abc_d", std::nullopt},
        {"Some text ^abc more", std::nullopt},
        {"^abc", std::nullopt},
        // Only the last "^" can start the id, after any white space.
        {"x ^a ^b", "b"},
        {"x ^a^", std::nullopt},
        {"x ^a^b", std::nullopt},
        {"x\u3000^b", "b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HTMLBuilder::blockID(c.text), c.id) << c.text;
}

// Whole outputs are compared, line feeds included. The table case has a header but no rows, so no
// `tbody` may appear.
TEST(RenderPipeline, BlockForms) {
    struct Case {
        const char* markdown;
        const char* html;
    } cases[] = {
        {"> q\n", "<blockquote data-line=\"1\">\n<p data-line=\"1\">q</p>\n</blockquote>\n"},
        {"- [x] a\n- b\n",
         "<ul class=\"contains-task-list\" data-line=\"1\">\n<li class=\"task-list-item\" data-line=\"1\">"
         "<input type=\"checkbox\" disabled checked> a\n</li>\n<li data-line=\"2\">b\n</li>\n</ul>\n"},
        {"3. a\n", "<ol start=\"3\" data-line=\"1\">\n<li data-line=\"1\">a\n</li>\n</ol>\n"},
        {"***\n", "<hr data-line=\"1\">\n"},
        {"| a |\n|--:|\n", "<table data-line=\"1\">\n<thead>\n<tr data-line=\"1\">\n<th align=\"right\" "
                           "class=\"nowrap\">a</th>\n"
                           "</tr>\n</thead>\n</table>\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(render(c.markdown).html, c.html) << c.markdown;

    // Raw HTML and script addresses from the document never become live markup.
    for (const char* hostile : {"<script>alert(1)</script>\n", "a <img src=x onerror=alert(1)>\n",
                                "[x](javascript:alert(1))\n", "![x](JavaScript:alert(1))\n"}) {
        // Only live forms are searched for: an unescaped tag, or an attribute value that starts
        // with the script address. The same words may still appear as escaped, visible text.
        std::string html = render(hostile).html;
        EXPECT_FALSE(contains(html, "<script") || contains(html, "<img src=x") ||
                     contains(html, "=\"javascript:") || contains(html, "=\"JavaScript:"))
            << html;
    }
}

TEST(RenderPipeline, HostileNestingRendersWithoutExhaustingTheStack) {
    // Two bytes per marker make this as long as the quote text: 100,000 bytes, with 50,000 list
    // markers on a single line.
    std::string lists;
    for (int i = 0; i < 50000; ++i)
        lists += "- ";
    for (const std::string& text : {std::string(100000, '>') + " deep\n", lists + "deep\n"}) {
        std::string html = render(text).html; // a recursive walk 100,000 levels deep would crash here
        // Asks only that the innermost word survives, not how many levels are written. The message
        // shows ten characters, because the full text would flood the log.
        EXPECT_TRUE(contains(html, "deep")) << text.substr(0, 10);
    }
}

TEST(RenderPipeline, ConcurrentRendersAgreeWithASingleOne) {
    const std::string text =
        "# T\n\n| a | ~~b~~ |\n|---|---|\n| $x_1$ | `c` |\n\n```cpp\nint a;\n```\n\n$$y$$\n- [ ] z\n";
    // The reference render uses the same options and finishes before a thread starts, so a
    // difference can come only from renders running at the same time.
    const RenderOptions options(std::nullopt, true);
    const std::string expected = MarkdownRenderer::render(text, options).html;
    std::vector<std::thread> threads;
    // Atomic because four threads add to it. Each comparison adds 0 or 1, so the total is the
    // number of differing renders out of 4 × 25 = 100.
    std::atomic<int> different = 0;
    for (int t = 0; t < 4; ++t) {
        // The lambda refers to this function's locals, which the threads only read, apart from the
        // atomic counter.
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i)
                different += MarkdownRenderer::render(text, options).html != expected;
        });
    }
    // Every thread must be joined before the counter is read and before the vector goes out of
    // scope: destroying a thread that is still joinable ends the process.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(different, 0);
}

} // namespace
} // namespace quillet
