/*
 * Works out which stretch of source each rendered node stands for, so that the output can be tied
 * back to the text. Node ranges are first turned into offsets in the body, where white space and
 * markers are examined, and then mapped by positions->original before they are written to
 * attributes or to the layout. Cursor values and the results of contentBounds and emptyPosition
 * stay body offsets, so the two kinds must not be mixed.
 */
#include "MarkdownRendering/LiveContext.hpp"

#include "Platform/Unicode.hpp"

#include <algorithm>

namespace quillet {

namespace {

using Bound = SourcePositions::Bound;

bool isAtomWhiteSpace(char16_t unit) {
    return unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r';
}

} // namespace

LiveContext::LiveContext(std::shared_ptr<const SourcePositions> positions)
    : positions(std::move(positions)) {}

// Offsets are written relative to blockStart: with a block starting at 100, the range 112 to 120
// becomes data-src="12,20".
std::string LiveContext::atomAttributes(std::int64_t lowerBound, std::int64_t upperBound) const {
    return " contenteditable=\"false\" data-src=\"" + std::to_string(lowerBound - blockStart) + "," +
           std::to_string(upperBound - blockStart) + "\"";
}

// Trailing white space is left out of the range: for "$x$" and a line break at 0 to 4, the end
// moves back to 3. A node without a range gets no data-src.
std::string LiveContext::atomAttributes(const MarkdownNode& node) const {
    if (!node.range()) return " contenteditable=\"false\"";
    const std::u16string_view body = positions->body();
    const std::int64_t a = positions->bodyOffset(node.range()->lowerBound);
    const std::int64_t b = positions->bodyOffset(node.range()->upperBound);
    std::int64_t i = std::max(a, b);
    while (i - 1 > a && isAtomWhiteSpace(body[static_cast<std::size_t>(i - 1)]))
        --i;
    // The loop above never tests the first unit, so a range of nothing but white space arrives
    // here one unit long and is collapsed to empty.
    if (i > a && std::all_of(body.begin() + a, body.begin() + i, isAtomWhiteSpace)) i = a;
    return atomAttributes(positions->original(a, Bound::start), positions->original(i, Bound::end));
}

// Spans from the first to the last child that has a range; children without one are skipped, and
// none is returned when no child has one.
std::optional<std::pair<std::int64_t, std::int64_t>>
LiveContext::contentBounds(const MarkdownNode& node) const {
    const MarkdownNode* first = nullptr;
    const MarkdownNode* last = nullptr;
    for (const MarkdownNode& child : node.children()) {
        if (!child.range()) continue;
        if (!first) first = &child;
        last = &child;
    }
    if (!first) return std::nullopt;
    return std::pair{positions->bodyOffset(first->range()->lowerBound),
                     positions->bodyOffset(last->range()->upperBound)};
}

// Gives a zero-width range just after the node's marker: for a heading "## " at body offset 10 the
// marker is 3 units wide, so the result is 13, 13. Without a match at the very start of the line
// the width is 0.
std::pair<std::int64_t, std::int64_t> LiveContext::emptyPosition(const MarkdownNode& node,
                                                                 const Regex& marker) const {
    if (!node.range()) {
        // A cell the parser added to fill a short row stands where the row ends.
        const MarkdownNode* parent = node.parent();
        if (!parent || !parent->range()) return {0, 0};
        const std::int64_t end = positions->bodyOffset(parent->range()->upperBound);
        return {end, end};
    }
    const std::u16string_view body = positions->body();
    const std::int64_t p = positions->bodyOffset(node.range()->lowerBound);
    // On the last line find returns npos, which min turns into the end of the body.
    const std::size_t lineEnd = std::min(body.find(u'\n', static_cast<std::size_t>(p)), body.size());
    const std::string line = unicode::toUTF8(
        std::u16string_view(body).substr(static_cast<std::size_t>(p), lineEnd - static_cast<std::size_t>(p)));
    std::int64_t width = 0;
    // The match is measured in bytes of the UTF-8 line, while body offsets count UTF-16 units,
    // hence the conversion.
    if (auto match = marker.firstMatch(line); match && match->range().location == 0)
        width = static_cast<std::int64_t>(
            unicode::utf16Length(std::string_view(line).substr(0, match->range().length)));
    return {p + width, p + width};
}

void LiveContext::recordInline(const MarkdownNode& node, ContainerMap* map) {
    if (node.range()) {
        if (auto content = contentBounds(node)) {
            const std::int64_t os = positions->bodyOffset(node.range()->lowerBound);
            const std::int64_t oe = positions->bodyOffset(node.range()->upperBound);
            const auto [cs, ce] = *content;
            // Only content lying inside the node is recorded. For "**ab**" at 5 the outer range is
            // 5 to 11 and the content 7 to 9.
            if (os <= cs && cs <= ce && ce <= oe) {
                layout.inlines.push_back(LiveLayout::Inline{
                    {positions->original(os, Bound::start), positions->original(oe, Bound::end)},
                    {positions->original(cs, Bound::start), positions->original(ce, Bound::end)}});
            }
        }
    }
    // The cursor advances even when no inline was recorded, for instance for a node without
    // children.
    advanceCursor(node, map);
}

// The maximum keeps the cursor from moving backwards when a node ends before one already seen.
void LiveContext::advanceCursor(const MarkdownNode& node, ContainerMap* map) const {
    if (!map || !node.range()) return;
    map->cursor = std::max(map->cursor, positions->bodyOffset(node.range()->upperBound));
}

const Regex& LiveContext::headingMarker() {
    static const Regex marker("^[ \\t]*#{1,6}[ \\t]?");
    return marker;
}

// Indentation and one following blank count as part of the marker: "12. x" gives a width of 4.
const Regex& LiveContext::listItemMarker() {
    static const Regex marker("^[ \\t]*(?:[-*+]|\\d{1,9}[.)])[ \\t]?");
    return marker;
}

// Matches every line, with a width of 1 or 0, so at most one padding space is skipped.
const Regex& LiveContext::tableCellMarker() {
    static const Regex marker("^ ?");
    return marker;
}

} // namespace quillet
