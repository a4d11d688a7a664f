// Formulas through the whole render: which text becomes math, the error forms when KaTeX
// cannot render, the renderer's cache, and that a placeholder never reaches code or raw
// HTML (there the formula's source is shown as it was typed).
#include "MarkdownRendering/MarkdownRenderer.hpp"
#include "MarkdownRendering/Math/MathExtractor.hpp"
#include "MarkdownRendering/Math/MathRenderer.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

// Uses default options, which give a plain render: data-line holds document lines, starting at 1.
RenderedDocument render(const std::string& markdown) {
    return MarkdownRenderer::render(markdown, RenderOptions());
}

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// Swaps the process's math renderer for one test.
class WithMathRenderer {
public:
    // The shared renderer is process-wide state, so the guard has to be a named local that lives
    // as long as the renders it is meant for.
    explicit WithMathRenderer(MathRenderer::ScriptLoader loader) {
        MathRenderer::setShared(std::make_shared<MathRenderer>(std::move(loader)));
    }
    // Runs as well when an assertion leaves the test early, so the replacement does not stay for
    // the tests that follow.
    ~WithMathRenderer() { MathRenderer::setShared(nullptr); }
};

TEST(MathRendering, KaTeXRendersInlineAndDisplayFormulas) {
    RenderedDocument inlineMath = render("a $x^2$ b\n");
    EXPECT_TRUE(inlineMath.hasMath);
    EXPECT_TRUE(contains(inlineMath.html, "<p data-line=\"1\">a <span class=\"katex\">")) << inlineMath.html;
    EXPECT_TRUE(contains(inlineMath.html, "<annotation encoding=\"application/x-tex\">x^2</annotation>"));

    // The extractor finds no formula here, so the dollar signs come out as text and hasMath stays
    // false.
    RenderedDocument price = render("Price $5 and $10\n");
    EXPECT_FALSE(price.hasMath);
    EXPECT_EQ(price.html, "<p data-line=\"1\">Price $5 and $10</p>\n");

    // A formula that is alone in its paragraph is shown as display math even with single dollar
    // signs, so all four spellings give the same opening tags.
    for (const char* sole : {"$x$\n", "$$x$$\n", "$$\nx\n$$\n", "```math\nx\n```\n"}) {
        RenderedDocument display = render(sole);
        EXPECT_TRUE(display.hasMath) << sole;
        // rfind with position 0 can match only at the start, so this checks the prefix without
        // searching the whole page.
        EXPECT_EQ(display.html.rfind(
                      "<div class=\"math-display\" data-line=\"1\"><span class=\"katex-display\">", 0),
                  0u)
            << sole << display.html;
    }
    // The formula's underscores and backslashes reach KaTeX, not the Markdown parser.
    EXPECT_TRUE(contains(render("$a_1 * b_2$\n").html, "a_1 * b_2</annotation>"));
}

TEST(MathRendering, WithoutKaTeXFormulasShowTheirSourceAsErrors) {
    // The loader returns no script, so the engine cannot start and each formula takes its error
    // form: code inside a line, pre when it stands alone. The TeX is escaped, as x&lt;y shows, and
    // loses its dollar signs.
    WithMathRenderer missing([] { return std::optional<std::string>(); });
    struct Case {
        const char* markdown;
        const char* html;
    } cases[] = {
        {"a $x<y$ b\n", "<p data-line=\"1\">a <code class=\"math-error\">x&lt;y</code> b</p>\n"},
        {"$x$\n", "<pre class=\"math-error\" data-line=\"1\">x</pre>\n"},
        {"```math\n\\frac{a}{b}\n```\n", "<pre class=\"math-error\" data-line=\"1\">\\frac{a}{b}</pre>\n"},
    };
    for (const auto& c : cases) {
        RenderedDocument rendered = render(c.markdown);
        EXPECT_EQ(rendered.html, c.html) << c.markdown;
        EXPECT_TRUE(rendered.hasMath) << "the page still needs the math styles";
    }
}

TEST(MathRendering, RendererCachesByFormulaAndMode) {
    MathRenderer renderer([] {
        return std::optional<std::string>("var n = 0; var katex = { renderToString: function (tex, o) {"
                                          "  n++; if (tex === 'throw') throw new Error('bad');"
                                          "  return n + (o.displayMode ? 'D' : 'I') + o.throwOnError + "
                                          "o.output + o.strict + ':' + tex; } };");
    });
    EXPECT_EQ(renderer.render({"x", false}), "1IfalsehtmlAndMathmlignore:x");
    EXPECT_EQ(renderer.render({"x", true}), "2DfalsehtmlAndMathmlignore:x") << "display is a separate entry";
    // The count is still 1 although two calls have been made, so the script was not run again.
    EXPECT_EQ(renderer.render({"x", false}), "1IfalsehtmlAndMathmlignore:x") << "cached";
    // The stub counts before it throws, so this failed call uses up number 3 and the next formula
    // gets 4.
    EXPECT_EQ(renderer.render({"throw", false}), std::nullopt);
    EXPECT_EQ(renderer.render({"y", false}), "4IfalsehtmlAndMathmlignore:y")
        << "a thrown error is not left pending";
}

// Formulas are taken out before Markdown is parsed, and the extractor also scans indented lines,
// so a placeholder can end up where no math may be rendered. There the renderer has to put the
// formula's source back. Link text and image descriptions follow the same rule.
TEST(MathRendering, PlaceholdersNeverLeakIntoCodeOrRawHTML) {
    struct Case {
        const char* markdown;
        const char* expected;
        const char* where;
    } cases[] = {
        {"    $x$ = 1\n", "<pre data-line=\"1\"><code>$x$ = 1</code></pre>", "indented code"},
        {"> ```\n> $x$\n> ```\n", "<code>$x$</code></pre>", "code fenced inside a quotation"},
        {"- item\n\n      $x$ in item\n", "<code>$x$ in item</code>", "indented code in a list item"},
        {"> - ```\n>   a $x$ b\n>   ```\n", "<code>a $x$ b</code>", "code fenced in a list in a quotation"},
        {"<div title=\"$x$\">\n</div>\n", "$x$", "an HTML block"},
        {"a <span title=\"$x$\">b</span>\n", "$x$", "inline HTML"},
        {"[see $x$](https://example.com/$y$z)\n", "href=\"https://example.com/$y$z\">see $x$</a>", "a link"},
        {"![alt $x$](img.png)\n", "alt=\"alt $x$\"", "an image description"},
    };
    for (const auto& c : cases) {
        std::string html = render(c.markdown).html;
        EXPECT_TRUE(contains(html, c.expected)) << c.where << "\n" << html;
        EXPECT_FALSE(contains(html, MathExtractor::opening)) << c.where << "\n" << html;
        // Putting the source back is not enough by itself; the formula must not be rendered a
        // second time as math either.
        EXPECT_FALSE(contains(html, "katex")) << c.where << "\n" << html;
    }
}

TEST(MathRendering, HeadingsListFormulasByTheirSource) {
    RenderedDocument rendered = render("# Euler $e^{i\\pi}$\n");
    // Stops the test when there is no entry, since outline[0] is read next.
    ASSERT_EQ(rendered.outline.size(), 1u);
    // The outline holds plain text, so the formula appears with its dollar signs, while the
    // heading in the page holds the rendered span.
    EXPECT_EQ(rendered.outline[0].title, "Euler $e^{i\\pi}$");
    // The expected id is built from the outline's anchor: what matters is that both agree, not how
    // the anchor is spelled.
    EXPECT_TRUE(
        contains(rendered.html, "<h1 id=\"" + rendered.outline[0].anchor + "\" data-line=\"1\">Euler <span"));
}

} // namespace
} // namespace quillet
