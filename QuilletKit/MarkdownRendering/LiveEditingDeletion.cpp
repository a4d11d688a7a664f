// Backspace and forward delete in the rendered page: leaving a list, a quote or a heading,
// joining two text stretches, removing a whole paragraph, or plain deletion.
#include "MarkdownRendering/LiveEditing.hpp"
#include "MarkdownRendering/LiveEditingText.hpp"

#include <algorithm>
#include <unicode/uchar.h>

namespace quillet {

using namespace liveediting;
using Kind = LiveLayout::ContainerKind::Case;

namespace {

bool isStructural(const LiveLayout::Container& container) {
    return container.kind.kind == Kind::cell || container.kind.kind == Kind::code;
}

// A quoted line with text: trimmed of white space it begins with ">" and has more than one
// character (a bare ">" does not count).
bool isQuoteLine(std::u16string_view line) {
    std::size_t from = 0;
    std::size_t to = line.size();
    while (from < to && u_isUWhiteSpace(line[from]))
        ++from;
    while (to > from && u_isUWhiteSpace(line[to - 1]))
        --to;
    // The length is taken after trimming, so " > a " counts as the three units "> a" and passes,
    // while "> " shrinks to ">" and fails.
    return to - from > 1 && line[from] == u'>';
}

} // namespace

LiveEditing::Result LiveEditing::deleteRange(Range range, Deletion direction, std::u16string_view markdown,
                                             const LiveLayout& layout) {
    if (range.length <= 0) return Result::caret(range.location);
    const auto& containers = layout.containers;
    // The range is what plain deletion would take. If it ends exactly where a container's text
    // starts, the key is treated as pressed at that start and acts on the structure.
    if (direction == Deletion::backward) {
        // Scanning from the back lets the last container win where several start at the same
        // offset.
        for (std::size_t k = containers.size(); k-- > 0;) {
            if (containers[k].range.lowerBound != range.end()) continue;
            // A range reaching into the previous container's text is ordinary deletion. With
            // previous text at 0 to 5 and this one starting at 7, a range from 6 goes to
            // backspaceAtStart, while a range from 3 leaves the loop.
            if (k > 0 && range.location < containers[k - 1].range.upperBound) break;
            return backspaceAtStart(k, markdown, layout);
        }
    } else {
        // The mirror case: the first container that ends where the range begins decides, unless
        // the range already reaches into the next container's text.
        for (std::size_t k = 0; k < containers.size(); ++k) {
            if (containers[k].range.upperBound != range.location) continue;
            if (k + 1 < containers.size() && containers[k + 1].range.lowerBound < range.end()) break;
            return deleteAtEnd(k, markdown, layout);
        }
    }
    // Tried before plain deletion because the separator beside an emptied paragraph has to go with
    // it.
    if (std::optional<Result> emptied = emptiedParagraph({range.location, range.end()}, markdown, layout))
        return *emptied;
    return apply(deletionRanges(range, markdown, layout), u"", markdown, range.location);
}

// The container's own structure goes first (heading marker, list level, bullet, quote). A case
// that finds nothing to take off breaks out of the switch, and the text is joined to the previous
// container instead.
LiveEditing::Result LiveEditing::backspaceAtStart(std::size_t index, std::u16string_view markdown,
                                                  const LiveLayout& layout) {
    const LiveLayout::Container& container = layout.containers[index];
    const std::int64_t m = container.range.lowerBound;
    const MarkdownEditing::Line line = MarkdownEditing::line(m, markdown);
    const std::int64_t t = line.start;
    const MarkdownEditing::LinePrefix prefix = MarkdownEditing::parsePrefix(lineText(markdown, line));
    // True when the text starts right behind the line's markers. It is false for an item whose
    // text starts on a line with other leading text, and such a container is joined, not stripped.
    const bool afterPrefix = m == t + prefix.length();

    switch (container.kind.kind) {
    case Kind::heading:
        if (prefix.heading) {
            // Indent and quote stay and the heading marker goes: "> ## Title" with the quote part
            // "> " becomes "> Title", with the caret before the T.
            const std::int64_t from = t + length(prefix.indent) + length(prefix.quote);
            if (from <= m) return Result(Edit{{from, m - from}, u"", {from, 0}});
        }
        break;
    case Kind::cell:
    case Kind::code:
        return Result::caret(m);
    case Kind::listItem:
        if (prefix.bullet && afterPrefix) {
            // An indented item moves out a level first. It loses its bullet here only when the
            // indent command returns no edit.
            if (!prefix.indent.empty()) {
                if (std::optional<Edit> outdented =
                        MarkdownEditing::indent(markdown, {m, 0}, MarkdownEditing::Indent::out))
                    return Result(std::move(*outdented));
            }
            // The item becomes a paragraph line, set apart from the text around it.
            std::u16string before;
            // Without a blank line, Markdown would read the new paragraph as a continuation of the
            // line above.
            if (t > 0 &&
                !MarkdownEditing::isBlankText(lineText(markdown, MarkdownEditing::line(t - 1, markdown))))
                before = u"\n";
            std::u16string after;
            if (line.end < length(markdown) &&
                MarkdownEditing::parsePrefix(lineText(markdown, MarkdownEditing::line(line.next, markdown)))
                    .bullet)
                after = u"\n";
            // In "- a\n- b\n- c" with the caret before b, units 4 to 7 become "\nb\n", which gives
            // "- a\n\nb\n\n- c". The caret is computed before the text is appended, so it lands at
            // 5, in front of b.
            std::u16string replacement = before + prefix.indent + prefix.quote;
            const std::int64_t caret = t + length(replacement);
            replacement += slice(markdown, m, line.end);
            replacement += after;
            return Result(Edit{{t, line.end - t}, std::move(replacement), {caret, 0}});
        }
        break;
    case Kind::paragraph:
        if (container.inQuote && !prefix.quote.empty() && afterPrefix) return unquote(container, markdown);
        break;
    }

    // Join: this text continues the previous container's.
    if (index == 0) return Result::caret(m);
    const LiveLayout::Container& previous = layout.containers[index - 1];
    // Text is not merged into a cell or a code block; the caret moves to its end and the markdown
    // stays as it is.
    if (isStructural(previous)) return Result::caret(previous.range.upperBound);
    const std::int64_t end = previous.range.upperBound;
    // Containers may overlap, and then there is no gap to remove and the length below would be
    // negative.
    if (end > m) return Result::caret(m);
    // Everything between the two texts goes, line feeds and markers alike: "a\n\nb" has end 1 and
    // m 3, so two units are removed and "ab" remains.
    return Result(Edit{{end, m - end}, u"", {end, 0}});
}

LiveEditing::Result LiveEditing::unquote(const LiveLayout::Container& container,
                                         std::u16string_view markdown) {
    // Widened to whole lines, because the quote markers stand in front of the container's text.
    const std::int64_t from = MarkdownEditing::line(container.range.lowerBound, markdown).start;
    const std::int64_t to = MarkdownEditing::line(container.range.upperBound, markdown).end;
    const std::u16string_view stretch = slice(markdown, from, to);

    std::u16string joined;
    std::int64_t removedFromFirst = 0;
    std::size_t start = 0;
    for (bool first = true;; first = false) {
        const std::size_t feed = stretch.find(u'\n', start);
        const std::u16string_view line = stretch.substr(
            start, feed == std::u16string_view::npos ? std::u16string_view::npos : feed - start);
        // One quote level is taken off per line, with one space after it, and leading blanks are
        // kept: "> > a" becomes "> a". A line without a marker is copied unchanged.
        std::size_t marker = 0;
        while (marker < line.size() && (line[marker] == u' ' || line[marker] == u'\t'))
            ++marker;
        std::size_t removed = 0;
        if (marker < line.size() && line[marker] == u'>') {
            removed = 1;
            if (marker + 1 < line.size() && line[marker + 1] == u' ') removed = 2;
        }
        if (first) removedFromFirst = static_cast<std::int64_t>(removed);
        if (!first) joined += u'\n';
        joined += line.substr(0, marker);
        joined += line.substr(marker + removed);
        if (feed == std::u16string_view::npos) break;
        start = feed + 1;
    }

    std::u16string before;
    // Quoted neighbours with text are held off by a blank line, since a paragraph line directly
    // under a quoted one would be read as part of that quote.
    if (from > 0 && isQuoteLine(lineText(markdown, MarkdownEditing::line(from - 1, markdown))))
        before = u"\n";
    std::u16string after;
    if (to < length(markdown)) {
        const MarkdownEditing::Line next =
            MarkdownEditing::line(MarkdownEditing::line(to, markdown).next, markdown);
        if (isQuoteLine(lineText(markdown, next))) after = u"\n";
    }
    // The caret stays before the same character. For "> a" the text starts at 2 and two units were
    // removed, so it lands at 0, or at 1 when a blank line was put in front.
    const std::int64_t caret = container.range.lowerBound + length(before) - removedFromFirst;
    return Result(Edit{{from, to - from}, before + joined + after, {caret, 0}});
}

// Pulls the next container's text up to this one's end, dropping the markup between them: in
// "a\n\n- b" the four units from 1 go and "ab" remains. The caret does not move.
LiveEditing::Result LiveEditing::deleteAtEnd(std::size_t index, std::u16string_view,
                                             const LiveLayout& layout) {
    const LiveLayout::Container& container = layout.containers[index];
    const std::int64_t c = container.range.upperBound;
    if (index + 1 >= layout.containers.size()) return Result::caret(c);
    const LiveLayout::Container& next = layout.containers[index + 1];
    if (isStructural(container) || isStructural(next) || next.range.lowerBound < c) return Result::caret(c);
    return Result(Edit{{c, next.range.lowerBound - c}, u"", {c, 0}});
}

// Handles a range that covers the whole text of a paragraph outside lists and quotes. An empty
// result sends deleteRange on to plain deletion.
std::optional<LiveEditing::Result> LiveEditing::emptiedParagraph(Bounds range, std::u16string_view,
                                                                 const LiveLayout& layout) {
    const auto found = std::find_if(
        layout.containers.begin(), layout.containers.end(), [&](const LiveLayout::Container& container) {
            return container.kind.kind == Kind::paragraph && container.listDepth == 0 && !container.inQuote &&
                   range.lowerBound <= container.range.lowerBound &&
                   container.range.upperBound <= range.upperBound;
        });
    if (found == layout.containers.end()) return std::nullopt;
    const auto index = static_cast<std::size_t>(found->block);
    const LiveLayout::Block& block = layout.blocks[index];
    if (block.kind != LiveLayout::BlockKind::paragraph) return std::nullopt;
    // If the text fills its block, the range must match the block exactly. If the block holds more
    // than the text, the range may cover any part of it that includes the text, but must not leave
    // the block.
    if (found->range == block.range) {
        if (range != block.range) return std::nullopt;
    } else if (range.lowerBound < block.range.lowerBound || range.upperBound > block.range.upperBound) {
        return std::nullopt;
    }
    Bounds removed;
    // One separator goes with the paragraph, so the neighbours keep the other: in "A\n\nB\n\nC"
    // units 1 to 4 are removed and "A\n\nC" remains. The first block gives up the separator after
    // it instead.
    if (index > 0) {
        removed = {layout.blocks[index - 1].range.upperBound, block.range.upperBound};
    } else {
        removed = {block.range.lowerBound, index + 1 < layout.blocks.size()
                                               ? layout.blocks[index + 1].range.lowerBound
                                               : block.range.upperBound};
    }
    // After a previous block this offset is also the end of that block's text, so the phantom mark
    // is what tells the two caret positions apart.
    return Result(Edit{{removed.lowerBound, removed.length()}, u"", {removed.lowerBound, 0}}, Caret::phantom);
}

} // namespace quillet
