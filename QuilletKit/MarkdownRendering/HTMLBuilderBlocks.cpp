// Block visits of the builder: paragraphs (display formulas, note embeds, block ids, tight
// list content), quotations and alerts, code, diagram and formula blocks, lists and task
// items, tables, thematic breaks and raw HTML blocks. In live mode every editable text gets a
// container with its source map, and every uneditable block an atom's source range.
#include "MarkdownRendering/CodeHighlighter.hpp"
#include "MarkdownRendering/GitHubAlert.hpp"
#include "MarkdownRendering/HTMLBuilder.hpp"
#include "MarkdownRendering/HTMLSanitizer.hpp"
#include "MarkdownRendering/LiveContext.hpp"
#include "MarkdownRendering/MarkdownRenderer.hpp"
#include "MarkdownRendering/Math/MathRenderer.hpp"
#include "MarkdownText/EmbedSection.hpp"
#include "MarkdownText/HTMLEscaping.hpp"
#include "Platform/Split.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <charconv>

namespace quillet {

using HTMLEscaping::Quotes;
using Bound = SourcePositions::Bound;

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

std::optional<WikiLink> HTMLBuilder::soleEmbed(std::string_view text) {
    if (text.size() < 5 || text.substr(0, 3) != "![[" || text.substr(text.size() - 2) != "]]")
        return std::nullopt;
    std::vector<WikiLinkMatch> matches = WikiLinkSyntax::matches(text);
    if (matches.size() != 1 || matches[0].range.lowerBound != 0 || matches[0].range.upperBound != text.size())
        return std::nullopt;
    return std::move(matches[0].link);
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

std::optional<std::string> HTMLBuilder::embedBlock(const WikiLink& link, std::string_view attributes) {
    if (isImage(link.target)) return std::nullopt;
    // One level deep: a note shown inside another note shows its own embeds as links, which
    // also keeps a note that embeds itself from expanding without end.
    if (options->embedDepth >= 1) return std::nullopt;
    if (!options->resolveWikiLink || !options->loadNote) return std::nullopt;
    std::optional<std::string> url = options->resolveWikiLink(link);
    if (!url) return std::nullopt;
    std::optional<std::string> text = options->loadNote(*url);
    if (!text) return std::nullopt;

    RenderOptions embedded = *options;
    embedded.embedDepth = options->embedDepth + 1;
    embedded.documentURL = *url;
    RenderedDocument rendered =
        MarkdownRenderer::render(EmbedSection::extract(*text, link.heading, link.blockID), embedded);
    usedMath = usedMath || rendered.hasMath;
    usedMermaid = usedMermaid || rendered.hasMermaid;

    std::string markup = "<div class=\"embed\"";
    markup += attributes;
    markup += "><div class=\"embed-title\"><a class=\"wikilink\" href=\"";
    HTMLEscaping::appendEscaped(markup, href(*url, link), Quotes::escaped);
    markup += "\">";
    HTMLEscaping::appendEscaped(markup, link.displayText());
    markup += "</a></div>\n";
    markup += rendered.html;
    markup += "</div>\n";
    return markup;
}

std::optional<std::int64_t> HTMLBuilder::alertMarkerLength(std::string_view content) {
    const std::u16string units = unicode::toUTF16(unicode::prefixGraphemes(content, 64));
    const std::size_t limit = units.size();
    if (limit < 2 || units[0] != u'[' || units[1] != u'!') return std::nullopt;
    std::size_t i = 2;
    auto isLetter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    while (i < limit && isLetter(units[i]))
        ++i;
    if (i == 2 || i >= limit || units[i] != u']') return std::nullopt;
    ++i;
    while (i < limit && (units[i] == u' ' || units[i] == u'\t'))
        ++i;
    if (i < limit && units[i] == u'\n') ++i;
    return static_cast<std::int64_t>(i);
}

namespace {

// A paragraph is a formula block, an embed or carries a block id only by what its plain text,
// trimmed, begins or ends with: a formula placeholder (lead byte 0xEE) or the "!" of "![[" at
// the start, a "^" and letters, digits or hyphens up to the end. Both ends are read from the
// leaves that give the plain text its parts, so that most paragraphs' text is not put together
// for those tests.
//
// The next node under `root` in document order (`forward`) or in the reverse of it; a leaf's
// children, if any, are not the plain text's.
const MarkdownNode* nextNode(const MarkdownNode* node, const MarkdownNode& root, bool forward) {
    if (!node->ownPlainText()) {
        if (const MarkdownNode* child = forward ? node->firstChild() : node->lastChild()) return child;
    }
    for (; node != &root; node = node->parent()) {
        if (const MarkdownNode* sibling = forward ? node->nextSibling() : node->previousSibling())
            return sibling;
    }
    return nullptr;
}

bool mayBeginSpecially(const MarkdownNode& paragraph) {
    for (const MarkdownNode* node = nextNode(&paragraph, paragraph, true); node;
         node = nextNode(node, paragraph, true)) {
        const std::optional<std::string_view> own = node->ownPlainText();
        if (!own) continue;
        const std::string_view text = *own;
        for (std::size_t i = 0; i < text.size();) {
            const std::size_t start = i;
            const char32_t scalar = unicode::nextCodePoint(text, i);
            if (!unicode::isWhitespace(scalar))
                return text[start] == '!' || static_cast<unsigned char>(text[start]) == 0xEE;
        }
    }
    return false;
}

bool mayEndInBlockID(const MarkdownNode& paragraph) {
    bool trailingBlanks = true, idCharacters = false;
    for (const MarkdownNode* node = nextNode(&paragraph, paragraph, false); node;
         node = nextNode(node, paragraph, false)) {
        const std::optional<std::string_view> own = node->ownPlainText();
        if (!own) continue;
        const std::string_view text = *own;
        for (std::size_t end = text.size(); end > 0;) {
            std::size_t start = end - 1;
            while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
                --start;
            std::size_t next = start;
            const char32_t scalar = unicode::nextCodePoint(text, next);
            end = start;
            if (trailingBlanks && unicode::isWhitespace(scalar)) continue;
            trailingBlanks = false;
            if ((scalar >= U'A' && scalar <= U'Z') || (scalar >= U'a' && scalar <= U'z') ||
                (scalar >= U'0' && scalar <= U'9') || scalar == U'-') {
                idCharacters = true;
                continue;
            }
            return scalar == U'^' && idCharacters;
        }
    }
    return false;
}

bool mayBeSpecialParagraph(const MarkdownNode& paragraph) {
    return mayBeginSpecially(paragraph) || mayEndInBlockID(paragraph);
}

// Room for a paragraph's HTML: its text's own size and a little over, so that a long
// paragraph's output is not copied again at every doubling as it grows.
std::size_t expectedContentBytes(const MarkdownNode& node) {
    std::size_t bytes = 0;
    for (const MarkdownNode& child : node.children())
        bytes += child.literal().size();
    return bytes + bytes / 8 + 64;
}

} // namespace

HTMLBuilder HTMLBuilder::paragraphContent(const MarkdownNode& node, std::string before) {
    HTMLBuilder sub = subBuilder();
    sub.output = std::move(before);
    sub.output.reserve(sub.output.size() + expectedContentBytes(node));
    if (live && node.range()) {
        const SourcePositions& positions = *live->positions;
        sub.map = ContainerMap::covering(positions.bodyOffset(node.range()->lowerBound),
                                         positions.bodyOffset(node.range()->upperBound), positions);
    }
    if (sub.pendingCheckbox) {
        sub.output += *sub.pendingCheckbox;
        sub.pendingCheckbox.reset();
    }
    sub.visitInlineChildren(node);
    carryBack(sub);
    pendingCheckbox.reset();
    return sub;
}

void HTMLBuilder::visitParagraph(const MarkdownNode& node) {
    const std::string plain = mayBeSpecialParagraph(node) ? node.plainText() : std::string();
    const std::string_view text = unicode::trimmed(plain);
    const bool dropsAlertMarker = alertMarkerPending;
    alertMarkerPending = false;

    if (std::optional<std::int64_t> index = soleMathPlaceholder(text);
        index && *index >= 0 && static_cast<std::size_t>(*index) < math->spans.size()) {
        if (live) live->blockKind = LiveLayout::BlockKind::atom;
        appendDisplayFormula(math->spans[*index],
                             lineAttribute(node) + (live ? live->atomAttributes(node) : ""));
        return;
    }
    if (std::optional<WikiLink> embed = soleEmbed(text)) {
        if (auto markup =
                embedBlock(*embed, lineAttribute(node) + (live ? live->atomAttributes(node) : ""))) {
            if (live) live->blockKind = LiveLayout::BlockKind::atom;
            output += *markup;
            return;
        }
    }
    const std::optional<std::string> id = blockID(text);
    const MarkdownNode* parent = node.parent();
    const bool inListItem = parent && parent->kind() == MarkdownNodeKind::listItem;
    const bool inTightItem = inListItem && !tightLists.empty() && tightLists.back();

    // A plain paragraph without a block id needs no look at its content afterwards: the
    // content is written in place by this builder itself. Inline visits change nothing of a
    // builder but its output, its formula and diagram flags and (in and out again) its link
    // depth, so the copy that other content is written by would only be made and dropped.
    if (!live && !id) {
        if (!inTightItem) {
            output += "<p";
            appendLineAttribute(node);
            output += '>';
        }
        if (pendingCheckbox) {
            output += *pendingCheckbox;
            pendingCheckbox.reset();
        }
        visitInlineChildren(node);
        output += inTightItem ? "\n" : "</p>\n";
        return;
    }

    HTMLBuilder sub = paragraphContent(node, std::string());
    std::string content = std::move(sub.output);
    std::optional<ContainerMap> map = std::move(sub.map);

    if (live && dropsAlertMarker) {
        if (std::optional<std::int64_t> marker = alertMarkerLength(content)) {
            if (map) map->dropVisiblePrefix(*marker);
            content.erase(0, unicode::utf8Offset(content, static_cast<std::size_t>(*marker)));
            if (unicode::trimmed(content).empty()) return;
        }
    }

    std::string idAttribute;
    if (id) {
        static const Regex marker(R"(\s\^[A-Za-z0-9-]+\s*$)");
        if (auto match = marker.firstMatch(content)) {
            const std::size_t lost =
                unicode::utf16Length(std::string_view(content).substr(match->range().location));
            content.erase(match->range().location);
            if (map) map->dropVisibleSuffix(static_cast<std::int64_t>(lost));
        }
        idAttribute = " id=\"^" + HTMLEscaping::escape(*id, Quotes::escaped) + "\"";
    }

    if (map && !id) appendTrailingBlanks(*map, content);
    const std::string container =
        map ? finishContainer(*map, inListItem ? LiveLayout::ContainerKind::listItem()
                                               : LiveLayout::ContainerKind::paragraph())
            : std::string();

    if (inTightItem) {
        if (id) output += "<span" + idAttribute + "></span>";
        output += content;
        if (live)
            itemContainer = container;
        else
            output += '\n';
        return;
    }
    std::string head = "<p";
    head += idAttribute;
    appendLineAttribute(node, head);
    head += container;
    head += '>';
    // Content longer than the output's buffer would be copied into a new one: the content's
    // own buffer becomes the output instead (a top-level block in live mode starts empty).
    if (output.empty() && head.size() + content.size() + 5 > output.capacity()) {
        content.insert(0, head);
        content += "</p>\n";
        output = std::move(content);
        return;
    }
    output += head;
    output += content;
    output += "</p>\n";
}

// MARK: Block quotes and alerts

void HTMLBuilder::visitBlockQuote(const MarkdownNode& node) {
    const std::optional<GitHubAlert> alert = GitHubAlert::of(node);
    if (!alert) {
        output += "<blockquote";
        appendLineAttribute(node);
        output += ">\n";
        ++quoteDepth;
        descendInto(node);
        --quoteDepth;
        output += "</blockquote>\n";
        return;
    }
    HTMLBuilder sub = subBuilder();
    ++sub.quoteDepth;
    sub.alertMarkerPending = live != nullptr;
    for (const MarkdownNode& child : node.children())
        sub.visit(child);
    carryBack(sub);

    output += "<div class=\"markdown-alert markdown-alert-";
    output += alert->rawValue();
    output += '"';
    appendLineAttribute(node);
    output += ">\n<p class=\"markdown-alert-title\"";
    if (live) output += " contenteditable=\"false\"";
    output += '>';
    output += alert->title();
    output += "</p>\n";
    output += live ? sub.output : GitHubAlert::stripMarker(sub.output);
    output += "</div>\n";
}

// MARK: Code, diagram and formula blocks

std::optional<std::string> HTMLBuilder::languageName(std::string_view infoString) {
    std::size_t start = infoString.find_first_not_of(" {,");
    if (start == std::string_view::npos) return std::nullopt;
    std::size_t end = infoString.find_first_of(" {,", start);
    return unicode::lowercased(infoString.substr(start, end == std::string_view::npos ? end : end - start));
}

namespace {

// Body offsets of the start of source line `line` (from 1) and of its end before the line
// feed. A line before the first starts at 0; the line after the last starts at the body's end.
std::int64_t lineStart(const SourcePositions& positions, std::int64_t line) {
    const auto& starts = positions.lineStarts();
    if (line < 1) return 0;
    if (line > static_cast<std::int64_t>(starts.size()))
        return static_cast<std::int64_t>(positions.body().size());
    return starts[static_cast<std::size_t>(line - 1)];
}

std::int64_t lineEnd(const SourcePositions& positions, std::int64_t line) {
    const std::int64_t start = lineStart(positions, line);
    if (line >= 1 && line < static_cast<std::int64_t>(positions.lineStarts().size()))
        return std::max(start, positions.lineStarts()[static_cast<std::size_t>(line)] - 1);
    return static_cast<std::int64_t>(positions.body().size());
}

// The last source line of a range: one less when the range ends at the start of a later line.
int lastLineOf(const SourceRange& range) {
    const bool endsAtLineStart =
        range.upperBound.column <= 1 && range.upperBound.line > range.lowerBound.line;
    return endsAtLineStart ? range.upperBound.line - 1 : range.upperBound.line;
}

// Empty code has no lines at all, not one empty line.
std::vector<std::string_view> codeLines(std::string_view code) {
    if (code.empty()) return {};
    return split(code, '\n');
}

} // namespace

std::string HTMLBuilder::codeContainer(const MarkdownNode& node, std::string_view code) {
    if (!live || !node.range()) return {};
    const SourcePositions& positions = *live->positions;
    const std::u16string_view body = positions.body();
    // Below an opening fence the code starts on the next line; its end follows from its own
    // line count, whether or not a closing fence is there. The parser knows a fence that
    // stands after a list marker or a quotation marker on its line, where the line itself
    // does not start with one. Indented code starts on its first line even when that line's
    // text looks like a fence.
    const std::int64_t first = node.range()->lowerBound.line;
    const std::int64_t codeFirst = node.isFenced() ? first + 1 : first;

    const std::vector<std::string_view> lines = codeLines(code);
    const std::int64_t start = lineStart(positions, codeFirst);
    const std::int64_t end =
        lines.empty()
            ? start
            : std::max(start, lineEnd(positions, codeFirst + static_cast<std::int64_t>(lines.size()) - 1));
    ContainerMap map = ContainerMap::covering(start, end, positions);

    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::int64_t line = codeFirst + static_cast<std::int64_t>(i);
        const std::int64_t spanStart = lineStart(positions, line);
        const std::int64_t spanEnd = std::max(spanStart, lineEnd(positions, line));
        const std::u16string visible = unicode::toUTF16(lines[i]);
        const auto length = static_cast<std::int64_t>(visible.size());
        Units units;
        if (spanEnd - spanStart >= length &&
            std::u16string_view(body).substr(static_cast<std::size_t>(spanEnd - length),
                                             static_cast<std::size_t>(length)) == visible) {
            // Indentation the parser removed from the front of the line is skipped.
            units.pushSteps(spanEnd - length, length);
        } else if (auto aligned =
                       positions.align(visible, spanStart, spanEnd, SourcePositions::LineFeeds::asWritten)) {
            units = std::move(*aligned);
        } else {
            units = Units(visible.size(), UnitRange{spanEnd, spanEnd});
        }
        if (i > 0) {
            const UnitRange lineFeed{spanStart - 1, spanStart};
            map.add(lineFeed, positions);
        }
        map.add(units, positions);
    }
    return finishContainer(map, LiveLayout::ContainerKind::code());
}

void HTMLBuilder::visitCodeBlock(const MarkdownNode& node) {
    std::optional<std::string> language = languageName(node.infoString());
    // The extractor also scans lines that the parser then takes for indented code (or code
    // fenced inside a quotation or list); their formulas go back to the text as written.
    std::string code = restoreSource(node.literal());
    if (!code.empty() && code.back() == '\n') code.pop_back();

    if (language == "mermaid") {
        usedMermaid = true;
        if (live) live->blockKind = LiveLayout::BlockKind::atom;
        output += "<pre class=\"mermaid\"";
        appendLineAttribute(node);
        if (live) output += live->atomAttributes(node);
        output += '>';
        HTMLEscaping::appendEscaped(output, code);
        output += "</pre>\n";
        return;
    }
    if (language == "math") {
        if (live) live->blockKind = LiveLayout::BlockKind::atom;
        appendDisplayFormula(MathSpan{code, true},
                             lineAttribute(node) + (live ? live->atomAttributes(node) : ""));
        return;
    }

    std::optional<std::string> highlighted;
    if (language && options->highlightCode)
        highlighted = CodeHighlighter::shared()->highlight(code, *language);
    output += "<pre";
    appendLineAttribute(node);
    output += "><code";
    if (language) {
        output += " class=\"";
        HTMLEscaping::appendEscaped(output, "language-" + *language + (highlighted ? " hljs" : ""),
                                    Quotes::escaped);
        output += '"';
    }
    output += codeContainer(node, code);
    output += '>';
    if (highlighted)
        output += *highlighted;
    else
        HTMLEscaping::appendEscaped(output, code);
    // The page needs a line box to put the caret on an empty last line.
    if (live && (code.empty() || code.back() == '\n')) output += "<br>";
    output += "</code></pre>\n";
}

// MARK: Thematic breaks and raw HTML

void HTMLBuilder::visitThematicBreak(const MarkdownNode& node) {
    if (live) live->blockKind = LiveLayout::BlockKind::atom;
    output += "<hr";
    appendLineAttribute(node);
    if (live) output += live->atomAttributes(node);
    output += ">\n";
}

// The document's own address, parsed once for all the links of a render (and of the next
// renders of the same document on this thread), not once per link.
const std::optional<FileURL>& HTMLBuilder::documentFileURL() const {
    thread_local std::optional<std::string> parsedText;
    thread_local std::optional<FileURL> parsed;
    if (parsedText != options->documentURL) {
        parsed = options->documentURL ? FileURL::parse(*options->documentURL) : std::nullopt;
        parsedText = options->documentURL;
    }
    return parsed;
}

std::optional<std::string> HTMLBuilder::resolveURL(std::string_view raw, URLKind kind) const {
    const std::optional<FileURL>& document = documentFileURL();
    const RenderOptions::LocalImageSource& source = options->localImageSource;
    LocalImageSource imageSource = [&source](const FileURL& url) -> std::optional<std::string> {
        return source ? source(url.absoluteString()) : std::optional<std::string>(url.absoluteString());
    };
    std::string restored;
    return URLResolver::resolve(restoredSource(raw, restored), kind, document, imageSource);
}

std::string HTMLBuilder::safeHTML(std::string_view raw) const {
    std::string restored;
    return HTMLSanitizer::sanitize(restoredSource(raw, restored), [this](std::string_view url, URLKind kind) {
        return resolveURL(url, kind);
    });
}

void HTMLBuilder::visitHTMLBlock(const MarkdownNode& node) {
    std::string_view raw = node.literal();
    if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
    const std::string sanitized = safeHTML(raw);
    const MarkdownNode* parent = node.parent();
    if (live) {
        live->blockKind = LiveLayout::BlockKind::atom;
        // A top-level run of raw HTML is wrapped by the live renderer itself.
        if (parent && parent->kind() != MarkdownNodeKind::document) {
            output += "<div class=\"qlt-html\"";
            output += live->atomAttributes(node);
            output += '>';
            output += sanitized;
            output += "</div>\n";
            return;
        }
    }
    output += sanitized;
    output += '\n';
}

// MARK: Lists

// Lists and list items are measured by their last block. A quotation is measured by its own
// range, which ends on its last marked line: that line is content even when it holds only
// ">", so a quotation ending with one right before the next item leaves the list tight.
std::optional<std::int64_t> HTMLBuilder::lastContentLine(const MarkdownNode& node) {
    switch (node.kind()) {
    case MarkdownNodeKind::listItem:
    case MarkdownNodeKind::orderedList:
    case MarkdownNodeKind::unorderedList:
        if (node.lastChild()) return lastContentLine(*node.lastChild());
        break;
    default:
        break;
    }
    if (!node.range()) return std::nullopt;
    return lastLineOf(*node.range());
}

bool HTMLBuilder::hasBlankLine(const MarkdownNode& first, const MarkdownNode& second) {
    const std::optional<std::int64_t> last = lastContentLine(first);
    if (!last || !second.range()) return false;
    return *last + 1 < second.range()->lowerBound.line;
}

bool HTMLBuilder::isLoose(const MarkdownNode& list) {
    for (const MarkdownNode& item : list.children()) {
        if (const MarkdownNode* next = item.nextSibling(); next && hasBlankLine(item, *next)) return true;
        for (const MarkdownNode& child : item.children()) {
            if (const MarkdownNode* next = child.nextSibling(); next && hasBlankLine(child, *next))
                return true;
        }
    }
    return false;
}

std::string HTMLBuilder::taskListClass(const MarkdownNode& list) const {
    for (const MarkdownNode& item : list.children())
        if (item.checkbox()) return " class=\"contains-task-list\"";
    return {};
}

void HTMLBuilder::visitListItems(const MarkdownNode& list) {
    tightLists.push_back(!isLoose(list));
    descendInto(list);
    tightLists.pop_back();
}

void HTMLBuilder::visitOrderedList(const MarkdownNode& node) {
    output += "<ol";
    if (node.listStart() != 1) output += " start=\"" + std::to_string(node.listStart()) + "\"";
    output += taskListClass(node);
    appendLineAttribute(node);
    output += ">\n";
    visitListItems(node);
    output += "</ol>\n";
}

void HTMLBuilder::visitUnorderedList(const MarkdownNode& node) {
    output += "<ul";
    output += taskListClass(node);
    appendLineAttribute(node);
    output += ">\n";
    visitListItems(node);
    output += "</ul>\n";
}

namespace {

std::string checkboxMarkup(bool checked) {
    return checked ? "<input type=\"checkbox\" disabled checked>" : "<input type=\"checkbox\" disabled>";
}

} // namespace

void HTMLBuilder::visitListItem(const MarkdownNode& node) {
    if (live) {
        visitLiveListItem(node);
        return;
    }
    std::optional<bool> checkbox = node.checkbox();
    output += checkbox ? "<li class=\"task-list-item\"" : "<li";
    appendLineAttribute(node);
    output += '>';
    if (checkbox) {
        std::string markup = checkboxMarkup(*checkbox) + " ";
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

// After the marker; for a task item that has no text yet (the parser gives it a checkbox and
// no children) also after its brackets and one space, so that what is typed becomes its text.
std::int64_t HTMLBuilder::emptyItemPosition(const MarkdownNode& item, bool isTask) const {
    std::int64_t at = emptyPosition(item, LiveContext::listItemMarker()).first;
    if (!isTask) return at;
    const std::u16string_view body = live->positions->body();
    const auto size = static_cast<std::int64_t>(body.size());
    auto unit = [&](std::int64_t i) { return i < size ? body[static_cast<std::size_t>(i)] : u'\0'; };
    if (unit(at) == u'[' && (unit(at + 1) == u' ' || unit(at + 1) == u'x' || unit(at + 1) == u'X') &&
        unit(at + 2) == u']') {
        at += 3;
        if (unit(at) == u' ') ++at;
    }
    return at;
}

void HTMLBuilder::visitLiveListItem(const MarkdownNode& node) {
    const SourcePositions& positions = *live->positions;
    std::optional<bool> checkbox = node.checkbox();
    bool visitsChildren = true;
    std::optional<std::int64_t> emptyAt;

    // "- [ ]" with nothing after the brackets is a task item still waiting for its text; the
    // parser sees only a paragraph of three characters.
    const MarkdownNode* first = node.firstChild();
    if (!checkbox && node.childCount() == 1 && first->kind() == MarkdownNodeKind::paragraph &&
        first->range()) {
        const std::u16string text = unicode::toUTF16(first->plainText());
        if (text.size() == 3 && text[0] == u'[' && text[2] == u']' &&
            (text[1] == u' ' || text[1] == u'x' || text[1] == u'X')) {
            checkbox = text[1] != u' ';
            visitsChildren = false;
            std::int64_t at = positions.bodyOffset(first->range()->upperBound);
            if (at < static_cast<std::int64_t>(positions.body().size()) &&
                positions.body()[static_cast<std::size_t>(at)] == u' ')
                ++at;
            emptyAt = at;
        }
    }

    HTMLBuilder sub = subBuilder();
    sub.itemContainer.reset();
    ++sub.listDepth;
    if (checkbox) {
        if (visitsChildren && first && first->kind() == MarkdownNodeKind::paragraph)
            sub.pendingCheckbox = checkboxMarkup(*checkbox);
        else
            sub.output += checkboxMarkup(*checkbox);
    }
    if (visitsChildren) {
        for (const MarkdownNode& child : node.children())
            sub.visit(child);
    }
    carryBack(sub);
    pendingCheckbox.reset();

    std::string attributes = checkbox ? " class=\"task-list-item\"" : "";
    attributes += lineAttribute(node);
    std::string content = std::move(sub.output);
    if (sub.itemContainer) {
        attributes += *sub.itemContainer;
    } else if (!visitsChildren || !node.hasChildren()) {
        const std::int64_t at = emptyAt ? *emptyAt : emptyItemPosition(node, checkbox.has_value());
        ContainerMap map;
        map.start = map.end = positions.original(at, Bound::start);
        map.cursor = map.limit = at;
        attributes += finishContainer(map, LiveLayout::ContainerKind::listItem(), sub.listDepth);
        content += "<br>";
    }
    output += "<li";
    output += attributes;
    output += '>';
    output += content;
    output += "</li>\n";
}

// MARK: Tables

bool HTMLBuilder::isShort(std::string_view text) {
    double width = 0;
    for (char32_t scalar : unicode::codePoints(text)) {
        width += scalar > 0x2E7F ? 1.0 : 0.5;
        if (width > 8) return false;
    }
    return true;
}

void HTMLBuilder::visitTable(const MarkdownNode& node) {
    columnAlignments = node.columnAlignments();
    output += "<table";
    appendLineAttribute(node);
    output += ">\n";
    descendInto(node);
    output += "</table>\n";
}

void HTMLBuilder::visitTableHead(const MarkdownNode& node) {
    inTableHead = true;
    columnIndex = 0;
    tableRow = 0;
    output += "<thead>\n<tr";
    appendLineAttribute(node);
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
    appendLineAttribute(node);
    output += ">\n";
    descendInto(node);
    output += "</tr>\n";
}

std::pair<std::string, std::string> HTMLBuilder::liveContainerContent(const MarkdownNode& node,
                                                                      const Regex& emptyMarker,
                                                                      const LiveLayout::ContainerKind& kind) {
    const SourcePositions& positions = *live->positions;
    const auto [start, end] = contentBounds(node).value_or(emptyPosition(node, emptyMarker));
    HTMLBuilder sub = subBuilder();
    sub.map = ContainerMap::covering(start, end, positions);
    sub.visitInlineChildren(node);
    carryBack(sub);
    if (!sub.map) return {std::move(sub.output), {}};
    appendTrailingBlanks(*sub.map, sub.output,
                         kind.kind == LiveLayout::ContainerKind::Case::cell ? std::optional(u'|')
                                                                            : std::optional(u'#'));
    std::string content = sub.output.empty() ? std::string("<br>") : std::move(sub.output);
    return {std::move(content), finishContainer(*sub.map, kind, std::nullopt)};
}

void HTMLBuilder::visitTableCell(const MarkdownNode& node) {
    const char* element = inTableHead ? "th" : "td";
    std::string attributes;
    if (columnIndex >= 0 && static_cast<std::size_t>(columnIndex) < columnAlignments.size()) {
        if (const auto& alignment = columnAlignments[static_cast<std::size_t>(columnIndex)]) {
            switch (*alignment) {
            case ColumnAlignment::left:
                attributes += " align=\"left\"";
                break;
            case ColumnAlignment::center:
                attributes += " align=\"center\"";
                break;
            case ColumnAlignment::right:
                attributes += " align=\"right\"";
                break;
            }
        }
    }
    if (isShort(node.plainText())) attributes += " class=\"nowrap\"";

    output += '<';
    output += element;
    output += attributes;
    if (live) {
        auto [content, container] = liveContainerContent(
            node, LiveContext::tableCellMarker(), LiveLayout::ContainerKind::cell(tableRow, columnIndex));
        output += container;
        output += '>';
        output += content;
    } else {
        output += '>';
        visitInlineChildren(node);
    }
    output += "</";
    output += element;
    output += ">\n";
    ++columnIndex;
}

} // namespace quillet
