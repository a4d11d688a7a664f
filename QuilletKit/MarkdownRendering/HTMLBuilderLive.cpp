// The builder's live-mode operations. Each forwards to the render's `LiveContext`, which holds
// the position table and the layout; without a context (a plain render) each returns its
// empty result and changes nothing.
#include "MarkdownRendering/HTMLBuilder.hpp"
#include "MarkdownRendering/LiveContext.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>

namespace quillet {

// Ties the rendered HTML to the source positions it came from. alignedUnits matches a text node's
// literal with the body, units cuts the resulting pairs down to one slice, and addVisible puts
// them into the current container map. Text has to be handled in source order, because alignment
// moves the map's cursor forward and later matching starts from it. finishContainer reads the
// map's start and end, so it belongs after the text and blanks have been added.
std::optional<std::pair<std::int64_t, std::int64_t>>
HTMLBuilder::contentBounds(const MarkdownNode& node) const {
    if (!live) return std::nullopt;
    return live->contentBounds(node);
}

std::pair<std::int64_t, std::int64_t> HTMLBuilder::emptyPosition(const MarkdownNode& node,
                                                                 const Regex& marker) const {
    if (!live) return {0, 0};
    return live->emptyPosition(node, marker);
}

void HTMLBuilder::recordInline(const MarkdownNode& node) {
    if (!live) return;
    live->recordInline(node, map ? &*map : nullptr);
}

void HTMLBuilder::advanceCursor(const MarkdownNode& node) {
    if (!live) return;
    live->advanceCursor(node, map ? &*map : nullptr);
}

std::string HTMLBuilder::finishContainer(const ContainerMap& containerMap,
                                         const LiveLayout::ContainerKind& kind,
                                         std::optional<std::int64_t> depth) {
    if (!live) return {};
    // The end is clamped to the start, so a map whose end lies before its start is stored as an
    // empty range and not a reversed one.
    live->layout.containers.push_back(LiveLayout::Container{
        kind,
        {containerMap.start, std::max(containerMap.start, containerMap.end)},
        live->blockIndex,
        quoteDepth > 0,
        depth.value_or(listDepth),
    });
    return containerMap.attributes(live->blockStart);
}

// The parser drops the blanks at the end of a container's lines, but a space just typed
// there is where the caret stands: left out, the caret would fall outside the container and
// the next letter would start a block of its own. They are written as a run that keeps its
// spaces and mapped unit for unit like any other text.
void HTMLBuilder::appendTrailingBlanks(ContainerMap& containerMap, std::string& content,
                                       std::optional<char16_t> closing, bool beforeBreak) const {
    if (!live) return;
    const SourcePositions& positions = *live->positions;
    const std::u16string_view body = positions.body();
    const auto length = static_cast<std::int64_t>(body.size());
    const std::int64_t from = containerMap.cursor;
    if (from < 0 || from > length || from > containerMap.limit) return;
    auto isBlank = [&](std::int64_t i) {
        return body[static_cast<std::size_t>(i)] == u' ' || body[static_cast<std::size_t>(i)] == u'\t';
    };
    std::int64_t to = from;
    // The scan is bounded by the body and not by the map's limit, since the blanks may lie past
    // that limit.
    while (to < length && isBlank(to))
        ++to;
    // Only up to the container's own end: what follows must be the line's end or its delimiter.
    if (to < containerMap.limit && !beforeBreak) return;
    const bool endsLine = to == length || body[static_cast<std::size_t>(to)] == u'\n' ||
                          body[static_cast<std::size_t>(to)] == u'\r';
    if (!endsLine) {
        if (beforeBreak || !closing || body[static_cast<std::size_t>(to)] != *closing) return;
        if (*closing == u'#') {
            // A heading's closing sequence: "#"s and blanks to the end of the line.
            std::int64_t k = to;
            while (k < length && body[static_cast<std::size_t>(k)] == u'#')
                ++k;
            while (k < length && isBlank(k))
                ++k;
            if (k < length && body[static_cast<std::size_t>(k)] != u'\n' &&
                body[static_cast<std::size_t>(k)] != u'\r')
                return;
        }
        // The last blank before the delimiter stays out of the run. With blanks at 5, 6 and 7 and
        // the delimiter at 8, the end goes from 8 to 7 and two blanks are written; a single blank
        // leaves an empty run, and nothing is written.
        --to;
    }
    if (to <= from) return;
    Units units;
    units.pushSteps(from, to - from);
    containerMap.add(units, positions);
    containerMap.cursor = to;
    containerMap.end = std::max(containerMap.end, positions.original(to, SourcePositions::Bound::end));
    content += "<span class=\"qlt-blanks\">";
    content += unicode::toUTF8(std::u16string_view(body).substr(static_cast<std::size_t>(from),
                                                                static_cast<std::size_t>(to - from)));
    content += "</span>";
}

} // namespace quillet

namespace quillet {

using Bound = SourcePositions::Bound;

void HTMLBuilder::recordInline(UnitRange body, UnitRange content) {
    if (!live) return;
    // The content must lie within the body, though it may be empty. Ranges out of order are
    // dropped.
    if (!(body.first <= content.first && content.first <= content.second && content.second <= body.second))
        return;
    const SourcePositions& positions = *live->positions;
    live->layout.inlines.push_back(LiveLayout::Inline{
        {positions.original(body.first, Bound::start), positions.original(body.second, Bound::end)},
        {positions.original(content.first, Bound::start), positions.original(content.second, Bound::end)}});
}

HTMLBuilder::Units HTMLBuilder::alignedUnits(const MarkdownNode& textNode) {
    if (!live || !map) return {};
    const SourcePositions& positions = *live->positions;
    // ASCII text (most of it) is matched where it lies; other text through its UTF-16 units.
    const std::string_view literal = textNode.literal();
    const bool ascii = unicode::isASCII(literal);
    const std::u16string converted = ascii ? std::u16string() : unicode::toUTF16(literal);
    const std::size_t length = ascii ? literal.size() : converted.size();
    auto align = [&](std::int64_t from, std::int64_t limit) {
        return ascii ? positions.alignASCII(literal, from, limit, SourcePositions::LineFeeds::asWritten)
                     : positions.align(converted, from, limit, SourcePositions::LineFeeds::asWritten);
    };
    std::optional<Units> pairs;
    if (textNode.range()) {
        // A range that starts before the cursor is not tried, as the source there has already been
        // passed; the search then runs from the cursor to the map's limit.
        const std::int64_t start = positions.bodyOffset(textNode.range()->lowerBound);
        if (start >= map->cursor) pairs = align(start, positions.bodyOffset(textNode.range()->upperBound));
    }
    if (!pairs) pairs = align(map->cursor, map->limit);
    // When neither search matches, each unit gets an empty range at the cursor, so the result
    // still has one pair per UTF-16 unit and can be sliced by unit index.
    if (!pairs) pairs = Units(length, UnitRange{map->cursor, map->cursor});
    if (!pairs->empty()) map->cursor = std::max(map->cursor, pairs->back().second);
    return std::move(*pairs);
}

// The slice begins at a byte offset while the pairs are indexed by UTF-16 unit, so the text ahead
// of it is measured first. After one two-byte letter and one four-byte emoji, the byte offset is 6
// and d is 1 + 2 = 3.
HTMLBuilder::UnitView HTMLBuilder::units(const TextSlice& slice) {
    if (slice.units.empty()) return {};
    std::size_t d = 0;
    // The counter keeps the last byte and unit reached, so successive slices measure only the text
    // between their starts. A slice that begins before it is measured from the start of the text
    // and leaves the counter as it was.
    if (UnitCounter* counter = slice.counter; counter && counter->byte <= slice.begin) {
        counter->unit += unicode::utf16Length(slice.whole.substr(counter->byte, slice.begin - counter->byte));
        counter->byte = slice.begin;
        d = counter->unit;
    } else {
        d = unicode::utf16Length(slice.whole.substr(0, slice.begin));
    }
    const std::size_t n = unicode::utf16Length(slice.text());
    // Too few pairs for the slice give an empty view, for which atomAttributes writes no
    // positions.
    if (d + n > slice.units.size()) return {};
    return slice.units.slice(d, n);
}

void HTMLBuilder::addVisible(UnitView visibleUnits) {
    if (!live || !map || visibleUnits.empty()) return;
    map->add(visibleUnits, *live->positions);
}

std::string HTMLBuilder::atomAttributes(const TextSlice& slice) const {
    if (!live) return {};
    const UnitView own = units(slice);
    if (own.empty()) return " contenteditable=\"false\"";
    const SourcePositions& positions = *live->positions;
    return live->atomAttributes(positions.original(own.front().first, Bound::start),
                                positions.original(own.back().second, Bound::end));
}

// Pairs raw inline tags through the caller's stack. For a b tag at offset 10 around two letters,
// the opening tag is stored with start 10 and content 13. The closing tag runs from 15 to 19, so
// the body is 10 to 19 and the content 13 to 15.
void HTMLBuilder::recordTag(const MarkdownNode& node, std::vector<OpenTag>& open) {
    if (!live || !node.range()) return;
    const std::string_view raw = unicode::trimmed(node.literal());
    if (raw.size() < 2 || raw.front() != '<' || raw.back() != '>') return;
    std::string_view name = raw.substr(1, raw.size() - 2);
    const bool closing = !name.empty() && name.front() == '/';
    if (closing) name.remove_prefix(1);
    // Only a bare name of ASCII letters and digits passes, so a tag with attributes or a trailing
    // slash is neither stacked nor paired.
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        }))
        return;
    const SourcePositions& positions = *live->positions;
    const std::int64_t start = positions.bodyOffset(node.range()->lowerBound);
    const std::int64_t end = std::max(start, positions.bodyOffset(node.range()->upperBound));
    const std::string lowered = unicode::asciiLowercased(name);
    if (!closing) {
        open.push_back(OpenTag{lowered, start, end});
        return;
    }
    // The search starts at the innermost open tag, so nested tags of one name pair from the inside
    // out. A closing tag without a match records nothing.
    for (auto entry = open.rbegin(); entry != open.rend(); ++entry) {
        if (entry->name != lowered) continue;
        // Copied because the erase removes the entry. Only that entry goes: if b and i are opened
        // and b closes first, i stays for its own closing tag.
        const OpenTag tag = *entry;
        open.erase(std::next(entry).base());
        recordInline(UnitRange{tag.start, end}, UnitRange{tag.content, start});
        return;
    }
}

} // namespace quillet
