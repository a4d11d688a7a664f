// Formatting commands and task boxes in the live page. Inline styles are toggled over the
// editable text a selection covers, one container at a time, each part computed on the text
// before any edit and the chosen edits applied from the last to the first, so a selection across
// paragraphs, items or cells never puts markers around block structure. Runs the selection only
// partly covers are taken in whole, and runs of the same style merge into one.
#include "MarkdownRendering/LiveEditing.hpp"
#include "MarkdownRendering/LiveEditingText.hpp"

#include <algorithm>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

namespace quillet {

using namespace liveediting;
using Kind = LiveLayout::ContainerKind::Case;
using StyleCase = LiveEditing::Style::Case;

namespace {

// These are the styles that go through toggleInline. Each one needs a marker from
// LiveEditing::marker, which is read without a check later, and a case in opensStyle.
bool isInlineStyle(StyleCase style) {
    switch (style) {
    case StyleCase::strong:
    case StyleCase::emphasis:
    case StyleCase::strikethrough:
    case StyleCase::code:
    case StyleCase::underline:
    case StyleCase::highlight:
        return true;
    default:
        return false;
    }
}

// Case folding makes "<U>" equal to "<u>". The comparison also returns a value on failure, so
// equality counts only when the status is good.
bool equalIgnoringCase(std::u16string_view a, std::u16string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    return u_strCaseCompare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                            static_cast<int32_t>(b.size()), U_FOLD_CASE_DEFAULT, &status) == 0 &&
           U_SUCCESS(status);
}

// Whether a run's opening marker belongs to the style.
bool opensStyle(std::u16string_view marker, StyleCase style) {
    switch (style) {
    case StyleCase::strong:
        return marker == u"**" || marker == u"__";
    case StyleCase::emphasis:
        return marker == u"*" || marker == u"_";
    case StyleCase::strikethrough:
        return marker == u"~~" || marker == u"~";
    case StyleCase::code:
        // Code spans may open with any number of backticks, so the length is not fixed as it is
        // for the other markers.
        return !marker.empty() &&
               std::all_of(marker.begin(), marker.end(), [](char16_t c) { return c == u'`'; });
    case StyleCase::underline:
        return equalIgnoringCase(marker, u"<u>");
    case StyleCase::highlight:
        return marker == u"==";
    default:
        return false;
    }
}

std::u16string_view openingMarker(const LiveLayout::Inline& run, std::u16string_view markdown) {
    return slice(markdown, run.outer.lowerBound, run.content.lowerBound);
}

// Ranges are half open, so a run ending at 5 and a stretch starting at 5 do not overlap.
bool overlaps(const LiveLayout::Range& outer, std::int64_t from, std::int64_t to) {
    return outer.lowerBound < to && from < outer.upperBound;
}

// Looks at single UTF-16 units; half of a surrogate pair counts as text, so trimming cannot split
// a pair.
bool isWhiteSpace(char16_t unit) {
    return !U16_IS_SURROGATE(unit) && u_isUWhiteSpace(unit);
}

// The pointer refers into the layout and is valid as long as the layout is. It is null where no
// container holds the offset.
const LiveLayout::Container* containerAt(std::int64_t offset, const LiveLayout& layout) {
    const auto index = layout.container(offset);
    return index ? &layout.containers[*index] : nullptr;
}

LiveEditing::Result replaceSelection(LiveEditing::Range selection, std::u16string replacement) {
    const std::int64_t caret = selection.location + length(replacement);
    return LiveEditing::Result(LiveEditing::Edit{selection, std::move(replacement), {caret, 0}});
}

std::u16string linkText(std::u16string_view label, std::u16string_view url) {
    return u"[" + std::u16string(label) + u"](" + std::u16string(url) + u")";
}

// The toggle of step 6: the tag pair for underline, the symmetric marker for the others.
LiveEditing::Edit toggle(const LiveEditing::Style& style, LiveEditing::Range range,
                         std::u16string_view markdown) {
    if (style.kind == StyleCase::underline) return MarkdownEditing::toggleTag(u"u", markdown, range);
    return MarkdownEditing::toggleWrap(*LiveEditing::marker(style), markdown, range);
}

// The style taken off a range inside one of its runs. The toggle does it where the marker runs
// around the range show the style; where they do not (a part at the run's edge, or a run
// written with other markers such as "__"), the run is split with its own markers instead, so
// no empty pair and no second run of the style is left behind.
LiveEditing::Edit takenOut(const LiveEditing::Style& style, const LiveLayout::Inline& run,
                           LiveEditing::Range range, std::u16string_view markdown) {
    LiveEditing::Edit toggled = toggle(style, range, markdown);
    // A shorter replacement means the toggle removed markers. Otherwise it would have added some,
    // and the run is split by hand below.
    if (length(toggled.replacement) < toggled.range.length) return toggled;
    const std::u16string_view open = slice(markdown, run.outer.lowerBound, run.content.lowerBound);
    const std::u16string_view close = slice(markdown, run.content.upperBound, run.outer.upperBound);
    const std::u16string_view before = slice(markdown, run.content.lowerBound, range.location);
    const std::u16string_view after = slice(markdown, range.end(), run.content.upperBound);
    std::u16string replacement;
    // Empty sides get no markers. Splitting c off "~abc~" writes "~ab~c": the left part takes four
    // units, so the selection starts at 4.
    if (!before.empty()) replacement.append(open).append(before).append(close);
    const std::int64_t selected = run.outer.lowerBound + length(replacement);
    replacement.append(slice(markdown, range.location, range.end()));
    if (!after.empty()) replacement.append(open).append(after).append(close);
    return LiveEditing::Edit{
        {run.outer.lowerBound, run.outer.length()}, std::move(replacement), {selected, range.length}};
}

// Gathers the containers the selection touches and hands their full extent to the toggle, so that
// paragraphs are fenced whole and not from the middle.
std::optional<LiveEditing::Result> codeBlock(LiveEditing::Range selection, std::u16string_view markdown,
                                             const LiveLayout& layout) {
    const std::int64_t end = selection.end();
    std::vector<const LiveLayout::Container*> touched;
    for (const auto& container : layout.containers) {
        const auto& range = container.range;
        const bool overlapping = range.lowerBound < end && selection.location < range.upperBound &&
                                 !range.isEmpty() && selection.length > 0;
        // The second test admits a caret and empty containers, which the overlap test leaves out.
        const bool holding = range.lowerBound <= selection.location && end <= range.upperBound;
        if (overlapping || holding) touched.push_back(&container);
    }
    bool inCode = false;
    for (const auto* container : touched) {
        // A table cell cannot hold a fenced block, so a single touched cell refuses the command.
        if (container->kind.kind == Kind::cell) return std::nullopt;
        inCode = inCode || container->kind.kind == Kind::code;
    }
    std::optional<LiveEditing::Range> lines;
    // When code is touched, or nothing is, no lines are passed and toggleCodeBlock works from the
    // selection alone.
    if (!touched.empty() && !inCode) {
        const std::int64_t from = touched.front()->range.lowerBound;
        lines = LiveEditing::Range{from, std::max<std::int64_t>(touched.back()->range.upperBound - from, 0)};
    }
    return LiveEditing::Result(MarkdownEditing::toggleCodeBlock(markdown, selection, lines));
}

} // namespace

// The order of the tests matters: commands with a selection are settled first, and a caret is then
// widened to the word around it. An empty result means there is nothing to change.
std::optional<LiveEditing::Result> LiveEditing::format(const Style& style, Range selection,
                                                       std::u16string_view markdown,
                                                       const LiveLayout& layout) {
    if (style.kind == StyleCase::link && selection.length > 0)
        return replaceSelection(selection,
                                linkText(slice(markdown, selection.location, selection.end()), style.url));
    if (style.kind == StyleCase::block) {
        const auto* container = containerAt(selection.location, layout);
        // Headings, lists and other block styles have no place inside a cell or in code.
        if (!container || container->kind.kind == Kind::cell || container->kind.kind == Kind::code)
            return std::nullopt;
        return Result(MarkdownEditing::setBlock(style.blockStyle, markdown, selection));
    }
    if (isInlineStyle(style.kind) && selection.length > 0)
        return toggleInline(style, selection, markdown, layout);
    if (style.kind == StyleCase::link || isInlineStyle(style.kind)) {
        const auto* container = containerAt(selection.location, layout);
        if (container && container->kind.kind == Kind::code) return std::nullopt;
        // The word found is not empty, so the second pass takes one of the selection branches
        // above and the recursion ends there.
        if (const auto found = word(selection.location, markdown))
            return format(style, *found, markdown, layout);
        if (style.kind != StyleCase::link) return std::nullopt; // the page keeps the style pending
        // With no word at the caret the address serves as its own label.
        return insert(linkText(style.url, style.url), selection, Caret::inText, std::nullopt, markdown,
                      layout);
    }
    if (style.kind == StyleCase::codeBlock) return codeBlock(selection, markdown, layout);
    if (style.kind == StyleCase::toggleTasks) {
        const auto edit = MarkdownEditing::toggleTasks(markdown, selection);
        if (!edit) return std::nullopt;
        return Result(*edit);
    }
    return std::nullopt;
}

std::optional<LiveEditing::Result> LiveEditing::toggleTask(std::int64_t offset,
                                                           std::u16string_view markdown) {
    const std::int64_t lineStart = MarkdownEditing::line(offset, markdown).start;
    const auto feeds = std::count(markdown.begin(), markdown.begin() + lineStart, u'\n');
    const auto toggled = MarkdownEditing::toggleTask(markdown, 1 + static_cast<std::int64_t>(feeds));
    if (!toggled) return std::nullopt;
    // The toggle returns the whole new text, so the edit is derived by comparing, and the caret
    // keeps its offset.
    return Result(edit(markdown, *toggled, {offset, 0}));
}

std::optional<LiveEditing::Result> LiveEditing::toggleInline(const Style& style, Range selection,
                                                             std::u16string_view markdown,
                                                             const LiveLayout& layout) {
    const std::int64_t end = selection.end();
    std::vector<Bounds> ranges;
    bool touchedAny = false;
    for (const auto& container : layout.containers) {
        const auto& range = container.range;
        // Either the selection overlaps text, or its start lies in the container. Text that ends
        // where the selection starts is not touched.
        const bool touched =
            (range.lowerBound < end && selection.length > 0 && !range.isEmpty() &&
             selection.location < range.upperBound) ||
            (range.lowerBound <= selection.location && selection.location < range.upperBound);
        if (!touched) continue;
        touchedAny = true;
        // Code takes no inline style but still counts as touched; otherwise the fallback below
        // would put markers into it.
        if (container.kind.kind == Kind::code) continue;
        const Bounds part =
            tightened({std::max(range.lowerBound, selection.location), std::min(range.upperBound, end)},
                      layout.inlines, markdown);
        // Containers may overlap. Parts have to be in order and apart, because the edits are later
        // applied independently of each other.
        const bool afterEarlier = ranges.empty() || part.lowerBound >= ranges.back().upperBound;
        if (!part.isEmpty() && afterEarlier) ranges.push_back(part);
    }
    // A selection outside the containers is styled as one stretch of source.
    if (!touchedAny) {
        const Bounds whole = tightened({selection.location, end}, layout.inlines, markdown);
        if (!whole.isEmpty()) ranges.push_back(whole);
    }
    if (ranges.empty()) return std::nullopt;

    std::vector<InlineEdit> edits;
    for (const Bounds& range : ranges)
        edits.push_back(inlineEdit(style, range, markdown, layout));
    // A single part keeps its own edit and selection, and may add or remove the style.
    if (edits.size() == 1) return Result(edits.front().edit);

    // Mixed formatting becomes formatted everywhere; only when every part has the style does it go.
    const bool allRemove =
        std::all_of(edits.begin(), edits.end(), [](const InlineEdit& e) { return e.removes; });
    std::vector<bool> chosen(edits.size());
    for (std::size_t i = 0; i < edits.size(); ++i)
        chosen[i] = allRemove || !edits[i].removes;
    std::u16string edited(markdown);
    // Working from the back keeps the offsets of the earlier edits valid, as they were all
    // computed on the unchanged text.
    for (std::size_t i = edits.size(); i-- > 0;) {
        if (!chosen[i]) continue;
        const Edit& part = edits[i].edit;
        edited.replace(static_cast<std::size_t>(part.range.location),
                       static_cast<std::size_t>(part.range.length), part.replacement);
    }
    // The last part is moved by the edits before it; its own change is already in its selection.
    // For "a\n\nb" wrapped twice in "**", the shift is 4 and the end goes from 6 to 10, while the
    // start is 2.
    std::int64_t shiftBeforeLast = 0;
    for (std::size_t i = 0; i + 1 < edits.size(); ++i)
        if (chosen[i]) shiftBeforeLast += length(edits[i].edit.replacement) - edits[i].edit.range.length;
    // Nothing comes before the first part, so its start needs no shift. A part that was not chosen
    // uses its plain bounds instead.
    const std::int64_t start =
        chosen.front() ? edits.front().edit.selection.location : ranges.front().lowerBound;
    const std::int64_t finish =
        (chosen.back() ? edits.back().edit.selection.end() : ranges.back().upperBound) + shiftBeforeLast;
    return Result(edit(markdown, edited, {start, std::max<std::int64_t>(finish - start, 0)}));
}

// Tries three things in turn: take the style out of a run that holds the range, merge with runs of
// the same style, or wrap the range. The flag tells toggleInline whether the style was removed.
LiveEditing::InlineEdit LiveEditing::inlineEdit(const Style& style, Bounds range,
                                                std::u16string_view markdown, const LiveLayout& layout) {
    const Range given{range.lowerBound, range.length()};
    const auto opens = [&](const LiveLayout::Inline& run) {
        return opensStyle(openingMarker(run, markdown), style.kind);
    };
    for (const auto& run : layout.inlines)
        if (opens(run) && run.content.lowerBound <= range.lowerBound &&
            range.upperBound <= run.content.upperBound)
            return {takenOut(style, run, given, markdown), true};

    // Runs the range only partly covers are taken in whole.
    std::int64_t m = range.lowerBound;
    std::int64_t x = range.upperBound;
    // Growing over one run may reach into another, so the scan starts again after a change. It
    // ends because the range can only grow, and no further than the runs do.
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& run : layout.inlines) {
            // A run whose text holds the whole range stays around it, so the new markers nest
            // inside that run.
            const bool holds = run.content.lowerBound <= m && x <= run.content.upperBound;
            if (!overlaps(run.outer, m, x) || holds) continue;
            if (run.outer.lowerBound < m) {
                m = run.outer.lowerBound;
                x = std::max(x, run.outer.upperBound);
                changed = true;
            } else if (x < run.outer.upperBound) {
                // In "a **b c** d" the range 0 to 5 ends inside the run at 2 to 9, so it grows to
                // 0 to 9.
                x = run.outer.upperBound;
                changed = true;
            }
            if (changed) break;
        }
    }

    const std::u16string marker = *LiveEditing::marker(style);
    const std::u16string close = closing(marker);
    std::vector<Bounds> markers; // of the same-style runs, which merge into one
    for (const auto& run : layout.inlines) {
        if (!overlaps(run.outer, m, x) || !opens(run)) continue;
        markers.push_back({run.outer.lowerBound, run.content.lowerBound});
        markers.push_back({run.content.upperBound, run.outer.upperBound});
    }
    if (!markers.empty()) {
        // Nested runs give their opening and closing markers out of text order, and the copy below
        // needs them from left to right.
        std::sort(markers.begin(), markers.end(),
                  [](const Bounds& a, const Bounds& b) { return a.lowerBound < b.lowerBound; });
        std::u16string inner;
        std::int64_t at = m;
        for (const Bounds& cut : markers) {
            // Copies the text between the old markers and skips the markers themselves. The
            // stretch "a **b c**" yields "a b c", which is then wrapped once as "**a b c**".
            if (cut.lowerBound > at) inner += slice(markdown, at, std::min(cut.lowerBound, x));
            at = std::max(at, cut.upperBound);
        }
        if (at < x) inner += slice(markdown, at, x);
        const std::int64_t innerLength = length(inner);
        return {Edit{{m, x - m}, marker + inner + close, {m + length(marker), innerLength}}, false};
    }
    // The range did not grow and holds no run of this style. The toggle may still find markers in
    // the source around it, so its result is measured to see which way it went.
    if (m == range.lowerBound && x == range.upperBound) {
        Edit toggled = toggle(style, given, markdown);
        const bool removes = length(toggled.replacement) < toggled.range.length;
        return {std::move(toggled), removes};
    }
    // The range grew over runs of other styles, so it is wrapped whole with their markers inside.
    return {
        Edit{{m, x - m}, marker + std::u16string(slice(markdown, m, x)) + close, {m + length(marker), x - m}},
        false};
}

// Markdown does not accept emphasis markers with white space on their inner side, so the range is
// narrowed to the text proper.
LiveEditing::Bounds LiveEditing::tightened(Bounds range, const std::vector<LiveLayout::Inline>& inlines,
                                           std::u16string_view markdown) {
    std::int64_t a = range.lowerBound;
    std::int64_t b = range.upperBound;
    // Blanks and markers may alternate, so both steps repeat until nothing moves. For " **a** "
    // the blanks give 1 to 6, and the run then gives 3 to 4.
    for (bool changed = true; changed;) {
        const std::int64_t oldA = a, oldB = b;
        while (a < b && isWhiteSpace(markdown[static_cast<std::size_t>(a)]))
            ++a;
        while (b > a && isWhiteSpace(markdown[static_cast<std::size_t>(b - 1)]))
            --b;
        for (const auto& run : inlines) {
            if (run.outer.lowerBound <= a && a < run.content.lowerBound) a = run.content.lowerBound;
            if (run.content.upperBound < b && b <= run.outer.upperBound) b = run.content.upperBound;
        }
        changed = a != oldA || b != oldB;
    }
    // Moving past markers can push the start beyond the end; the result is then empty and the
    // caller drops it.
    return {a, std::max(a, b)};
}

// Finds the word that holds the offset or touches it, within its own line, and returns it in
// document offsets.
std::optional<LiveEditing::Range> LiveEditing::word(std::int64_t offset, std::u16string_view markdown) {
    const MarkdownEditing::Line line = MarkdownEditing::line(offset, markdown);
    const std::u16string_view text = lineText(markdown, line);
    if (text.empty()) return std::nullopt;
    // One word iterator per thread: the rules load once, and an iterator is not shared.
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<icu::BreakIterator>(
            icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    }();
    // If the iterator could not be created, it stays null for this thread, and no word is found.
    if (!iterator) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // The UText reads the line in place without a copy, so the markdown must stay alive until it
    // is closed.
    UText* utext = utext_openUChars(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    iterator->setText(utext, status);
    std::optional<Range> found;
    const std::int64_t at = offset - line.start;
    std::int32_t start = iterator->first();
    for (std::int32_t end = iterator->next(); end != icu::BreakIterator::DONE;
         start = end, end = iterator->next()) {
        if (iterator->getRuleStatus() == UBRK_WORD_NONE) continue; // spaces and punctuation
        // Both ends count: in "ab cd" the offset 2, right behind ab, still selects ab.
        if (start <= at && at <= end) {
            found = Range{line.start + start, end - start};
            break;
        }
        // Words come in ascending order, so once one starts after the caret no later one can hold
        // it.
        if (start > at) break;
    }
    // The iterator keeps a pointer into the UText; detach it before the UText goes away.
    iterator->setText(icu::UnicodeString());
    utext_close(utext);
    return found;
}

} // namespace quillet
