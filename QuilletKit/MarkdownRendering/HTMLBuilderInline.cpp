// Inline visits of the builder. Text is written run by run (a run is a maximal sequence of
// consecutive text nodes), because the constructs the parser does not know (formulas, and
// the grammars added on top) may span the node boundaries the parser happened to make.
// Each run passes through the text stages in a fixed order; a stage hands the stretches it
// does not consume to the next one, and the last one escapes.
#include "MarkdownRendering/HTMLBuilder.hpp"
#include "MarkdownRendering/Math/MathRenderer.hpp"
#include "MarkdownRendering/Text/HTMLEscaping.hpp"
#include "Platform/Unicode.hpp"

namespace quillet {

using HTMLEscaping::Quotes;

namespace {

// Link targets that would run script or smuggle in a document are not written.
bool isSafeDestination(std::string_view destination, bool isImage) {
    std::string lowered = unicode::asciiLowercased(unicode::trimmed(destination));
    auto startsWith = [&](std::string_view prefix) { return lowered.compare(0, prefix.size(), prefix) == 0; };
    if (startsWith("javascript:") || startsWith("vbscript:") || startsWith("file:")) return false;
    if (startsWith("data:")) {
        return isImage && (startsWith("data:image/png") || startsWith("data:image/gif") ||
                           startsWith("data:image/jpeg") || startsWith("data:image/webp"));
    }
    return true;
}

} // namespace

void HTMLBuilder::visitInlineChildren(const MarkdownNode& container) {
    std::string pending;
    auto flush = [&] {
        if (pending.empty()) return;
        appendText(pending);
        pending.clear();
    };
    for (const MarkdownNode& child : container.children()) {
        if (child.kind() == MarkdownNodeKind::text) {
            pending += child.literal();
            continue;
        }
        flush();
        visit(child);
    }
    flush();
}

void HTMLBuilder::visitText(const MarkdownNode& node) {
    appendText(node.literal());
}

// MARK: Text stages

void HTMLBuilder::appendText(std::string_view text) {
    if (linkDepth > 0) {
        // Inside a link nothing becomes a link or a formula of its own; a formula's source
        // is shown as it was typed.
        HTMLEscaping::appendEscaped(output, restoreMath(text));
        return;
    }
    appendMathAndTags(text);
}

void HTMLBuilder::appendMathAndTags(std::string_view text) {
    std::size_t done = 0;
    for (const MathPlaceholder& placeholder : MathExtractor::placeholders(text)) {
        appendTagsAndLinks(text.substr(done, placeholder.range.lowerBound - done));
        done = placeholder.range.upperBound;
        if (placeholder.index < 0 || static_cast<std::size_t>(placeholder.index) >= math->spans.size())
            continue;
        appendInlineFormula(math->spans[placeholder.index], {});
    }
    appendTagsAndLinks(text.substr(done));
}

void HTMLBuilder::appendTagsAndLinks(std::string_view text) {
    HTMLEscaping::appendEscaped(output, text);
}

void HTMLBuilder::appendInlineFormula(const MathSpan& span, std::string_view attributes) {
    usedMath = true;
    std::optional<std::string> html = MathRenderer::shared()->render(span);
    if (!html) {
        output += "<code class=\"math-error\"";
        output += attributes;
        output += '>';
        HTMLEscaping::appendEscaped(output, span.tex);
        output += "</code>";
        return;
    }
    if (!attributes.empty() && html->compare(0, 5, "<span") == 0) {
        output += "<span";
        output += attributes;
        output.append(*html, 5);
    } else {
        output += *html;
    }
}

// MARK: Inline containers

void HTMLBuilder::visitEmphasis(const MarkdownNode& node) {
    output += "<em>";
    visitInlineChildren(node);
    output += "</em>";
}

void HTMLBuilder::visitStrong(const MarkdownNode& node) {
    output += "<strong>";
    visitInlineChildren(node);
    output += "</strong>";
}

void HTMLBuilder::visitStrikethrough(const MarkdownNode& node) {
    output += "<del>";
    visitInlineChildren(node);
    output += "</del>";
}

void HTMLBuilder::visitLink(const MarkdownNode& node) {
    std::string destination = restoreMath(node.destination());
    output += "<a";
    if (isSafeDestination(destination, false)) {
        output += " href=\"";
        HTMLEscaping::appendEscaped(output, destination, Quotes::escaped);
        output += '"';
    }
    if (!node.title().empty()) {
        output += " title=\"";
        HTMLEscaping::appendEscaped(output, restoreMath(node.title()), Quotes::escaped);
        output += '"';
    }
    output += '>';
    ++linkDepth;
    visitInlineChildren(node);
    --linkDepth;
    output += "</a>";
}

void HTMLBuilder::visitImage(const MarkdownNode& node) {
    std::string source = restoreMath(node.destination());
    output += "<img";
    if (isSafeDestination(source, true)) {
        output += " src=\"";
        HTMLEscaping::appendEscaped(output, source, Quotes::escaped);
        output += '"';
    }
    output += " alt=\"";
    HTMLEscaping::appendEscaped(output, restoreMath(node.plainText()), Quotes::escaped);
    output += '"';
    if (!node.title().empty()) {
        output += " title=\"";
        HTMLEscaping::appendEscaped(output, restoreMath(node.title()), Quotes::escaped);
        output += '"';
    }
    output += '>';
}

// MARK: Code, breaks and raw HTML

void HTMLBuilder::visitInlineCode(const MarkdownNode& node) {
    output += "<code>";
    HTMLEscaping::appendEscaped(output, restoreMath(node.literal()));
    output += "</code>";
}

void HTMLBuilder::visitSoftBreak(const MarkdownNode&) {
    output += '\n';
}

void HTMLBuilder::visitLineBreak(const MarkdownNode&) {
    output += "<br>\n";
}

void HTMLBuilder::visitInlineHTML(const MarkdownNode& node) {
    output += safeHTML(node.literal());
}

} // namespace quillet
