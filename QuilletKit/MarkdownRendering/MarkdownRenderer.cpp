/*
 * Turns Markdown text into an HTML fragment in one pass: the text is prepared and parsed, a
 * builder carrying the options, line offset and extracted formulas walks the tree, and its output
 * and findings move into the returned document.
 */
#include "MarkdownRendering/MarkdownRenderer.hpp"

#include "MarkdownRendering/HTMLBuilder.hpp"
#include "MarkdownRendering/PreparedMarkdown.hpp"
#include "MarkdownRendering/Syntax/MarkdownDocument.hpp"
#include "MarkdownText/FrontMatter.hpp"
#include "Platform/Unicode.hpp"

namespace quillet {

RenderedDocument MarkdownRenderer::render(std::string_view text, const RenderOptions& options) {
    PreparedMarkdown prepared = PreparedMarkdown::prepare(text);
    FrontMatter::Located& split = prepared.split;
    MathExtraction& extraction = prepared.extraction;
    const std::string_view parsedText = prepared.parsedText();
    // The page shows no carets: its HTML reads the positions of blocks only.
    MarkdownDocument document = MarkdownDocument::parse(parsedText, false);

    HTMLBuilder builder;
    // Reserves one and a half times the parsed size: 1500 bytes for 1000.
    builder.output.reserve(parsedText.size() + parsedText.size() / 2);
    builder.options = std::make_shared<const RenderOptions>(options);
    builder.lineOffset = split.bodyLineOffset;
    builder.math = MathFormulas::from(extraction);

    // Blank front matter writes no HTML, yet is still handed over in the result below.
    if (split.frontMatter && !unicode::trimmed(*split.frontMatter).empty()) {
        builder.appendFrontMatter(*split.frontMatter, 0);
    }
    builder.visit(document.root());

    RenderedDocument rendered;
    rendered.html = std::move(builder.output);
    rendered.outline = std::move(builder.outline);
    // Moved out of split only now, since appendFrontMatter above has to read it first.
    rendered.frontMatter = std::move(split.frontMatter);
    rendered.hasMath = builder.usedMath;
    rendered.hasMermaid = builder.usedMermaid;
    return rendered;
}

} // namespace quillet
