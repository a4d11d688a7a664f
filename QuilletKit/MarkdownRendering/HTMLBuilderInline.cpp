// Inline visits of the builder. Text is written run by run (a run is a maximal sequence of
// consecutive text nodes), because the constructs the parser does not know (highlights,
// wiki links, footnote marks, formulas, tags, bare addresses) may span the node boundaries
// the parser happened to make. Each run passes through the text stages in a fixed order; a
// stage hands the stretches it does not consume to the next one, and the last one escapes.
// In live mode a run carries one body range per UTF-16 unit, so that ordinary text becomes
// visible units of its container and every atom (wiki link, footnote mark, formula) knows
// its source range.
#include "MarkdownRendering/HTMLBuilder.hpp"
#include "MarkdownRendering/LiveContext.hpp"
#include "MarkdownRendering/Math/MathRenderer.hpp"
#include "MarkdownText/Autolinker.hpp"
#include "MarkdownText/FootnoteSyntax.hpp"
#include "MarkdownText/HTMLEscaping.hpp"
#include "MarkdownText/TagSyntax.hpp"
#include "MarkdownText/UTF8Search.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>

namespace quillet {

using HTMLEscaping::Quotes;
using Bound = SourcePositions::Bound;

// MARK: The inline walk

namespace {

// Highlight marks need "=" in a text child; most containers hold none, and their runs are
// written without a list of marks per run.
bool mayHoldHighlights(const MarkdownNode& container) {
    for (const MarkdownNode& child : container.children())
        if (child.kind() == MarkdownNodeKind::text && child.literal().find('=') != std::string_view::npos)
            return true;
    return false;
}

} // namespace

void HTMLBuilder::visitInlineChildren(const MarkdownNode& container) {
    const std::vector<std::vector<HighlightSyntax::Mark>> marks =
        mayHoldHighlights(container) ? HighlightSyntax::marks(container)
                                     : std::vector<std::vector<HighlightSyntax::Mark>>();
    static const std::vector<HighlightSyntax::Mark> noMarks;
    std::optional<OpenHighlight> open;
    std::vector<OpenTag> openTags;
    // A run of one text node (the common case) is written from the node's own text; only a
    // longer run is put together.
    std::string_view pendingText;
    std::string joinedText;
    Units pendingUnits;
    std::size_t run = 0;

    auto flush = [&] {
        if (pendingText.empty()) return;
        appendText(pendingText, pendingUnits.view(), run < marks.size() ? marks[run] : noMarks, open);
        ++run;
        pendingText = {};
        joinedText.clear();
        pendingUnits.clear();
    };
    for (const MarkdownNode& child : container.children()) {
        if (child.kind() == MarkdownNodeKind::text) {
            if (map) {
                Units units = alignedUnits(child);
                if (pendingUnits.empty())
                    pendingUnits = std::move(units);
                else
                    pendingUnits.append(units.view());
            }
            if (pendingText.empty()) {
                pendingText = child.literal();
            } else if (!child.literal().empty()) {
                if (joinedText.empty()) joinedText = pendingText;
                joinedText += child.literal();
                pendingText = joinedText;
            }
            continue;
        }
        flush();
        if (child.kind() == MarkdownNodeKind::inlineHTML) recordTag(child, openTags);
        visit(child);
    }
    flush();
}

void HTMLBuilder::visitText(const MarkdownNode& node) {
    appendText(node.literal(), {});
}

// MARK: Highlight marks

void HTMLBuilder::appendText(std::string_view text, UnitView units,
                             const std::vector<HighlightSyntax::Mark>& highlights,
                             std::optional<OpenHighlight>& open) {
    if (highlights.empty()) {
        appendText(text, units);
        return;
    }
    const std::u16string u = unicode::toUTF16(text);
    const auto length = static_cast<std::int64_t>(u.size());
    const bool aligned = live && units.size() == u.size();
    auto piece = [&](std::int64_t from, std::int64_t to) {
        const std::string part = unicode::toUTF8(std::u16string_view(u).substr(
            static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
        appendText(part,
                   aligned ? units.slice(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from))
                           : UnitView());
    };
    std::int64_t c = 0;
    for (const HighlightSyntax::Mark& mark : highlights) {
        const std::int64_t d = mark.offset;
        if (d < c || d + 2 > length) continue;
        if (c < d) piece(c, d);
        const auto at = static_cast<std::size_t>(d);
        if (mark.isOpening) {
            output += "<mark>";
            if (aligned) open = OpenHighlight{units[at].first, units[at + 1].second};
        } else {
            output += "</mark>";
            if (aligned && open) {
                const std::int64_t outerEnd = units[at + 1].second;
                const std::int64_t contentEnd = units[at].first;
                if (open->content >= open->start && outerEnd >= contentEnd) {
                    const SourcePositions& positions = *live->positions;
                    live->layout.inlines.push_back(
                        LiveLayout::Inline{{positions.original(open->start, Bound::start),
                                            positions.original(outerEnd, Bound::end)},
                                           {positions.original(open->content, Bound::start),
                                            positions.original(contentEnd, Bound::end)}});
                }
            }
        }
        c = d + 2;
    }
    if (c < length) piece(c, length);
}

// MARK: Wiki links

void HTMLBuilder::appendText(std::string_view text, UnitView units) {
    // Every stage before the bare addresses starts at a "[" (wiki links "[[", footnote marks
    // "[^"), a "#" (tags) or a private-use character (formula placeholders, protected footnote
    // definitions, whose UTF-8 begins with 0xEE). Most text holds none of them, and outside live
    // mode it goes straight to the last stage, or with a "#" or a lone "[" to the tags' stage;
    // inside a link, where only formulas are looked for, it is escaped as it is.
    if (!live) {
        const bool opensAny = UTF8Search::containsAnyByte(text, '[', '#', '\xEE');
        if (!opensAny || (text.find('\xEE') == std::string_view::npos && !UTF8Search::contains(text, "[[") &&
                          !UTF8Search::contains(text, "[^"))) {
            if (linkDepth > 0) {
                HTMLEscaping::appendEscaped(output, text);
            } else if (!opensAny) {
                if (!text.empty()) Autolinker::appendLinkified(output, text);
            } else {
                UnitCounter counter;
                appendTagsAndLinks(TextSlice::of(text, units, &counter));
            }
            return;
        }
    }
    UnitCounter counter;
    const TextSlice whole = TextSlice::of(text, units, &counter);
    if (linkDepth > 0) {
        appendLinkText(whole);
        return;
    }
    std::size_t done = 0;
    for (const WikiLinkMatch& match : WikiLinkSyntax::matches(text)) {
        appendPlainText(whole.part(done, match.range.lowerBound));
        appendWikiLink(match.link,
                       atomAttributes(whole.part(match.range.lowerBound, match.range.upperBound)));
        done = match.range.upperBound;
    }
    appendPlainText(whole.part(done, text.size()));
}

// Inside a link nothing becomes a link of its own, and a formula is shown as it was typed:
// the link's text stays one piece of text. In live mode each unit of a formula's source
// stands for the whole formula.
void HTMLBuilder::appendLinkText(const TextSlice& slice) {
    const std::string_view text = slice.text();
    std::size_t done = 0;
    auto plain = [&](const TextSlice& part) {
        addVisible(units(part));
        const std::string_view piece = part.text();
        if (piece.find(FootnoteSyntax::definitionMarker) == std::string_view::npos)
            HTMLEscaping::appendEscaped(output, piece);
        else
            HTMLEscaping::appendEscaped(output, restoreBrackets(piece));
    };
    for (const MathPlaceholder& placeholder : MathExtractor::placeholders(text)) {
        plain(slice.part(done, placeholder.range.lowerBound));
        done = placeholder.range.upperBound;
        if (placeholder.index < 0 || static_cast<std::size_t>(placeholder.index) >= math->sources.size())
            continue;
        const std::string& source = math->sources[static_cast<std::size_t>(placeholder.index)];
        const UnitView own = units(slice.part(placeholder.range.lowerBound, placeholder.range.upperBound));
        if (!own.empty())
            addVisible(
                Units(unicode::utf16Length(source), UnitRange{own.front().first, own.back().second}).view());
        HTMLEscaping::appendEscaped(output, source);
    }
    plain(slice.part(done, text.size()));
}

void HTMLBuilder::appendWikiLink(const WikiLink& link, std::string_view atom) {
    if (link.isEmbed) {
        appendInlineEmbed(link, atom);
        return;
    }
    const std::string text = HTMLEscaping::escape(link.displayText());
    if (!options->resolveWikiLink) {
        output += "<span class=\"wikilink\"";
        output += atom;
        output += '>';
        output += text;
        output += "</span>";
        return;
    }
    if (link.target.empty()) {
        std::string fragment;
        if (link.heading)
            fragment = HeadingSlugger::baseSlug(*link.heading);
        else if (link.blockID)
            fragment = "^" + *link.blockID;
        output += "<a class=\"wikilink\"";
        output += atom;
        output += " href=\"#";
        HTMLEscaping::appendEscaped(output, fragment, Quotes::escaped);
        output += "\">";
        output += text;
        output += "</a>";
        return;
    }
    std::optional<std::string> url = options->resolveWikiLink(link);
    if (!url) {
        appendWikiAnchor("wikilink unresolved", atom,
                         options->newNoteLink ? options->newNoteLink(link) : std::string("#"), text,
                         "还没有这篇笔记，点击创建");
        return;
    }
    appendWikiAnchor("wikilink", atom, href(*url, link), text);
}

void HTMLBuilder::appendWikiAnchor(std::string_view classes, std::string_view atom, std::string_view target,
                                   std::string_view text, std::string_view title) {
    output += "<a class=\"";
    output += classes;
    output += '"';
    output += atom;
    output += " href=\"";
    HTMLEscaping::appendEscaped(output, target, Quotes::escaped);
    output += '"';
    if (!title.empty()) {
        output += " title=\"";
        output += title;
        output += '"';
    }
    output += '>';
    output += text;
    output += "</a>";
}

// MARK: Footnote marks, formulas, tags and addresses

void HTMLBuilder::appendPlainText(const TextSlice& slice) {
    if (slice.begin >= slice.end) return;
    std::size_t done = slice.begin;
    for (const FootnoteMatch& match :
         FootnoteSyntax::matches(slice.whole, TextRange{slice.begin, slice.end})) {
        appendMathAndTags(slice.within(done, match.range.lowerBound));
        output += match.isDefinition ? "<sup class=\"footnote-def\"" : "<sup class=\"footnote-ref\"";
        output += atomAttributes(slice.within(match.range.lowerBound, match.range.upperBound));
        output += '>';
        HTMLEscaping::appendEscaped(output, match.label);
        output += "</sup>";
        done = match.range.upperBound;
    }
    appendMathAndTags(slice.within(done, slice.end));
}

void HTMLBuilder::appendMathAndTags(const TextSlice& slice) {
    if (slice.begin >= slice.end) return;
    const std::string_view text = slice.text();
    std::size_t done = 0;
    for (const MathPlaceholder& placeholder : MathExtractor::placeholders(text)) {
        appendTagsAndLinks(slice.part(done, placeholder.range.lowerBound));
        done = placeholder.range.upperBound;
        if (placeholder.index < 0 || static_cast<std::size_t>(placeholder.index) >= math->spans.size())
            continue;
        appendInlineFormula(
            math->spans[static_cast<std::size_t>(placeholder.index)],
            atomAttributes(slice.part(placeholder.range.lowerBound, placeholder.range.upperBound)));
    }
    appendTagsAndLinks(slice.part(done, text.size()));
}

void HTMLBuilder::appendTagsAndLinks(const TextSlice& slice) {
    if (slice.begin >= slice.end) return;
    addVisible(units(slice));
    // A footnote definition line that the footnote grammar turned down still shows its "[".
    std::string_view text = slice.text();
    std::string restored;
    if (text.find(FootnoteSyntax::definitionMarker) != std::string_view::npos) {
        restored = restoreBrackets(text);
        text = restored;
    }
    std::size_t done = 0;
    for (const TagMatch& match : TagSyntax::matches(text)) {
        Autolinker::appendLinkified(output, text.substr(done, match.range.lowerBound - done));
        const std::string label = HTMLEscaping::escape("#" + match.name);
        if (options->tagLink) {
            output += "<a class=\"tag\" href=\"";
            HTMLEscaping::appendEscaped(output, options->tagLink(match.name), Quotes::escaped);
            output += "\">";
            output += label;
            output += "</a>";
        } else {
            output += "<span class=\"tag\">";
            output += label;
            output += "</span>";
        }
        done = match.range.upperBound;
    }
    Autolinker::appendLinkified(output, text.substr(done));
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

// MARK: Emphasis and raw HTML

void HTMLBuilder::visitEmphasis(const MarkdownNode& node) {
    output += "<em>";
    visitInlineChildren(node);
    output += "</em>";
    recordInline(node);
}

void HTMLBuilder::visitStrong(const MarkdownNode& node) {
    output += "<strong>";
    visitInlineChildren(node);
    output += "</strong>";
    recordInline(node);
}

void HTMLBuilder::visitStrikethrough(const MarkdownNode& node) {
    output += "<del>";
    visitInlineChildren(node);
    output += "</del>";
    recordInline(node);
}

void HTMLBuilder::visitInlineHTML(const MarkdownNode& node) {
    output += safeHTML(node.literal());
    advanceCursor(node);
}

// MARK: Inline code and line breaks

void HTMLBuilder::visitInlineCode(const MarkdownNode& node) {
    // Formulas are not taken out of code spans; a placeholder here would be a stray one.
    std::string restored;
    const std::string_view code = restoredSource(node.literal(), restored);
    if (live && map && node.range()) {
        const SourcePositions& positions = *live->positions;
        const std::u16string_view body = positions.body();
        const std::int64_t o = positions.bodyOffset(node.range()->lowerBound);
        const std::int64_t e = positions.bodyOffset(node.range()->upperBound);
        std::int64_t k = 0;
        while (o + k < e && body[static_cast<std::size_t>(o + k)] == u'`')
            ++k;
        const std::int64_t t = o + k >= e || o >= e ? std::max(o, e) : o + k;
        const std::u16string visible = unicode::toUTF16(code);
        Units pairs = positions.align(visible, t, map->limit, SourcePositions::LineFeeds::asSpaces)
                          .value_or(Units(visible.size(), UnitRange{t, t}));
        map->add(pairs, positions);
        map->cursor = std::max(map->cursor, e);
        // The closing backtick run is as long as the opening one.
        live->layout.inlines.push_back(LiveLayout::Inline{
            {positions.original(o, Bound::start), positions.original(e, Bound::end)},
            {positions.original(t, Bound::start), positions.original(std::max(e - k, t), Bound::end)}});
    }
    output += "<code>";
    HTMLEscaping::appendEscaped(output, code);
    output += "</code>";
}

void HTMLBuilder::visitSoftBreak(const MarkdownNode&) {
    if (live && map) {
        appendTrailingBlanks(*map, output, std::nullopt, true);
        map->addLineBreak(ContainerMap::LineBreak::soft, *live->positions);
    }
    output += '\n';
}

void HTMLBuilder::visitLineBreak(const MarkdownNode&) {
    if (live && map) map->addLineBreak(ContainerMap::LineBreak::hard, *live->positions);
    output += "<br>\n";
}

} // namespace quillet
