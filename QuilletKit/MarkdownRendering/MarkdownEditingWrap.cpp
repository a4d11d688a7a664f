// The wrap toggles and code fences of the editing commands. Whether a marker is already there
// is read from the runs of its character in the whole text, not only inside the selection, so
// "*" around a word in "**" adds a third star while around "***" it takes one away. Code fences
// are found by scanning lines from the start of the text, which is the only way to know which
// fence lines open and which close.
#include "MarkdownRendering/EditingText.hpp"
#include "MarkdownRendering/MarkdownEditing.hpp"

#include <algorithm>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace quillet {
namespace {

using Edit = MarkdownEditing::Edit;
using Line = MarkdownEditing::Line;
using Range = MarkdownEditing::Range;

using editingtext::slice;

// Consecutive `unit`s starting at `from` and going forward, or ending at `to` going back.
std::int64_t runAfter(std::u16string_view text, std::int64_t from, char16_t unit) {
    std::int64_t count = 0;
    while (from + count < editingtext::length(text) && text[static_cast<std::size_t>(from + count)] == unit)
        ++count;
    return count;
}
std::int64_t runBefore(std::u16string_view text, std::int64_t to, char16_t unit) {
    std::int64_t count = 0;
    while (to - count > 0 && text[static_cast<std::size_t>(to - count - 1)] == unit)
        ++count;
    return count;
}

// Whether runs of r marker characters mean the marker is there: for "*" and "_" an odd run
// (one or three stars are emphasis, two are strong), for other markers one at least as long.
bool marksPresent(std::u16string_view marker, std::int64_t r) {
    if (marker == u"*" || marker == u"_") return r % 2 == 1;
    return r >= editingtext::length(marker);
}

// The text at `at` equals `tested` ignoring letter case; false when it would leave the text.
bool matches(std::u16string_view text, std::u16string_view tested, std::int64_t at) {
    if (at < 0 || at + editingtext::length(tested) > editingtext::length(text)) return false;
    UErrorCode status = U_ZERO_ERROR;
    const std::u16string_view here = slice(text, at, at + editingtext::length(tested));
    return u_strCaseCompare(here.data(), static_cast<int32_t>(here.size()), tested.data(),
                            static_cast<int32_t>(tested.size()), U_FOLD_CASE_DEFAULT, &status) == 0 &&
           U_SUCCESS(status);
}

Range rangeOf(const Line& line) {
    return {line.start, line.end - line.start};
}

// The block around a location, with where its content starts and ends.
struct FoundBlock {
    MarkdownEditing::FencedBlock block;
    Line openLine;
    std::int64_t contentStart = 0;
    std::int64_t contentEnd = 0;
};

std::optional<FoundBlock> findBlock(std::int64_t location, std::u16string_view text) {
    std::optional<FoundBlock> open;
    std::optional<MarkdownSyntax::Fence> opening;
    std::int64_t previousEnd = 0; // the end of the line before the current one
    for (std::int64_t at = 0;;) {
        const Line line = MarkdownEditing::line(at, text);
        const auto fence = MarkdownEditing::fence(rangeOf(line), text);
        if (!open) {
            if (location < line.start) return std::nullopt;
            if (fence) {
                open = FoundBlock{{rangeOf(line), std::nullopt}, line, line.next, line.next};
                opening = fence;
            }
        } else if (fence && fence->character == opening->character && fence->count >= opening->count &&
                   MarkdownEditing::isBlankText(fence->info)) {
            if (line.end >= location) {
                open->block.close = rangeOf(line);
                // Empty when the closing line follows the opening one directly.
                open->contentEnd = std::max(previousEnd, open->contentStart);
                return open;
            }
            open.reset();
        }
        previousEnd = line.end;
        if (line.next <= line.end) break; // the last line
        at = line.next;
    }
    if (!open) return std::nullopt;
    open->contentStart = std::min(open->contentStart, editingtext::length(text));
    open->contentEnd = editingtext::length(text);
    return open;
}

Edit removeFences(const FoundBlock& found, std::u16string_view text, Range selection) {
    const std::int64_t start = found.openLine.start;
    const std::int64_t end = found.block.close ? found.block.close->end() : editingtext::length(text);
    std::u16string content(slice(text, found.contentStart, found.contentEnd));
    const std::int64_t d = found.contentStart - start;
    const std::int64_t contentEnd = start + editingtext::length(content);
    const std::int64_t newStart = std::clamp(selection.location - d, start, contentEnd);
    const std::int64_t newEnd = std::clamp(selection.end() - d, newStart, contentEnd);
    return Edit{{start, end - start}, std::move(content), {newStart, newEnd - newStart}};
}

Edit wrapLines(std::u16string_view text, Range selection, std::optional<Range> lineRange) {
    const Range chosen = lineRange.value_or(selection);
    // Without a line in the chosen range, the selection's own line.
    const std::vector<Line> lines = MarkdownEditing::paragraphRange(chosen, text).length > 0
                                        ? MarkdownEditing::selectedLines(chosen, text)
                                        : std::vector<Line>{MarkdownEditing::line(selection.location, text)};
    struct Content {
        std::u16string_view text;
        std::int64_t oldStart = 0;
    };
    std::vector<Content> contents;
    bool holdsBackticks = false;
    for (const Line& line : lines) {
        const std::u16string_view lineText = slice(text, line.start, line.end);
        const std::int64_t prefix = MarkdownEditing::parsePrefix(lineText).length();
        contents.push_back({lineText.substr(static_cast<std::size_t>(prefix)), line.start + prefix});
        holdsBackticks = holdsBackticks || contents.back().text.find(u"```") != std::u16string_view::npos;
    }
    const std::u16string lead =
        MarkdownEditing::parsePrefix(slice(text, lines.front().start, lines.front().end)).indent;
    const std::u16string fence = holdsBackticks ? u"~~~" : u"```";
    const std::int64_t rangeStart = lines.front().start;

    std::u16string replacement = lead + fence;
    std::optional<std::int64_t> caret;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        replacement += u'\n';
        const Content& content = contents[i];
        if (!content.text.empty()) replacement += lead;
        const std::int64_t newContentStart = rangeStart + editingtext::length(replacement);
        replacement += content.text;
        if (!caret && selection.length == 0 && lines[i].start <= selection.location &&
            selection.location <= lines[i].end)
            caret = newContentStart + std::max<std::int64_t>(selection.location - content.oldStart, 0);
    }
    const std::int64_t firstContent = rangeStart + editingtext::length(lead) + 4;
    const std::int64_t lastContentEnd = rangeStart + editingtext::length(replacement);
    replacement += u'\n' + lead + fence;

    Range newSelection{firstContent, std::max<std::int64_t>(lastContentEnd - firstContent, 0)};
    if (selection.length == 0) newSelection = {std::min(caret.value_or(firstContent), lastContentEnd), 0};
    return Edit{{rangeStart, lines.back().end - rangeStart}, std::move(replacement), newSelection};
}

} // namespace

MarkdownEditing::Edit MarkdownEditing::toggleWrap(std::u16string_view marker, std::u16string_view text,
                                                  Range selection) {
    const std::int64_t loc = selection.location;
    const std::int64_t len = selection.length;
    const std::int64_t m = editingtext::length(marker);
    const char16_t c = marker.front();
    const std::u16string_view selected = slice(text, loc, loc + len);

    // The markers are inside the selection.
    if (len >= 2 * m && selected.starts_with(marker) && selected.ends_with(marker)) {
        const std::int64_t r = std::min(runAfter(text, loc, c), runBefore(text, loc + len, c));
        if (marksPresent(marker, r)) {
            std::u16string bare(
                selected.substr(static_cast<std::size_t>(m), static_cast<std::size_t>(len - 2 * m)));
            const std::int64_t bareLength = editingtext::length(bare);
            return Edit{selection, std::move(bare), {loc, bareLength}};
        }
    }
    // The markers are around it.
    const std::int64_t r = std::min(runBefore(text, loc, c), runAfter(text, loc + len, c));
    if (marksPresent(marker, r))
        return Edit{{loc - m, len + 2 * m}, std::u16string(selected), {loc - m, len}};
    std::u16string wrapped = std::u16string(marker) + std::u16string(selected) + std::u16string(marker);
    return Edit{selection, std::move(wrapped), {loc + m, len}};
}

MarkdownEditing::Edit MarkdownEditing::toggleTag(std::u16string_view tag, std::u16string_view text,
                                                 Range selection) {
    const std::u16string open = u"<" + std::u16string(tag) + u">";
    const std::u16string close = u"</" + std::u16string(tag) + u">";
    const std::int64_t o = editingtext::length(open);
    const std::int64_t c = editingtext::length(close);
    const std::int64_t loc = selection.location;
    const std::int64_t len = selection.length;
    const std::u16string_view selected = slice(text, loc, loc + len);

    if (len >= o + c && matches(text, open, loc) && matches(text, close, loc + len - c)) {
        std::u16string inner(
            selected.substr(static_cast<std::size_t>(o), static_cast<std::size_t>(len - o - c)));
        const std::int64_t innerLength = editingtext::length(inner);
        return Edit{selection, std::move(inner), {loc, innerLength}};
    }
    if (matches(text, open, loc - o) && matches(text, close, loc + len))
        return Edit{{loc - o, len + o + c}, std::u16string(selected), {loc - o, len}};
    return Edit{selection, open + std::u16string(selected) + close, {loc + o, len}};
}

MarkdownEditing::Edit MarkdownEditing::toggleCodeBlock(std::u16string_view text, Range selection,
                                                       std::optional<Range> lines) {
    if (const auto found = findBlock(selection.location, text)) return removeFences(*found, text, selection);
    return wrapLines(text, selection, lines);
}

std::optional<MarkdownEditing::FencedBlock> MarkdownEditing::fencedBlock(std::int64_t location,
                                                                         std::u16string_view text) {
    const auto found = findBlock(location, text);
    if (!found) return std::nullopt;
    return found->block;
}

std::optional<MarkdownSyntax::Fence> MarkdownEditing::fence(Range line, std::u16string_view text) {
    std::u16string_view rest = slice(text, line.location, line.end());
    std::size_t skipped = 0;
    while (skipped < rest.size() &&
           (rest[skipped] == u' ' || rest[skipped] == u'\t' || rest[skipped] == u'>'))
        ++skipped;
    return MarkdownSyntax::fence(rest.substr(skipped));
}

} // namespace quillet
