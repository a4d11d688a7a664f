/*
 * Works out text edits for Markdown source lines: what Return inserts, how list items move in and
 * out, how block styles change and how task boxes are ticked. Each operation finds the lines it
 * concerns, splits their prefixes with one shared pattern, and builds a replacement. Most return
 * it as an edit with the selection to set afterwards; ticking by line number returns the whole new
 * text. The text passed in is never changed, so every offset read during an operation refers to
 * the state before the edit. Offsets count UTF-16 code units.
 */
#include "MarkdownRendering/MarkdownEditing.hpp"

#include "MarkdownRendering/EditingText.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace quillet {

namespace {

using Line = MarkdownEditing::Line;
using Range = MarkdownEditing::Range;
using LinePrefix = MarkdownEditing::LinePrefix;

using editingtext::lineText;
using editingtext::slice;

// The groups are 1 indent, 2 quote marks, 3 heading, 4 bullet, 5 the blanks after the bullet, 6
// task box. For "  > - [ ] milk" they hold "  ", "> ", nothing, "-", " " and "[ ] ". Every part is
// optional, so a plain line matches with empty parts. Heading and bullet exclude each other, a box
// needs a bullet, and a bullet needs a blank or the end of the line after it, so "-5" has none.
const icu::RegexPattern& prefixPattern() {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString(u"([ \\t]*)((?:>[ \\t]?)*)(?:(#{1,6}[ \\t]+)|([-*+]|\\d{1,9}[.)])([ "
                               u"\\t]+|$)(\\[[ xX]\\](?:[ \\t]+|$))?)?"),
            0, parseError, status));
        if (U_FAILURE(status)) throw std::logic_error("line prefix pattern does not compile");
        return compiled;
    }();
    return *pattern;
}

// A negative count gives no spaces; cast to an unsigned size unclamped, it would ask for an
// enormous string.
std::u16string spaces(std::int64_t count) {
    return std::u16string(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)), u' ');
}

LinePrefix prefixOf(std::u16string_view text, const Line& line) {
    return MarkdownEditing::parsePrefix(lineText(text, line));
}

// The line before the one starting at `lineStart`; none for the first line.
std::optional<Line> lineAbove(std::int64_t lineStart, std::u16string_view text) {
    // The unit before a line's start belongs to the terminator of the line above, and line() maps
    // any position in a terminator, the LF of a CR LF included, to the line it ends.
    if (lineStart <= 0) return std::nullopt;
    return MarkdownEditing::line(lineStart - 1, text);
}

} // namespace

// The parts lie next to each other in the line, so their sum is also the offset, from the line's
// start, of the first unit after the prefix.
std::int64_t MarkdownEditing::LinePrefix::length() const {
    return editingtext::length(indent) + editingtext::length(quote) +
           (bullet ? editingtext::length(*bullet) : 0) + editingtext::length(spacing) +
           (box ? editingtext::length(*box) : 0) + (heading ? editingtext::length(*heading) : 0);
}

// MARK: Lines

bool MarkdownEditing::isLineBreak(char16_t unit) {
    return unit == u'\n' || unit == u'\r' || unit == 0x0085 || unit == 0x2028 || unit == 0x2029;
}

// Takes in every Unicode space separator, such as the no-break space, while the prefix pattern
// accepts only space and tab.
bool MarkdownEditing::isBlank(char16_t unit) {
    return unit == u'\t' || u_charType(unit) == U_SPACE_SEPARATOR;
}

// Empty text counts as blank.
bool MarkdownEditing::isBlankText(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), isBlank);
}

// The result has the line's start, its end before the terminator, and the start of the next line.
// Locations outside the text are clamped. In "ab\r\ncd", location 3 stands between CR and LF,
// steps back to 2, and gives start 0, end 2, next 4. After a final line break, the location at the
// end of the text gives an empty line.
MarkdownEditing::Line MarkdownEditing::line(std::int64_t location, std::u16string_view text) {
    const std::int64_t n = editingtext::length(text);
    std::int64_t at = std::clamp<std::int64_t>(location, 0, n);
    // Between the CR and the LF of one terminator: the line that terminator ends.
    if (at > 0 && at < n && text[at - 1] == u'\r' && text[at] == u'\n') --at;
    std::int64_t start = at;
    while (start > 0 && !isLineBreak(text[start - 1]))
        --start;
    std::int64_t end = at;
    while (end < n && !isLineBreak(text[end]))
        ++end;
    std::int64_t next = end;
    // On a last line without a terminator, next equals end, so a loop that walks by next must stop
    // there.
    if (end < n) next = (text[end] == u'\r' && end + 1 < n && text[end + 1] == u'\n') ? end + 2 : end + 1;
    return Line{start, end, next};
}

MarkdownEditing::Range MarkdownEditing::lineRange(std::int64_t location, std::u16string_view text) {
    const Line found = line(location, text);
    return Range{found.start, found.end - found.start};
}

// Covers whole lines, terminators included. The last line is taken from the last selected unit,
// not from the position after it, so selecting "a\n" in "a\nb" does not pull in the line of "b".
MarkdownEditing::Range MarkdownEditing::paragraphRange(Range selection, std::u16string_view text) {
    const Line first = line(selection.location, text);
    const Line last = selection.length > 0 ? line(selection.end() - 1, text) : first;
    return Range{first.start, std::max(last.next, first.start) - first.start};
}

std::vector<MarkdownEditing::Line> MarkdownEditing::selectedLines(Range selection, std::u16string_view text) {
    const Range paragraph = paragraphRange(selection, text);
    std::vector<Line> lines;
    std::int64_t at = paragraph.location;
    while (at < paragraph.end()) {
        const Line found = line(at, text);
        lines.push_back(found);
        if (found.next <= at) break;
        at = found.next;
    }
    // The paragraph is empty in an empty text or on the empty line after a final break. That line
    // is still returned, so callers may use front() and back() unchecked.
    if (lines.empty()) lines.push_back(line(selection.location, text));
    return lines;
}

// MARK: Prefixes

MarkdownEditing::LinePrefix MarkdownEditing::parsePrefix(std::u16string_view line) {
    LinePrefix prefix;
    // This constructor aliases the caller's units without copying them; false says that they need
    // not end in a null. The matcher refers to this string, so it must live as long as the matcher
    // does.
    const icu::UnicodeString input(false, line.data(), static_cast<int32_t>(line.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(prefixPattern().matcher(input, status));
    // lookingAt ties the match to the start of the line but lets it stop before the end, where the
    // content begins.
    if (U_FAILURE(status) || !matcher->lookingAt(status) || U_FAILURE(status)) return prefix;
    auto group = [&](int index) -> std::optional<std::u16string> {
        UErrorCode groupStatus = U_ZERO_ERROR;
        const int32_t start = matcher->start(index, groupStatus);
        const int32_t end = matcher->end(index, groupStatus);
        // A group that took no part in the match starts at -1. Returning nothing keeps "no bullet"
        // distinct from an empty match.
        if (U_FAILURE(groupStatus) || start < 0) return std::nullopt;
        return std::u16string(
            line.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    };
    prefix.indent = group(1).value_or(u"");
    prefix.quote = group(2).value_or(u"");
    prefix.heading = group(3);
    prefix.bullet = group(4);
    prefix.spacing = group(5).value_or(u"");
    prefix.box = group(6);
    return prefix;
}

// MARK: Indentation

std::optional<std::u16string> MarkdownEditing::outdentedIndent(std::int64_t lineStart,
                                                               std::u16string_view text) {
    // The new indent is that of the nearest list line above that is indented less, so the item
    // lands level with a real ancestor. Under "- a" and "  - b", an item indented by 4 goes to 2.
    // Blank and plain lines do not stop the search. Without such a line the indent becomes empty;
    // nothing is returned when there was none to remove.
    const Line current = line(lineStart, text);
    const LinePrefix prefix = prefixOf(text, current);
    if (prefix.indent.empty()) return std::nullopt;
    for (std::optional<Line> above = lineAbove(current.start, text); above;
         above = lineAbove(above->start, text)) {
        const LinePrefix candidate = prefixOf(text, *above);
        if (candidate.bullet && candidate.indent.size() < prefix.indent.size()) return candidate.indent;
    }
    return std::u16string();
}

std::optional<std::u16string>
MarkdownEditing::indentedIndent(std::int64_t lineStart, const LinePrefix& prefix, std::u16string_view text) {
    // Looks for the sibling above that this item can go under, and aligns it with that sibling's
    // content: below "1. a" the indent is 0 + 2 + 1 = 3 spaces. Deeper items are passed over; a
    // shallower item or a blank line ends the search.
    const Line current = line(lineStart, text);
    for (std::optional<Line> above = lineAbove(current.start, text); above;
         above = lineAbove(above->start, text)) {
        const LinePrefix candidate = prefixOf(text, *above);
        if (candidate.bullet) {
            if (candidate.indent.size() == prefix.indent.size())
                return spaces(editingtext::length(candidate.indent) + editingtext::length(*candidate.bullet) +
                              editingtext::length(candidate.spacing));
            if (candidate.indent.size() < prefix.indent.size()) break;
            continue;
        }
        if (isBlankText(lineText(text, *above))) break;
    }
    // With no sibling above, the item moves in by the width of its own bullet and spacing, two for
    // "- b".
    return prefix.indent + spaces((prefix.bullet ? editingtext::length(*prefix.bullet) : 0) +
                                  editingtext::length(prefix.spacing));
}

// Rebuilds the selected lines as one replacement, changing only those with a bullet. New indents
// are looked up in the unedited text, so a line moved earlier in the loop does not affect the
// later ones.
std::optional<MarkdownEditing::Edit> MarkdownEditing::indent(std::u16string_view text, Range selection,
                                                             Indent direction) {
    const bool outdent = direction == Indent::out;
    const Range paragraph = paragraphRange(selection, text);
    const std::vector<Line> lines = selectedLines(selection, text);
    std::u16string rebuilt;
    // Offset in the old text up to which everything has been written to rebuilt; the gaps copied
    // from it are the line terminators.
    std::int64_t copied = paragraph.location;
    std::int64_t shift = 0;
    bool changed = false;
    bool anyBullet = false;
    for (const Line& current : lines) {
        if (current.start > copied) rebuilt += slice(text, copied, current.start);
        const std::u16string_view content = lineText(text, current);
        copied = std::max(copied, current.end);
        const LinePrefix prefix = parsePrefix(content);
        if (!prefix.bullet) {
            rebuilt += content;
            continue;
        }
        anyBullet = true;
        const std::optional<std::u16string> newIndent =
            outdent ? outdentedIndent(current.start, text) : indentedIndent(current.start, prefix, text);
        if (!newIndent || *newIndent == prefix.indent) {
            rebuilt += content;
            continue;
        }
        rebuilt += *newIndent;
        rebuilt += content.substr(prefix.indent.size());
        changed = true;
        if (current.start <= selection.location)
            shift += editingtext::length(*newIndent) - editingtext::length(prefix.indent);
    }
    if (paragraph.end() > copied) rebuilt += slice(text, copied, paragraph.end());

    if (changed) {
        Edit edit{paragraph, rebuilt, {}};
        if (selection.length > 0) {
            // Leaves a final line feed out of the new selection, so that it does not reach the
            // start of the following line.
            const bool endsWithFeed = paragraph.length > 0 && text[paragraph.end() - 1] == u'\n';
            edit.selection = Range{paragraph.location, editingtext::length(rebuilt) - (endsWithFeed ? 1 : 0)};
        } else {
            // The caret moves with its text, but not before the line: at column 1 of an item that
            // loses 2 units, it stays at column 0.
            edit.selection = Range{std::max(selection.location + shift, paragraph.location), 0};
        }
        return edit;
    }
    // List lines that cannot move, such as items already at the margin, give an edit that replaces
    // the selection with itself. A caller can thus tell them from a selection without list lines,
    // which gives nothing.
    if (anyBullet)
        return Edit{selection, std::u16string(slice(text, selection.location, selection.end())), selection};
    return std::nullopt;
}

// MARK: Return

std::u16string MarkdownEditing::nextBullet(std::u16string_view bullet) {
    // One-unit bullets repeat as they are; numbers count up and keep their delimiter, so "9)"
    // becomes "10)".
    if (bullet.size() < 2) return std::u16string(bullet);
    const std::u16string_view digits = bullet.substr(0, bullet.size() - 1);
    std::int64_t number = 0;
    for (char16_t unit : digits) {
        // The pattern's \d also matches digits of other scripts; such a bullet is repeated
        // unchanged.
        if (unit < u'0' || unit > u'9') return std::u16string(bullet);
        number = number * 10 + (unit - u'0');
    }
    std::u16string next;
    for (char c : std::to_string(number + 1))
        next += static_cast<char16_t>(c);
    next += bullet.back();
    return next;
}

// Returns nothing for a selection, a heading, a line with neither bullet nor quote, or a caret
// inside the prefix. Otherwise a line with content is continued with the same prefix, and an empty
// one steps out of its list or quote.
std::optional<MarkdownEditing::Edit> MarkdownEditing::newline(std::u16string_view text, Range selection) {
    if (selection.length > 0) return std::nullopt;
    const std::int64_t caret = selection.location;
    const Line current = line(caret, text);
    const std::u16string_view content = lineText(text, current);
    const LinePrefix prefix = parsePrefix(content);
    if (prefix.heading) return std::nullopt;
    if (!prefix.bullet && prefix.quote.empty()) return std::nullopt;
    if (caret < current.start + prefix.length()) return std::nullopt;
    const std::u16string box = prefix.box ? u"[ ] " : u"";

    if (!isBlankText(content.substr(static_cast<std::size_t>(prefix.length())))) {
        std::u16string replacement = u"\n" + prefix.indent + prefix.quote;
        if (prefix.bullet) replacement += nextBullet(*prefix.bullet) + prefix.spacing + box;
        // Spaces right after the caret are replaced too, so the text carried down does not start
        // with them.
        std::int64_t swallowed = caret;
        while (swallowed < current.end && text[swallowed] == u' ')
            ++swallowed;
        // Measured before the move below empties the string. For "- milk" with the caret at 6,
        // "\n- " has length 3 and the caret goes to 9.
        const std::int64_t length = editingtext::length(replacement);
        return Edit{{caret, swallowed - caret}, std::move(replacement), {caret + length, 0}};
    }

    const Range whole{current.start, current.end - current.start};
    // An empty nested item moves out one level and stays an item, its box unticked.
    if (prefix.bullet && !prefix.indent.empty()) {
        std::u16string replacement = outdentedIndent(current.start, text).value_or(u"") + prefix.quote +
                                     *prefix.bullet + prefix.spacing + box;
        const std::int64_t length = editingtext::length(replacement);
        return Edit{whole, std::move(replacement), {current.start + length, 0}};
    }
    // An empty item at the margin loses its bullet but keeps its quote marks, so "> - " becomes ">
    // "; an empty quote line loses the marks.
    std::u16string kept = prefix.bullet ? prefix.indent + prefix.quote : prefix.indent;
    if (kept.empty()) {
        const std::optional<Line> above = lineAbove(current.start, text);
        // Right below a line with content, a blank line is left in between. Otherwise Markdown
        // would read the next words typed as a continuation of the item or quote above.
        if (above && !isBlankText(lineText(text, *above))) return Edit{whole, u"\n", {current.start + 1, 0}};
    }
    const std::int64_t length = editingtext::length(kept);
    return Edit{whole, std::move(kept), {current.start + length, 0}};
}

// MARK: Block styles

std::u16string MarkdownEditing::prefix(const BlockStyle& style, std::int64_t number) {
    switch (style.kind) {
    case BlockStyle::Case::heading:
        return std::u16string(static_cast<std::size_t>(std::clamp(style.level, 1, 6)), u'#') + u" ";
    case BlockStyle::Case::body:
        return u"";
    case BlockStyle::Case::bulleted:
        return u"- ";
    case BlockStyle::Case::numbered: {
        std::u16string written;
        for (char c : std::to_string(number))
            written += static_cast<char16_t>(c);
        return written + u". ";
    }
    case BlockStyle::Case::checklist:
        return u"- [ ] ";
    case BlockStyle::Case::quote:
        return u"> ";
    }
    return u"";
}

namespace {

// The order decides for mixed prefixes: a box comes before its bullet, since a task line has both,
// and a bullet before the quote around it, so "> - a" is a bulleted line.
MarkdownEditing::BlockStyle styleOf(const LinePrefix& prefix) {
    using BlockStyle = MarkdownEditing::BlockStyle;
    if (prefix.heading) {
        const auto level = std::count(prefix.heading->begin(), prefix.heading->end(), u'#');
        return BlockStyle::heading(static_cast<int>(level));
    }
    if (prefix.box) return BlockStyle::checklist();
    if (prefix.bullet) {
        return !prefix.bullet->empty() && u_isdigit(prefix.bullet->front()) ? BlockStyle::numbered()
                                                                            : BlockStyle::bulleted();
    }
    if (!prefix.quote.empty()) return BlockStyle::quote();
    return BlockStyle::body();
}

} // namespace

// Works as a toggle: when every selected line already has the style, they all go back to body
// text. The old prefix is replaced except for its indent, so quote marks go as well, and numbered
// lines count from 1 in the order selected.
MarkdownEditing::Edit MarkdownEditing::setBlock(const BlockStyle& style, std::u16string_view text,
                                                Range selection) {
    const std::vector<Line> lines = selectedLines(selection, text);
    std::vector<LinePrefix> prefixes;
    prefixes.reserve(lines.size());
    bool allHaveStyle = true;
    for (const Line& current : lines) {
        prefixes.push_back(prefixOf(text, current));
        if (!(styleOf(prefixes.back()) == style)) allHaveStyle = false;
    }
    const BlockStyle target = allHaveStyle ? BlockStyle::body() : style;

    std::u16string rebuilt;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) rebuilt += slice(text, lines[i - 1].end, lines[i].start);
        const std::u16string_view content = lineText(text, lines[i]);
        rebuilt += prefixes[i].indent;
        rebuilt += prefix(target, static_cast<std::int64_t>(i) + 1);
        rebuilt += content.substr(
            static_cast<std::size_t>(std::min(prefixes[i].length(), editingtext::length(content))));
    }
    const Range range{lines.front().start, lines.back().end - lines.front().start};
    Range after;
    if (lines.size() > 1 || selection.length > 0) {
        after = Range{lines.front().start, editingtext::length(rebuilt)};
    } else {
        // A caret in the content keeps its place there: in "- milk", changed to a level 3 heading,
        // 4 becomes 4 + 4 - 2 = 6. A caret inside the old prefix goes just behind the new one.
        const std::int64_t oldLength = prefixes.front().length();
        const std::int64_t newLength =
            editingtext::length(prefixes.front().indent) + editingtext::length(prefix(target, 1));
        const std::int64_t start = lines.front().start;
        after = Range{selection.location >= start + oldLength ? selection.location + newLength - oldLength
                                                              : start + newLength,
                      0};
    }
    return Edit{range, std::move(rebuilt), after};
}

// MARK: Task boxes

std::optional<std::int64_t> MarkdownEditing::taskBoxLocation(std::u16string_view text, Line line) {
    const LinePrefix prefix = prefixOf(text, line);
    if (!prefix.box) return std::nullopt;
    // The box is the last part of the prefix, and the mark stands one unit after its bracket: for
    // "- [x] a", 0 + 6 - 4 + 1 = 3.
    return line.start + prefix.length() - editingtext::length(*prefix.box) + 1;
}

std::optional<MarkdownEditing::Edit> MarkdownEditing::toggleTasks(std::u16string_view text, Range selection) {
    std::vector<std::int64_t> boxes;
    for (const Line& current : selectedLines(selection, text))
        if (std::optional<std::int64_t> box = taskBoxLocation(text, current)) boxes.push_back(*box);
    if (boxes.empty()) {
        if (std::optional<std::int64_t> box = taskBoxLocation(text, line(selection.location, text)))
            boxes.push_back(*box);
    }
    if (boxes.empty()) return std::nullopt;
    // One open box is enough to tick them all; they are cleared only when none is open.
    const bool anyOpen =
        std::any_of(boxes.begin(), boxes.end(), [&](std::int64_t at) { return text[at] == u' '; });
    const std::int64_t first = boxes.front();
    // A single edit spans the first to the last mark, with the text between copied. Each mark is
    // swapped for one unit, so no offset shifts and the selection can stay as it was.
    std::u16string stretch(slice(text, first, boxes.back() + 1));
    for (std::int64_t at : boxes)
        stretch[static_cast<std::size_t>(at - first)] = anyOpen ? u'x' : u' ';
    return Edit{{first, editingtext::length(stretch)}, std::move(stretch), selection};
}

// Line breaks are grapheme clusters of their own (a CR LF pair is one), so counting them unit
// by unit, a CR LF pair once, counts the clusters that start with one.
std::int64_t MarkdownEditing::startOfLine(std::int64_t lineNumber, std::u16string_view text) {
    const std::int64_t n = editingtext::length(text);
    if (lineNumber <= 1) return 0;
    std::int64_t breaks = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        const char16_t unit = text[i];
        // The range from 0x0A to 0x0D includes vertical tab and form feed, so this set is wider
        // than that of isLineBreak.
        const bool isBreak =
            (unit >= 0x0A && unit <= 0x0D) || unit == 0x85 || unit == 0x2028 || unit == 0x2029;
        if (!isBreak) continue;
        if (unit == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
        if (++breaks == lineNumber - 1) return i + 1;
    }
    // With too few breaks the result is the end of the text, which is also where an empty last
    // line starts.
    return n;
}

std::optional<std::u16string> MarkdownEditing::toggleTask(std::u16string_view text, std::int64_t lineNumber) {
    const std::int64_t start = startOfLine(lineNumber, text);
    if (!(start < editingtext::length(text) || (start == editingtext::length(text) && lineNumber == 1)))
        return std::nullopt;
    const std::optional<std::int64_t> box = taskBoxLocation(text, line(start, text));
    if (!box) return std::nullopt;
    std::u16string toggled(text);
    toggled[static_cast<std::size_t>(*box)] = toggled[static_cast<std::size_t>(*box)] == u' ' ? u'x' : u' ';
    return toggled;
}

} // namespace quillet
