// Block visits of the builder: paragraphs and display formulas, quotations, code, diagram
// and formula blocks, lists, tables, thematic breaks and raw HTML blocks.
#include "MarkdownRendering/CodeHighlighter.hpp"
#include "MarkdownRendering/HTMLBuilder.hpp"
#include "MarkdownRendering/Math/MathRenderer.hpp"
#include "MarkdownRendering/Text/HTMLEscaping.hpp"
#include "Platform/Unicode.hpp"

#include <charconv>

namespace quillet {

using HTMLEscaping::Quotes;

// MARK: Paragraphs

std::optional<std::int64_t> HTMLBuilder::soleMathPlaceholder(std::string_view text) {
    const std::string_view open = MathExtractor::opening, close = MathExtractor::closing;
    if (text.size() <= open.size() + close.size() || text.substr(0, open.size()) != open ||
        text.substr(text.size() - close.size()) != close) {
        return std::nullopt;
    }
    std::string_view digits = text.substr(open.size(), text.size() - open.size() - close.size());
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

void HTMLBuilder::appendDisplayFormula(const MathSpan& span, std::string_view attributes) {
    usedMath = true;
    MathSpan display{span.tex, true};
    if (std::optional<std::string> html = MathRenderer::shared()->render(display)) {
        output += "<div class=\"math-display\"";
        output += attributes;
        output += '>';
        output += *html;
        output += "</div>\n";
    } else {
        output += "<pre class=\"math-error\"";
        output += attributes;
        output += '>';
        HTMLEscaping::appendEscaped(output, span.tex);
        output += "</pre>\n";
    }
}

void HTMLBuilder::visitParagraph(const MarkdownNode& node) {
    std::string text = node.plainText();
    std::string_view trimmed = unicode::trimmed(text);
    alertMarkerPending = false;

    if (std::optional<std::int64_t> index = soleMathPlaceholder(trimmed);
        index && *index >= 0 && static_cast<std::size_t>(*index) < math->spans.size()) {
        appendDisplayFormula(math->spans[*index], lineAttribute(node));
        return;
    }

    HTMLBuilder sub = subBuilder();
    if (sub.pendingCheckbox) {
        sub.output += *sub.pendingCheckbox;
        sub.pendingCheckbox.reset();
    }
    sub.visitInlineChildren(node);
    carryBack(sub);
    pendingCheckbox.reset();

    const MarkdownNode* parent = node.parent();
    bool inListItem = parent && parent->kind() == MarkdownNodeKind::listItem;
    if (inListItem && !tightLists.empty() && tightLists.back()) {
        output += sub.output;
        output += '\n';
        return;
    }
    output += "<p";
    output += lineAttribute(node);
    output += '>';
    output += sub.output;
    output += "</p>\n";
}

// MARK: Block quotes

void HTMLBuilder::visitBlockQuote(const MarkdownNode& node) {
    output += "<blockquote";
    output += lineAttribute(node);
    output += ">\n";
    ++quoteDepth;
    descendInto(node);
    --quoteDepth;
    output += "</blockquote>\n";
}

// MARK: Code, diagram and formula blocks

std::optional<std::string> HTMLBuilder::languageName(std::string_view infoString) {
    std::size_t start = infoString.find_first_not_of(" {,");
    if (start == std::string_view::npos) return std::nullopt;
    std::size_t end = infoString.find_first_of(" {,", start);
    return unicode::lowercased(infoString.substr(start, end == std::string_view::npos ? end : end - start));
}

void HTMLBuilder::visitCodeBlock(const MarkdownNode& node) {
    std::optional<std::string> language = languageName(node.infoString());
    // The extractor also scans lines that the parser then takes for indented code (or code
    // fenced inside a quotation or list); their formulas go back to the text as written.
    std::string code = restoreMath(node.literal());
    if (!code.empty() && code.back() == '\n') code.pop_back();

    if (language == "mermaid") {
        usedMermaid = true;
        output += "<pre class=\"mermaid\"";
        output += lineAttribute(node);
        output += '>';
        HTMLEscaping::appendEscaped(output, code);
        output += "</pre>\n";
        return;
    }
    if (language == "math") {
        appendDisplayFormula(MathSpan{code, true}, lineAttribute(node));
        return;
    }

    std::optional<std::string> highlighted;
    if (language && options->highlightCode)
        highlighted = CodeHighlighter::shared()->highlight(code, *language);
    output += "<pre";
    output += lineAttribute(node);
    output += "><code";
    if (language) {
        output += " class=\"";
        HTMLEscaping::appendEscaped(output, "language-" + *language + (highlighted ? " hljs" : ""),
                                    Quotes::escaped);
        output += '"';
    }
    output += '>';
    if (highlighted)
        output += *highlighted;
    else
        HTMLEscaping::appendEscaped(output, code);
    output += "</code></pre>\n";
}

// MARK: Thematic breaks and raw HTML

void HTMLBuilder::visitThematicBreak(const MarkdownNode& node) {
    output += "<hr";
    output += lineAttribute(node);
    output += ">\n";
}

// Until raw HTML goes through the sanitizer it is shown as text, never interpreted.
std::string HTMLBuilder::safeHTML(std::string_view raw) const {
    return HTMLEscaping::escape(restoreMath(raw));
}

void HTMLBuilder::visitHTMLBlock(const MarkdownNode& node) {
    std::string_view raw = node.literal();
    if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
    output += safeHTML(raw);
    output += '\n';
}

// MARK: Lists

void HTMLBuilder::visitListItems(const MarkdownNode& list) {
    tightLists.push_back(list.isTightInParser());
    descendInto(list);
    tightLists.pop_back();
}

void HTMLBuilder::visitOrderedList(const MarkdownNode& node) {
    output += "<ol";
    if (node.listStart() != 1) output += " start=\"" + std::to_string(node.listStart()) + "\"";
    output += lineAttribute(node);
    output += ">\n";
    visitListItems(node);
    output += "</ol>\n";
}

void HTMLBuilder::visitUnorderedList(const MarkdownNode& node) {
    output += "<ul";
    output += lineAttribute(node);
    output += ">\n";
    visitListItems(node);
    output += "</ul>\n";
}

void HTMLBuilder::visitListItem(const MarkdownNode& node) {
    std::optional<bool> checkbox = node.checkbox();
    output += checkbox ? "<li class=\"task-list-item\"" : "<li";
    output += lineAttribute(node);
    output += '>';
    if (checkbox) {
        std::string markup =
            *checkbox ? "<input type=\"checkbox\" disabled checked> " : "<input type=\"checkbox\" disabled> ";
        const MarkdownNode* first = node.firstChild();
        if (first && first->kind() == MarkdownNodeKind::paragraph)
            pendingCheckbox = std::move(markup);
        else
            output += markup;
    }
    descendInto(node);
    pendingCheckbox.reset();
    output += "</li>\n";
}

// MARK: Tables

void HTMLBuilder::visitTable(const MarkdownNode& node) {
    columnAlignments = node.columnAlignments();
    output += "<table";
    output += lineAttribute(node);
    output += ">\n";
    descendInto(node);
    output += "</table>\n";
}

void HTMLBuilder::visitTableHead(const MarkdownNode& node) {
    inTableHead = true;
    columnIndex = 0;
    tableRow = 0;
    output += "<thead>\n<tr";
    output += lineAttribute(node);
    output += ">\n";
    descendInto(node);
    output += "</tr>\n</thead>\n";
    inTableHead = false;
}

void HTMLBuilder::visitTableBody(const MarkdownNode& node) {
    if (!node.hasChildren()) return;
    output += "<tbody>\n";
    descendInto(node);
    output += "</tbody>\n";
}

void HTMLBuilder::visitTableRow(const MarkdownNode& node) {
    columnIndex = 0;
    ++tableRow;
    output += "<tr";
    output += lineAttribute(node);
    output += ">\n";
    descendInto(node);
    output += "</tr>\n";
}

void HTMLBuilder::visitTableCell(const MarkdownNode& node) {
    const char* element = inTableHead ? "th" : "td";
    output += '<';
    output += element;
    if (columnIndex >= 0 && static_cast<std::size_t>(columnIndex) < columnAlignments.size()) {
        if (const auto& alignment = columnAlignments[columnIndex]) {
            switch (*alignment) {
            case ColumnAlignment::left:
                output += " align=\"left\"";
                break;
            case ColumnAlignment::center:
                output += " align=\"center\"";
                break;
            case ColumnAlignment::right:
                output += " align=\"right\"";
                break;
            }
        }
    }
    output += '>';
    visitInlineChildren(node);
    output += "</";
    output += element;
    output += ">\n";
    ++columnIndex;
}

} // namespace quillet
