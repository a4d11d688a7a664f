// Enter, Shift-Enter, Tab and Shift-Tab in the rendered page: a new paragraph, a split heading,
// list and quote continuation, leaving a list, a code block or a quote, moving between table
// cells, a hard line break, list indentation.
#include "MarkdownRendering/LiveEditing.hpp"
#include "MarkdownRendering/LiveEditingText.hpp"
#include "MarkdownRendering/MarkdownRenderer.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace quillet {

using namespace liveediting;
using Kind = LiveLayout::ContainerKind::Case;

namespace {

// Only a block id ("^id") and white space.
bool isTrailingBlockID(std::u16string_view text) {
    // Compiled on the first call and kept. The pattern is shared between calls, while the matcher,
    // which holds state, is made anew below.
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString(u"\\s*\\^[A-Za-z0-9-]+\\s*"), 0, parseError, status));
        // The pattern is a constant, so a failure here is a programming error and not a matter of
        // input.
        if (U_FAILURE(status)) throw std::logic_error("block id pattern does not compile");
        return compiled;
    }();
    // This constructor refers to the text without copying it, and false says that no terminator
    // follows. The view outlives the matcher because both are used within this call.
    const icu::UnicodeString input(false, text.data(), static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status)) return false;
    // The whole input has to match: "^id" passes, "word ^id" does not.
    const bool matches = matcher->matches(status);
    return U_SUCCESS(status) && matches;
}

// The first and the last container (in layout order) of a block.
std::pair<std::size_t, std::size_t> containersOf(std::int64_t block, const LiveLayout& layout) {
    // The container count stands for "none", so a block without containers gives that count twice,
    // which is not a valid index.
    std::size_t first = layout.containers.size();
    std::size_t last = layout.containers.size();
    for (std::size_t i = 0; i < layout.containers.size(); ++i) {
        if (layout.containers[i].block != block) continue;
        if (first == layout.containers.size()) first = i;
        last = i;
    }
    return {first, last};
}

// Strips spaces and tabs from the end, so "> " becomes ">"; other white space such as a line feed
// stops it.
std::u16string trailingBlanksRemoved(std::u16string text) {
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t'))
        text.pop_back();
    return text;
}

} // namespace

// MARK: Cut point and splitting

LiveEditing::InlineCut LiveEditing::inlineCut(std::int64_t offset, std::u16string_view markdown,
                                              const LiveLayout& layout) {
    InlineCut cut{offset, {}, {}};
    // Runs nest, so only those holding the offset can hold it once it has moved to a run's end.
    std::vector<const LiveLayout::Inline*> around;
    for (const LiveLayout::Inline& run : layout.inlines)
        if (run.outer.lowerBound <= offset && offset <= run.outer.upperBound) around.push_back(&run);
    // Shortest first means inner runs come before the runs around them, the order in which markers
    // have to be closed.
    std::stable_sort(around.begin(), around.end(),
                     [](const LiveLayout::Inline* a, const LiveLayout::Inline* b) {
                         return a->outer.length() < b->outer.length();
                     });
    for (const LiveLayout::Inline* run : around) {
        const std::int64_t a = cut.offset;
        // Tested again with the moved offset: once an inner run has pushed the cut to its edge,
        // the cut may also be at the edge of the next run, where no markers are needed.
        if (!(run->outer.lowerBound < a && a < run->outer.upperBound)) continue;
        // A cut at the edge of a run's text moves outside the run, so that no empty marker pair is
        // left. In "**bold**" offset 2 becomes 0 and offset 6 becomes 8.
        if (a <= run->content.lowerBound) {
            cut.offset = run->outer.lowerBound;
        } else if (a >= run->content.upperBound) {
            cut.offset = run->outer.upperBound;
        } else {
            // A cut in the middle closes the run before it and opens it again after it. Between b
            // and c in "**a _bc_ d**" closing becomes "_**" and reopening "**_", inner markers
            // nearest the text they close.
            cut.closing += slice(markdown, run->content.upperBound, run->outer.upperBound);
            cut.reopening.insert(0, slice(markdown, run->outer.lowerBound, run->content.lowerBound));
        }
    }
    return cut;
}

// Puts the separator at the cut and the caret behind the reopened markers, so further typing keeps
// the styles that were split.
LiveEditing::Result LiveEditing::split(const InlineCut& cut, std::u16string_view separator,
                                       std::u16string_view markdown) {
    const std::int64_t n = length(markdown);
    std::int64_t a = cut.offset;
    std::int64_t i = cut.offset;
    // Spaces around a clean cut are absorbed: "ab  cd" cut at 3 with a blank line as separator
    // replaces units 2 to 4 and gives "ab\n\ncd". Inside a run the text is left exactly as it
    // stands.
    if (cut.isClean()) {
        while (a > 0 && markdown[a - 1] == u' ')
            --a;
        while (i < n && markdown[i] == u' ')
            ++i;
        // A line feed right at the cut is absorbed with the indentation and quote markers of the
        // line after it. Otherwise they would follow the separator as a second break.
        if (i < n && markdown[i] == u'\n') {
            ++i;
            while (i < n && (markdown[i] == u'\t' || markdown[i] == u' ' || markdown[i] == u'>'))
                ++i;
        }
    }
    std::u16string replacement = cut.closing + std::u16string(separator) + cut.reopening;
    const std::int64_t caret = a + length(replacement);
    return Result(Edit{{a, i - a}, std::move(replacement), {caret, 0}});
}

// White space or a block id after the caret still counts as the end, so Enter there does not tear
// the id away from its text.
bool LiveEditing::isAtEnd(std::int64_t offset, const LiveLayout::Container& container,
                          std::u16string_view markdown) {
    if (offset >= container.range.upperBound) return true;
    const std::u16string_view rest = slice(markdown, offset, container.range.upperBound);
    if (std::all_of(rest.begin(), rest.end(), [](char16_t unit) { return u_isUWhiteSpace(unit); }))
        return true;
    return isTrailingBlockID(rest);
}

// The two halves are parted by a line holding the bare marker, because an empty line would end the
// quote: "> ab" cut before b becomes "> a\n>\n> b".
LiveEditing::Result LiveEditing::quoteSplit(const InlineCut& cut, std::u16string_view markdown) {
    const MarkdownEditing::LinePrefix prefix =
        MarkdownEditing::parsePrefix(lineText(markdown, MarkdownEditing::line(cut.offset, markdown)));
    const std::u16string quote = prefix.indent + prefix.quote;
    const std::u16string bare = trailingBlanksRemoved(quote);
    // The new line needs a space before its text even where the original line was written as ">a".
    const std::u16string spaced = quote.ends_with(u' ') ? quote : quote + u" ";
    return split(cut, u"\n" + bare + u"\n" + spaced, markdown);
}

LiveEditing::Result LiveEditing::listNewline(const InlineCut& cut, const LiveLayout::Container& container,
                                             std::u16string_view markdown) {
    const MarkdownEditing::Line line = MarkdownEditing::line(cut.offset, markdown);
    const std::u16string_view content = lineText(markdown, line);
    const MarkdownEditing::LinePrefix prefix = MarkdownEditing::parsePrefix(content);
    const std::u16string_view rest = content.substr(static_cast<std::size_t>(prefix.length()));
    // An item with a bullet, no indentation and no text. The caret would leave the list from here,
    // so it gets its own rules below.
    const bool emptyTopItem = prefix.bullet && prefix.indent.empty() && MarkdownEditing::isBlankText(rest);
    if (emptyTopItem && line.end < length(markdown)) {
        const MarkdownEditing::Line next = MarkdownEditing::line(line.next, markdown);
        // With another item on the next line, Enter changes nothing, as leaving here would cut the
        // list in two.
        if (MarkdownEditing::parsePrefix(lineText(markdown, next)).bullet) return Result::caret(cut.offset);
    }

    std::optional<Edit> edit = MarkdownEditing::newline(markdown, {cut.offset, 0});
    // No list edit came back, so the item's text is split into two paragraphs, the second carrying
    // the continuation prefix.
    if (!edit) return split(cut, u"\n\n" + continuationPrefix(cut.offset, container, markdown), markdown);
    // The list edit knows nothing of the styles around the cut. The markers are wrapped around its
    // replacement, and the caret is moved behind the reopened ones.
    if (!cut.isClean()) {
        edit->replacement = cut.closing + edit->replacement + cut.reopening;
        edit->selection = {edit->range.location + length(edit->replacement), 0};
    }
    Caret caret = Caret::inText;
    // Read from the edited text, since the line the caret ends up on decides: if it is blank, no
    // paragraph exists there yet and the caret is phantom.
    if (emptyTopItem) {
        const std::u16string edited = applied(markdown, *edit);
        if (MarkdownEditing::isBlankText(
                lineText(edited, MarkdownEditing::line(edit->selection.location, edited))))
            caret = Caret::phantom;
    }
    return Result(std::move(*edit), caret);
}

LiveEditing::Result LiveEditing::codeNewline(std::int64_t offset, const LiveLayout::Container& container,
                                             std::int64_t blockEnd, std::u16string_view markdown) {
    const MarkdownEditing::Line line = MarkdownEditing::line(offset, markdown);
    const std::int64_t h = line.start;
    const std::int64_t n = line.end - line.start;
    const std::u16string_view content = lineText(markdown, line);
    const std::u16string_view lead = leadingMarkers(content);
    // All three must hold: the line has nothing beyond its leading markers, it reaches the end of
    // the code, and it is not the first line. A block with one empty line therefore gets another
    // line.
    if (lead.size() == content.size() && h + n >= container.range.upperBound &&
        h > container.range.lowerBound) {
        // Enter on an empty last line leaves the block.
        Edit edit{{h - 1, n + 1}, u"", {blockEnd - (n + 1), 0}};
        // The line goes with the line feed before it, n + 1 units, so the block's end moves back
        // by as much. In "```\nab\n\n```" the unit at 6 is removed and the caret moves from the
        // old end 11 to 10.
        return Result(std::move(edit), Caret::phantom);
    }
    // The new line repeats the leading markers of the current one, which keeps code inside a quote
    // or a list in its container.
    std::u16string inserted = u"\n" + std::u16string(lead);
    const std::int64_t caret = offset + length(inserted);
    return Result(Edit{{offset, 0}, std::move(inserted), {caret, 0}});
}

// Row and column may lie one step outside the table; they are wrapped here, so callers just add or
// subtract one.
LiveEditing::Result LiveEditing::moveInTable(const LiveLayout::Container& cell, std::int64_t row,
                                             std::int64_t column, PastTheEnd pastTheEnd, std::u16string_view,
                                             const LiveLayout& layout) {
    std::int64_t columns = 0;
    // Row 0 sets the width of the table. The minimum of one below keeps the wrapping defined if no
    // such cell is found.
    for (const LiveLayout::Container& container : layout.containers)
        if (container.block == cell.block && container.kind.kind == Kind::cell && container.kind.row == 0)
            columns = std::max(columns, container.kind.column + 1);
    columns = std::max<std::int64_t>(columns, 1);
    // Stepping back from the first column goes to the last column of the row above. In row 0 the
    // column stays at -1, matches no cell, and the caret remains in the current cell.
    if (column < 0 && row > 0) {
        row -= 1;
        column = columns - 1;
    } else if (column >= columns) {
        row += 1;
        column = 0;
    }
    for (const LiveLayout::Container& container : layout.containers) {
        if (container.block == cell.block && container.kind.kind == Kind::cell && container.kind.row == row &&
            container.kind.column == column)
            return Result::caret(container.range.upperBound);
    }
    // Past the last row a new one is written at the block's end. The check on the column keeps a
    // backward step from adding a row.
    if (pastTheEnd == PastTheEnd::addsRow && column >= 0) {
        const std::int64_t end = layout.blocks[static_cast<std::size_t>(cell.block)].range.upperBound;
        std::u16string added = u"\n|";
        for (std::int64_t i = 0; i < columns; ++i)
            added += u"  |";
        // Two columns add "\n|  |  |". The line feed and first bar take two units, a column takes
        // three, and the last 1 puts the caret between the cell's two spaces: end + 3 for column
        // 0, end + 6 for column 1.
        return Result(Edit{{end, 0}, std::move(added), {end + 2 + 3 * column + 1, 0}});
    }
    return Result::caret(cell.range.upperBound);
}

// MARK: Enter

namespace {

// Decides Enter for a caret without a selection. Many cases return a phantom caret and no edit:
// the markdown does not change for a paragraph that has no text.
LiveEditing::Result newlineAtCaret(std::int64_t offset, std::u16string_view markdown,
                                   const LiveLayout& layout) {
    using Result = LiveEditing::Result;
    const std::optional<std::size_t> index = layout.container(offset);
    if (!index) return Result::caret(LiveEditing::gap(offset, layout), LiveEditing::Caret::phantom);
    const LiveLayout::Container& container = layout.containers[*index];
    const LiveLayout::Range block = layout.blocks[static_cast<std::size_t>(container.block)].range;
    const LiveEditing::InlineCut cut = LiveEditing::inlineCut(offset, markdown, layout);

    switch (container.kind.kind) {
    // The end is tested before the start, so an empty heading counts as being at its end. In the
    // middle both halves keep the level: "## ab" cut before b gives "## a\n\n## b".
    case Kind::heading:
        if (cut.isClean() && LiveEditing::isAtEnd(cut.offset, container, markdown))
            return Result::caret(block.upperBound, LiveEditing::Caret::phantom);
        if (cut.isClean() && cut.offset <= container.range.lowerBound)
            return Result::caret(block.lowerBound, LiveEditing::Caret::phantom);
        return LiveEditing::split(
            cut, u"\n\n" + std::u16string(static_cast<std::size_t>(container.kind.level), u'#') + u" ",
            markdown);
    case Kind::listItem:
        return LiveEditing::listNewline(cut, container, markdown);
    case Kind::code:
        // Code takes the raw offset, not the cut, since the cut may have been moved for inline
        // runs.
        return LiveEditing::codeNewline(offset, container, block.upperBound, markdown);
    case Kind::cell:
        return LiveEditing::moveInTable(container, container.kind.row + 1, container.kind.column,
                                        LiveEditing::PastTheEnd::addsRow, markdown, layout);
    case Kind::paragraph:
        break;
    }
    const auto [first, last] = containersOf(container.block, layout);
    if (cut.isClean() && LiveEditing::isAtEnd(cut.offset, container, markdown)) {
        // Within a quote, a paragraph that is not the block's last gets a new quoted paragraph
        // after it. At the end of the last one, Enter leaves the quote.
        if (container.inQuote && *index != last) return LiveEditing::quoteSplit(cut, markdown);
        return Result::caret(block.upperBound, LiveEditing::Caret::phantom);
    }
    if (cut.isClean() && cut.offset <= container.range.lowerBound) {
        // Before the first text of a block the new paragraph goes above the block. At the start of
        // a later container the caret stays and nothing is inserted.
        if (*index == first) return Result::caret(block.lowerBound, LiveEditing::Caret::phantom);
        return Result::caret(offset);
    }
    if (container.inQuote) return LiveEditing::quoteSplit(cut, markdown);
    return LiveEditing::split(cut, u"\n\n", markdown);
}

} // namespace

LiveEditing::Result LiveEditing::newline(Range selection, std::u16string_view markdown,
                                         const LiveLayout& layout) {
    if (selection.length <= 0) return newlineAtCaret(selection.location, markdown, layout);

    const Result deleted =
        apply(deletionRanges(selection, markdown, layout), u"", markdown, selection.location);
    // Without an edit the text is unchanged, so Enter is dropped and the deletion's caret is the
    // answer.
    if (!deleted.edit) return deleted;
    // Enter is decided on the text after the deletion, with that text's own layout. Only the
    // layout is read, so code is not highlighted.
    const std::u16string edited = applied(markdown, *deleted.edit);
    const LiveRendering rendering =
        MarkdownRenderer::renderLive(unicode::toUTF8(edited), RenderOptions(), nullptr);
    const Result entered = newlineAtCaret(deleted.selection.location, edited, rendering.layout);
    // Two edits were made one after the other, but the caller holds the text from before both.
    // They are folded into a single edit against that text.
    if (entered.edit) {
        const std::u16string finished = applied(edited, *entered.edit);
        return Result(edit(markdown, finished, entered.selection));
    }
    // Enter gave just a caret, so the deletion remains the edit. The selection is kept both in the
    // result and in its edit, and the two have to agree.
    Result result = deleted;
    result.selection = entered.selection;
    result.edit->selection = entered.selection;
    result.phantom = entered.phantom;
    return result;
}

// MARK: Shift-Enter

LiveEditing::Result LiveEditing::lineBreak(Range selection, std::u16string_view markdown,
                                           const LiveLayout& layout) {
    const std::optional<std::size_t> index = layout.container(selection.location);
    if (!index) return Result::caret(selection.location);
    const LiveLayout::Container& container = layout.containers[*index];
    switch (container.kind.kind) {
    case Kind::heading:
        // A heading of this kind cannot hold a line break, so the key does nothing here.
        return Result::caret(selection.location);
    case Kind::code:
        return newline(selection, markdown, layout);
    case Kind::cell:
        // A table row has to stay on one source line, so the break is written as a tag.
        return type(u"<br>", selection, std::nullopt, markdown, layout);
    case Kind::paragraph:
    case Kind::listItem:
        break;
    }
    // With no selection, a caret at a run's edge is moved outside the run, so the backslash does
    // not end up between text and marker. A selection keeps its start.
    std::int64_t at = selection.location;
    if (selection.length == 0) {
        const InlineCut cut = inlineCut(selection.location, markdown, layout);
        if (cut.isClean()) at = cut.offset;
    }
    const std::u16string prefix = continuationPrefix(at, container, markdown);
    // A backslash at the end of a line is Markdown's hard break. It goes in through type, which
    // also replaces the selection, and the line feed and prefix are added to that edit.
    Result result = type(u"\\", {at, selection.length}, std::nullopt, markdown, layout);
    if (result.edit) {
        result.edit->replacement += u"\n" + prefix;
        // The caret that type returned stands before the added text, so it is computed again from
        // the full replacement and stored in both places.
        const Range caret{result.edit->range.location + length(result.edit->replacement), 0};
        result.edit->selection = caret;
        result.selection = caret;
    }
    return result;
}

// MARK: Tab and Shift-Tab

std::optional<LiveEditing::Result> LiveEditing::indent(Range selection, Indent direction,
                                                       std::u16string_view markdown,
                                                       const LiveLayout& layout) {
    const bool outdent = direction == Indent::out;
    const std::optional<std::size_t> index = layout.container(selection.location);
    if (!index) return std::nullopt;
    const LiveLayout::Container& container = layout.containers[*index];
    switch (container.kind.kind) {
    case Kind::heading:
    case Kind::paragraph:
        // No result means Tab has no meaning here, unlike a bare caret result, which says the key
        // was handled.
        return std::nullopt;
    case Kind::listItem: {
        std::optional<Edit> edit = MarkdownEditing::indent(markdown, selection, direction);
        if (!edit) return std::nullopt;
        return Result(std::move(*edit));
    }
    case Kind::cell:
        // Tab past the last cell adds a row, while Shift-Tab before the first one stays where it
        // is.
        return moveInTable(container, container.kind.row, container.kind.column + (outdent ? -1 : 1),
                           outdent ? PastTheEnd::stays : PastTheEnd::addsRow, markdown, layout);
    case Kind::code:
        break;
    }
    if (!outdent) return type(u"    ", selection, std::nullopt, markdown, layout);
    const MarkdownEditing::Line line = MarkdownEditing::line(selection.location, markdown);
    // Indentation is counted from behind the quote or list prefix, which must survive. The limit
    // covers a line shorter than that prefix.
    const std::int64_t start =
        std::min(line.start + length(continuationPrefix(selection.location, container, markdown)), line.end);
    std::int64_t n = 0;
    // Takes at most four spaces, the amount Tab inserts, and fewer if the line has fewer.
    while (n < 4 && start + n < line.end && markdown[start + n] == u' ')
        ++n;
    if (n == 0) return Result::caret(selection.location);
    // The caret follows its text but does not enter the prefix: with start 10 and four spaces
    // removed, 16 becomes 12 and 12 becomes 10.
    const std::int64_t caret = std::max(selection.location - n, start);
    return Result(Edit{{start, n}, u"", {caret, 0}});
}

} // namespace quillet
