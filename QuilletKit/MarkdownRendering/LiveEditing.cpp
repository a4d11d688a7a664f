// Edits and typing: the single edit between two texts, range lists, what deleting a
// selection removes, one edit from a range list, continuation prefixes, fitting inserted text
// to its container, completing a code fence, and typing (also into a phantom caret).
#include "MarkdownRendering/LiveEditing.hpp"

#include "MarkdownRendering/LiveEditingText.hpp"

#include <algorithm>

namespace quillet {

using namespace liveediting;
using Kind = LiveLayout::ContainerKind::Case;

LiveEditing::Result::Result(Edit edit, Caret kind) : edit(std::move(edit)), phantom(kind == Caret::phantom) {
    // The parameter `edit` hides the member and has been moved from by now, so the selection must
    // be read through `this->edit`.
    selection = this->edit->selection;
}

LiveEditing::Result LiveEditing::Result::caret(std::int64_t offset, Caret kind) {
    Result result;
    result.selection = Range{offset, 0};
    result.phantom = kind == Caret::phantom;
    return result;
}

// MARK: One edit between two texts

namespace {

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Lone surrogates become U+FFFD.
std::u16string repaired(std::u16string_view units) {
    std::u16string text(units);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A high unit directly followed by a low one is a valid pair. The extra step skips its
        // second half, which would otherwise be taken for a lone surrogate on the next turn.
        if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            ++i;
        } else if (isHighSurrogate(text[i]) || isLowSurrogate(text[i])) {
            text[i] = 0xFFFD;
        }
    }
    return text;
}

} // namespace

// Measures the common prefix `p` and the common suffix `s`; what lies between them in `from` is
// replaced by what lies between them in `to`. Equal texts give an empty range and an empty
// replacement.
LiveEditing::Edit LiveEditing::edit(std::u16string_view from, std::u16string_view to, Range selection) {
    const std::int64_t n = length(from);
    const std::int64_t m = length(to);
    std::int64_t p = 0;
    while (p < n && p < m && from[p] == to[p])
        ++p;
    // The first differing unit is the second half of a pair whose first half matched, so the whole
    // pair goes into the edit. D83D DE00 against D83D DE01 gives p = 1, which steps back to 0.
    if (p > 0 && p < n && isLowSurrogate(from[p])) --p;
    std::int64_t s = 0;
    // The bounds keep the suffix off the units already counted in the prefix. For "aa" to "aaa", p
    // is 2 and s stays 0, which inserts one "a"; without them s would reach 2 and the length would
    // be 2 - 2 - 2 = -2.
    while (s < n - p && s < m - p && from[n - 1 - s] == to[m - 1 - s])
        ++s;
    // `from[n - s]` is the first unit of the suffix. If it is the second half of a pair, the first
    // halves differ, as in D83D DE00 against D83E DE00, and the shared half is handed back to the
    // edit.
    if (s > 0 && s < n && isLowSurrogate(from[n - s])) --s;
    return Edit{{p, n - p - s}, repaired(slice(to, p, m - s)), selection};
}

// MARK: Range lists

LiveEditing::RangeList LiveEditing::unionRange(RangeList list, Bounds range) {
    // An empty range must not get in: it would join two ranges that touch it or stay in the list
    // as an entry that removes nothing.
    if (range.isEmpty()) return list;
    RangeList kept;
    kept.reserve(list.size() + 1);
    for (const Bounds& existing : list) {
        // The comparisons are strict, so touching ranges merge: [0,3) and [3,5) become [0,5). The
        // range grows during this single pass, which is enough only because the list is sorted and
        // disjoint; in any other order, a range already kept could overlap the grown one.
        if (!(existing.upperBound < range.lowerBound) && !(range.upperBound < existing.lowerBound)) {
            range = {std::min(range.lowerBound, existing.lowerBound),
                     std::max(range.upperBound, existing.upperBound)};
        } else {
            kept.push_back(existing);
        }
    }
    kept.push_back(range);
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Bounds& a, const Bounds& b) { return a.lowerBound < b.lowerBound; });
    return kept;
}

LiveEditing::RangeList LiveEditing::subtract(Bounds range, RangeList list) {
    if (range.isEmpty()) return list;
    RangeList kept;
    kept.reserve(list.size() + 1);
    for (const Bounds& existing : list) {
        // Ranges that merely touch the cut are kept whole. One that holds the cut splits in two:
        // [0,10) without [3,5) leaves [0,3) and [5,10).
        if (!existing.isEmpty() && existing.lowerBound < range.upperBound &&
            range.lowerBound < existing.upperBound) {
            if (existing.lowerBound < range.lowerBound)
                kept.push_back({existing.lowerBound, range.lowerBound});
            if (range.upperBound < existing.upperBound)
                kept.push_back({range.upperBound, existing.upperBound});
        } else {
            kept.push_back(existing);
        }
    }
    return kept;
}

namespace {

// A single range of the list has to cover the part. An empty part counts as covered even at the
// edge of a range, so callers that care must test for it first.
bool containsWhole(const LiveEditing::RangeList& list, LiveLayout::Range part) {
    return std::any_of(list.begin(), list.end(), [&](const LiveLayout::Range& range) {
        return range.lowerBound <= part.lowerBound && part.upperBound <= range.upperBound;
    });
}

} // namespace

// Starts from the whole selection, cuts out structure that must survive, puts back the text inside
// it, and then settles the inline markers. Take "Hi", a blank line and a fenced block with "ab",
// the code container being [8,10): selecting [1,9) gives [1,2) and [8,9), so "i" and "a" go while
// the blank line and the fences stay.
LiveEditing::RangeList LiveEditing::deletionRanges(Range selection, std::u16string_view markdown,
                                                   const LiveLayout& layout) {
    const Bounds s{selection.location, selection.end()};
    RangeList list{s};

    // Tables and code blocks keep their structure: only cell and code text goes.
    const auto blockCount = static_cast<std::int64_t>(layout.blocks.size());
    for (std::int64_t b = 0; b < blockCount; ++b) {
        const LiveLayout::Block& block = layout.blocks[static_cast<std::size_t>(b)];
        if (block.kind != LiveLayout::BlockKind::code && block.kind != LiveLayout::BlockKind::table) continue;
        const Bounds r = block.range;
        if (!(r.lowerBound < s.upperBound && s.lowerBound < r.upperBound)) continue;
        // A table or code block that lies wholly inside the selection is skipped here and so goes
        // with its structure; only one that the selection enters or leaves partway is protected.
        if (!(r.lowerBound < s.lowerBound || s.upperBound < r.upperBound)) continue;
        // The protected region also takes in the gaps up to the neighbouring blocks. Protecting
        // the block's own range alone would let the line breaks that separate it from the selected
        // text be deleted, joining that text to a fence or a table row.
        const Bounds region{
            b > 0 ? layout.blocks[static_cast<std::size_t>(b - 1)].range.upperBound : r.lowerBound,
            b + 1 < blockCount ? layout.blocks[static_cast<std::size_t>(b + 1)].range.lowerBound
                               : length(markdown)};
        list = subtract(region, std::move(list));
        for (const LiveLayout::Container& container : layout.containers) {
            if (container.block != b) continue;
            const Bounds part{std::max(container.range.lowerBound, s.lowerBound),
                              std::min(container.range.upperBound, s.upperBound)};
            // Only the selected part of each cell or code text returns to the list, so the pipes
            // and fences between those parts stay out of it.
            if (part.lowerBound < part.upperBound) list = unionRange(std::move(list), part);
        }
        if (s.lowerBound < region.lowerBound)
            list = unionRange(std::move(list), {s.lowerBound, std::min(s.upperBound, region.lowerBound)});
        if (s.upperBound > region.upperBound)
            list = unionRange(std::move(list), {std::max(region.upperBound, s.lowerBound), s.upperBound});
    }

    // Only runs that the selection touches matter below; every range of the list lies in it.
    std::vector<const LiveLayout::Inline*> touched;
    for (const LiveLayout::Inline& run : layout.inlines)
        if (!run.outer.isEmpty() && !s.isEmpty() && run.outer.lowerBound < s.upperBound &&
            s.lowerBound < run.outer.upperBound)
            touched.push_back(&run);

    // Markers of partly selected runs stay.
    for (const LiveLayout::Inline* run : touched) {
        // With "a **bold** c" and the selection [0,6), the run [2,10) is not covered whole. Its
        // opening marker [2,4) is cut from the list, leaving [0,2) and [4,6), and the text becomes
        // "**ld** c".
        if (containsWhole(list, run->outer)) continue;
        list = subtract({run->outer.lowerBound, run->content.lowerBound}, std::move(list));
        list = subtract({run->content.upperBound, run->outer.upperBound}, std::move(list));
    }
    // Runs whose whole text goes lose their markers, inner runs first.
    std::stable_sort(touched.begin(), touched.end(),
                     [](const LiveLayout::Inline* a, const LiveLayout::Inline* b) {
                         // Taking an inner run's markers can complete the content of the run
                         // around it, so shorter runs come first. In "**_x_**" with only "x"
                         // selected, [3,4) grows to [2,5) through the inner run, which is the
                         // whole content of the outer one, and then to [0,7).
                         return a->outer.length() < b->outer.length();
                     });
    for (const LiveLayout::Inline* run : touched) {
        // Empty content would count as covered wherever it touches a range, and markers with
        // nothing between them would be removed by a selection that merely reaches them.
        if (run->content.isEmpty()) continue;
        if (containsWhole(list, run->content) && !containsWhole(list, run->outer))
            list = unionRange(std::move(list), run->outer);
    }

    // An empty selection leaves its own empty range here. Dropping it gives an empty list, which
    // `apply` answers with a bare caret instead of an edit.
    std::erase_if(list, [](const Bounds& range) { return range.isEmpty(); });
    std::stable_sort(list.begin(), list.end(),
                     [](const Bounds& a, const Bounds& b) { return a.lowerBound < b.lowerBound; });
    return list;
}

// Spans everything from the first range to the last with one edit and writes the kept pieces back
// through the replacement. The ranges must therefore be sorted and disjoint. For [1,2) and [8,9),
// the edit replaces [1,9) with the inserted text followed by the source of [2,8).
LiveEditing::Result LiveEditing::apply(const RangeList& ranges, std::u16string_view inserting,
                                       std::u16string_view markdown, std::int64_t fallback) {
    // The inserted text is dropped in this case, so a caller that has text to insert must pass at
    // least an empty range.
    if (ranges.empty()) return Result::caret(fallback);
    std::u16string replacement(inserting);
    for (std::size_t i = 1; i < ranges.size(); ++i)
        replacement += slice(markdown, ranges[i - 1].upperBound, ranges[i].lowerBound);
    const std::int64_t from = ranges.front().lowerBound;
    const std::int64_t caret = from + length(inserting);
    return Result(Edit{{from, ranges.back().upperBound - from}, std::move(replacement), {caret, 0}});
}

// MARK: Continuation and fences

bool LiveEditing::isFence(std::int64_t offset, std::u16string_view markdown) {
    std::u16string_view line = lineText(markdown, MarkdownEditing::line(offset, markdown));
    // Quote marks and indentation in front of the fence must go first, or a fence inside a quote
    // would not be recognised. Opening and closing fences both pass, whatever follows the three
    // characters.
    line.remove_prefix(leadingMarkers(line).size());
    return line.starts_with(u"```") || line.starts_with(u"~~~");
}

std::u16string LiveEditing::continuationPrefix(std::int64_t offset, const LiveLayout::Container& container,
                                               std::u16string_view markdown) {
    switch (container.kind.kind) {
    case Kind::heading:
        return {};
    case Kind::code: {
        // One unit before the code text is the line break that ends the line above, normally the
        // opening fence, whose markers are the ones to repeat. Without a fence there, as in
        // indented code, the first code line supplies them. The lower limit covers code that
        // starts at offset 0.
        const std::int64_t above = std::max<std::int64_t>(container.range.lowerBound - 1, 0);
        const std::int64_t at = isFence(above, markdown) ? above : container.range.lowerBound;
        return std::u16string(leadingMarkers(lineText(markdown, MarkdownEditing::line(at, markdown))));
    }
    case Kind::paragraph:
    case Kind::listItem:
    case Kind::cell:
        break;
    }
    const MarkdownEditing::LinePrefix prefix =
        MarkdownEditing::parsePrefix(lineText(markdown, MarkdownEditing::line(offset, markdown)));
    // Outside lists and quotes a new line starts bare, and even the indentation of the current
    // line is not carried over.
    if (container.listDepth == 0 && prefix.quote.empty()) return {};
    std::u16string continuation = prefix.indent + prefix.quote;
    // Blanks stand in for the bullet so that the new line aligns with the item's text without
    // starting another item. A bullet "-" with one space after it gives two blanks, following any
    // quote markers.
    if (prefix.bullet) continuation.append(prefix.bullet->size() + prefix.spacing.size(), u' ');
    return continuation;
}

LiveEditing::Adapted LiveEditing::adapt(std::u16string_view text, const LiveLayout::Container* container,
                                        std::int64_t offset, std::u16string_view markdown) {
    Adapted adapted{std::u16string(text), 0};
    if (!container) return adapted;
    if (container->kind.kind == Kind::cell) {
        // A table row is a single source line, so a line break in the text would end the row. The
        // replacement is one unit for one, and the length does not change.
        std::replace(adapted.text.begin(), adapted.text.end(), u'\n', u' ');
        return adapted;
    }
    if (text.find(u'\n') != std::u16string_view::npos) {
        const std::u16string prefix = continuationPrefix(offset, *container, markdown);
        if (!prefix.empty()) {
            // A blank line gets the prefix without its trailing blanks: spaces at the end of a
            // line would stand for nothing (or for a hard break).
            std::u16string_view bare(prefix);
            while (!bare.empty() && (bare.back() == u' ' || bare.back() == u'\t'))
                bare.remove_suffix(1);
            std::u16string continued;
            for (std::size_t i = 0; i < text.size(); ++i) {
                continued += text[i];
                if (text[i] != u'\n') continue;
                // A line break at the very end of the text gets the full prefix, since whatever
                // stands after the insertion continues that line. With the prefix "> ", the text
                // "a\n\nb" becomes "a\n>\n> b".
                const bool blank = i + 1 < text.size() && (text[i + 1] == u'\n' || text[i + 1] == u'\r');
                continued += blank ? bare : std::u16string_view(prefix);
            }
            adapted.text = std::move(continued);
        }
    }
    // In an empty code block the insertion point can be on the closing fence's own line. The added
    // line break pushes the fence down and `trailing` holds the caret in front of it: typing "x"
    // at offset 4 of "```\n```" gives "```\nx\n```" with the caret at 5.
    if (container->kind.kind == Kind::code && container->range.isEmpty() && isFence(offset, markdown)) {
        const std::u16string tail = u"\n" + continuationPrefix(offset, *container, markdown);
        adapted.text += tail;
        adapted.trailing = length(tail);
    }
    return adapted;
}

std::optional<LiveEditing::Result> LiveEditing::closeFence(const Result& typed, std::u16string_view markdown,
                                                           const LiveLayout& layout) {
    if (!typed.edit) return std::nullopt;
    const Edit& edit = *typed.edit;
    // Only text that brings a fence character can complete a fence. Typing a language name after
    // an existing "```" therefore adds no second closing fence.
    if (edit.replacement.find_first_of(u"`~") == std::u16string::npos) return std::nullopt;
    const std::optional<std::size_t> index = layout.container(edit.range.location);
    if (!index) return std::nullopt;
    const LiveLayout::Container& container = layout.containers[*index];
    // Inside a code block a typed fence is either code or the block's own end, so nothing is
    // added.
    if (container.kind.kind == Kind::code) return std::nullopt;

    // The layout describes the text before the edit, so the line is examined in the edited text
    // while the container comes from the old layout.
    const std::u16string edited = applied(markdown, edit);
    const std::int64_t caret = typed.selection.location;
    const MarkdownEditing::Line line = MarkdownEditing::line(caret, edited);
    if (line.end != caret) return std::nullopt;
    std::u16string_view content = lineText(edited, line);
    const MarkdownEditing::LinePrefix prefix = MarkdownEditing::parsePrefix(content);
    // The limit matters because removing more units than a string view holds is undefined
    // behaviour.
    content.remove_prefix(static_cast<std::size_t>(std::min(prefix.length(), length(content))));
    if (!(content.starts_with(u"```") || content.starts_with(u"~~~"))) return std::nullopt;
    const char16_t fence = content.front();
    // Another fence character after the third one rules the line out: "```x```" is an inline code
    // span, and for "````" the three-character closing fence added below would be too short.
    if (content.substr(3).find(fence) != std::u16string_view::npos) return std::nullopt;

    const std::u16string continuation = continuationPrefix(caret, container, edited);
    const std::u16string added = u"\n" + continuation + u"\n" + continuation + std::u16string(3, fence);
    std::u16string finished = edited;
    finished.insert(static_cast<std::size_t>(caret), added);
    // The caret lands after the prefix of the empty line. For "> ```" with the caret at 5, the
    // text added is "\n> \n> ```" and the caret goes to 5 + 1 + 2 = 8.
    const std::int64_t inside = caret + 1 + length(continuation);
    // Comparing with the text before typing folds the typed characters and the added fence into
    // one edit.
    return Result(LiveEditing::edit(markdown, finished, {inside, 0}));
}

// MARK: Typing

LiveEditing::Result LiveEditing::type(std::u16string_view text, Range replacing,
                                      const std::optional<std::u16string>& wrap, std::u16string_view markdown,
                                      const LiveLayout& layout) {
    RangeList ranges;
    if (replacing.length > 0) ranges = deletionRanges(replacing, markdown, layout);
    // The text goes where the first removed range starts, which can lie after the start of the
    // selection when that start falls on protected markers or structure.
    const std::int64_t at = ranges.empty() ? replacing.location : ranges.front().lowerBound;
    const std::optional<std::size_t> index = layout.container(replacing.location);
    Adapted adapted = adapt(text, index ? &layout.containers[*index] : nullptr, at, markdown);
    // Wrapping comes after fitting so that the markers enclose the fitted text. The closing marker
    // joins the trailing units: "x" in "**" inserts "**x**", and the caret stands 5 - 2 = 3 units
    // in, right after "x".
    if (wrap && !adapted.text.empty()) {
        const std::u16string close = closing(*wrap);
        adapted.text = *wrap + adapted.text + close;
        adapted.trailing += length(close);
    }
    // An empty range at the insertion point makes `apply` build an edit; with no range it would
    // only return a caret and lose the text.
    if (ranges.empty()) ranges.push_back({at, at});
    Result result = apply(ranges, adapted.text, markdown, replacing.location);
    // `apply` puts the caret after all of the inserted text, including the trailing part. The edit
    // carries its own copy of the selection, so both must be changed before `closeFence` looks at
    // the caret.
    result.selection.location -= adapted.trailing;
    if (result.edit) result.edit->selection = result.selection;
    if (std::optional<Result> fenced = closeFence(result, markdown, layout)) return *fenced;
    return result;
}

LiveEditing::Result LiveEditing::insert(std::u16string_view text, Range replacing, Caret at,
                                        const std::optional<std::u16string>& wrap,
                                        std::u16string_view markdown, const LiveLayout& layout) {
    // A phantom caret selects nothing, so only the location is passed on.
    if (at == Caret::phantom) return insertParagraph(text, wrap, replacing.location, markdown, layout);
    return type(text, replacing, wrap, markdown, layout);
}

LiveEditing::Result LiveEditing::insertParagraph(std::u16string_view text,
                                                 const std::optional<std::u16string>& wrap,
                                                 std::int64_t offset, std::u16string_view markdown,
                                                 const LiveLayout& layout) {
    std::u16string typed(text);
    std::int64_t trailing = 0;
    if (wrap) {
        const std::u16string close = closing(*wrap);
        typed = *wrap + typed + close;
        trailing = length(close);
    }
    const std::int64_t typedLength = length(typed);
    if (layout.blocks.empty()) {
        // Without blocks there is nothing to separate the text from, so no line breaks are added.
        // The offset is limited to the end of the text.
        const std::int64_t at = std::min(offset, length(markdown));
        return Result(Edit{{at, 0}, std::move(typed), {at + typedLength - trailing, 0}});
    }
    std::optional<std::size_t> found;
    // Searching from the back finds the last block that ends at or before the offset; this relies
    // on the blocks being in document order.
    for (std::size_t i = layout.blocks.size(); i-- > 0;) {
        if (layout.blocks[i].range.upperBound <= offset) {
            found = i;
            break;
        }
    }
    if (!found) {
        // No block ends before the offset, so the paragraph goes in front of the first block, and
        // a blank line after it keeps the two apart.
        const std::int64_t at = std::min(offset, layout.blocks.front().range.lowerBound);
        return Result(Edit{{at, 0}, typed + u"\n\n", {at + typedLength - trailing, 0}});
    }
    // The text is attached to the end of the block above, not put at the offset itself, so the
    // line breaks already in the gap end up after it and separate it from the next block.
    const std::int64_t at = layout.blocks[*found].range.upperBound;
    std::u16string suffix;
    for (std::size_t i = 0; i < layout.blocks.size(); ++i) {
        if (i == *found || layout.blocks[i].range.lowerBound < at) continue;
        const std::u16string_view between = slice(markdown, at, layout.blocks[i].range.lowerBound);
        // Two line breaks are needed to keep the next block apart. In "# A\nB" there is only one,
        // so typing "x" after the heading inserts "\n\nx\n" at 3 and gives "# A\n\nx\n\nB" with
        // the caret at 6. After the last block nothing is added.
        if (std::count(between.begin(), between.end(), u'\n') < 2) suffix = u"\n";
        break;
    }
    return Result(Edit{{at, 0}, u"\n\n" + typed + suffix, {at + 2 + typedLength - trailing, 0}});
}

std::int64_t LiveEditing::gap(std::int64_t offset, const LiveLayout& layout) {
    const std::optional<std::size_t> block = layout.block(offset);
    return block ? layout.blocks[*block].range.upperBound : offset;
}

// MARK: Markers

std::optional<std::u16string> LiveEditing::marker(const Style& style) {
    switch (style.kind) {
    case Style::Case::strong:
        return u"**";
    case Style::Case::emphasis:
        return u"*";
    case Style::Case::strikethrough:
        return u"~~";
    case Style::Case::code:
        return u"`";
    case Style::Case::underline:
        return u"<u>";
    case Style::Case::highlight:
        return u"==";
    default:
        return std::nullopt;
    }
}

std::u16string LiveEditing::closing(std::u16string_view marker) {
    // The first character is swapped for "</", so "<u>" becomes "</u>".
    if (marker.starts_with(u'<')) return u"</" + std::u16string(marker.substr(1));
    return std::u16string(marker);
}

} // namespace quillet
