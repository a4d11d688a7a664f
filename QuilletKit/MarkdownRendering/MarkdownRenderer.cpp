#include "MarkdownRendering/MarkdownRenderer.hpp"

#include "MarkdownRendering/HTMLBuilder.hpp"
#include "MarkdownRendering/Math/MathExtractor.hpp"
#include "MarkdownRendering/Syntax/MarkdownDocument.hpp"
#include "MarkdownRendering/Text/FootnoteSyntax.hpp"
#include "MarkdownRendering/Text/FrontMatter.hpp"
#include "MarkdownRendering/Text/UTF8Search.hpp"
#include "Platform/Unicode.hpp"

namespace quillet {

RenderedDocument MarkdownRenderer::render(std::string_view text, const RenderOptions& options) {
    FrontMatter::Located split = FrontMatter::locate(text);
    // The text is copied only when a step changes it: most documents hold no math and no
    // footnote definition, and are parsed where they lie.
    std::string_view parsedText = split.body;
    std::string changed;
    MathExtraction extraction;
    if (parsedText.find('$') != std::string_view::npos) {
        extraction = MathExtractor::extract(parsedText);
        changed = std::move(extraction.text);
        parsedText = changed;
    }
    if (UTF8Search::contains(parsedText, "[^")) {
        std::string protectedText = FootnoteSyntax::protectDefinitions(parsedText);
        changed = std::move(protectedText);
        parsedText = changed;
    }
    MarkdownDocument document = MarkdownDocument::parse(parsedText);

    HTMLBuilder builder;
    builder.output.reserve(parsedText.size() + parsedText.size() / 2);
    builder.options = std::make_shared<const RenderOptions>(options);
    builder.lineOffset = split.bodyLineOffset;
    builder.math = MathFormulas::from(extraction);

    if (split.frontMatter && !unicode::trimmed(*split.frontMatter).empty()) {
        builder.appendFrontMatter(*split.frontMatter, 0);
    }
    builder.visit(document.root());

    RenderedDocument rendered;
    rendered.html = std::move(builder.output);
    rendered.outline = std::move(builder.outline);
    rendered.frontMatter = std::move(split.frontMatter);
    rendered.hasMath = builder.usedMath;
    rendered.hasMermaid = builder.usedMermaid;
    return rendered;
}

} // namespace quillet
