// Line-based editing commands on plain Markdown text: the Markdown prefix of a line (indent,
// quote markers, bullet, task box, heading marker), indentation of list items, list and quote
// continuation on Return, block styles and task boxes. Every command is a pure function of the
// whole text and the selection that returns one replacement, or nothing when the command does
// not apply there (the caller then performs the key's ordinary action).
//
// Text is UTF-16 (the editor's and the page's unit); every position and length is a UTF-16
// code-unit offset into the whole text. A line ends at LF, CR, CR LF, U+0085, U+2028 or
// U+2029, and a line's range never includes its terminator.
#pragma once

#include "MarkdownRendering/MarkdownSyntax.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

class MarkdownEditing {
public:
    MarkdownEditing() = delete;

    // A stretch of the text as location and length.
    struct Range {
        std::int64_t location = 0;
        std::int64_t length = 0;
        std::int64_t end() const { return location + length; }
        friend bool operator==(const Range&, const Range&) = default;
    };

    // One replacement: `range` of the text before the edit becomes `replacement`; `selection`
    // is where the selection goes, in the edited text. An edit that changes nothing is still a
    // valid answer (the key was handled).
    struct Edit {
        Range range;
        std::u16string replacement;
        Range selection;
        friend bool operator==(const Edit&, const Edit&) = default;
    };

    // The Markdown prefix of one line (without its terminator).
    struct LinePrefix {
        std::u16string indent;                 // leading spaces and tabs
        std::u16string quote;                  // ">" markers, each with at most one space or tab
        std::optional<std::u16string> bullet;  // "-", "*", "+", or 1-9 digits and "." or ")"
        std::u16string spacing;                // spaces and tabs after the bullet
        std::optional<std::u16string> box;     // "[ ]", "[x]" or "[X]" with the blanks after it
        std::optional<std::u16string> heading; // 1-6 "#" with the blanks after them
        // UTF-16 length of the whole prefix.
        std::int64_t length() const;
        friend bool operator==(const LinePrefix&, const LinePrefix&) = default;
    };

    // The block styles of the block-style commands; `heading` carries its level.
    struct BlockStyle {
        enum class Case : std::uint8_t { heading, body, bulleted, numbered, checklist, quote };
        Case kind = Case::body;
        int level = 0; // heading only

        static BlockStyle heading(int level) { return {Case::heading, level}; }
        static BlockStyle body() { return {Case::body, 0}; }
        static BlockStyle bulleted() { return {Case::bulleted, 0}; }
        static BlockStyle numbered() { return {Case::numbered, 0}; }
        static BlockStyle checklist() { return {Case::checklist, 0}; }
        static BlockStyle quote() { return {Case::quote, 0}; }
        friend bool operator==(const BlockStyle&, const BlockStyle&) = default;
    };

    // MARK: Lines

    // One line: its content from `start` to `end`, and `next`, the start of the following line
    // (past the terminator; equal to `end` for the last line of a text without a final break).
    struct Line {
        std::int64_t start = 0;
        std::int64_t end = 0;
        std::int64_t next = 0;
        friend bool operator==(const Line&, const Line&) = default;
    };

    // The line holding the location (clamped to the text).
    static Line line(std::int64_t location, std::u16string_view text);
    // The range of that line, without its terminator.
    static Range lineRange(std::int64_t location, std::u16string_view text);
    // From the start of the line holding the selection's start to the end of the line holding
    // its last character (of the line holding the location for a caret), terminator included.
    static Range paragraphRange(Range selection, std::u16string_view text);
    // The lines inside the paragraph range, in order; the line holding the location when there
    // are none.
    static std::vector<Line> selectedLines(Range selection, std::u16string_view text);
    // Whether the unit is a line terminator (CR LF counts as one terminator of two units).
    static bool isLineBreak(char16_t unit);
    // Tab or a space separator (general category Zs).
    static bool isBlank(char16_t unit);
    // Only tabs and space separators, or nothing.
    static bool isBlankText(std::u16string_view text);

    // MARK: Prefixes

    static LinePrefix parsePrefix(std::u16string_view line);

    // MARK: Commands

    // Tab moves list lines in, Shift-Tab out.
    enum class Indent : bool { in, out };
    static std::optional<Edit> indent(std::u16string_view text, Range selection, Indent direction);
    // Return: continues a list or quote, or leaves it on an empty item.
    static std::optional<Edit> newline(std::u16string_view text, Range selection);
    // The block style of the selected lines; applying a style they all have already removes it.
    static Edit setBlock(const BlockStyle& style, std::u16string_view text, Range selection);
    // Checks every selected task box, or unchecks them when all are checked.
    static std::optional<Edit> toggleTasks(std::u16string_view text, Range selection);
    // Flips the task box of the 1-based line; the whole new text, or none without a box there.
    static std::optional<std::u16string> toggleTask(std::u16string_view text, std::int64_t line);

    // MARK: Steps

    // The indent Shift-Tab gives the list line at `lineStart`: that of the nearest shallower
    // item above, or none when the line has no indent.
    static std::optional<std::u16string> outdentedIndent(std::int64_t lineStart, std::u16string_view text);
    // The indent Tab gives it: under the content of its previous sibling, or one bullet width
    // deeper.
    static std::optional<std::u16string> indentedIndent(std::int64_t lineStart, const LinePrefix& prefix,
                                                        std::u16string_view text);
    // The bullet of the next item: the same mark, or the number plus one.
    static std::u16string nextBullet(std::u16string_view bullet);
    // The prefix a block style writes; `number` is the line's 1-based position for numbered.
    static std::u16string prefix(const BlockStyle& style, std::int64_t number);
    // The offset of the character between the brackets of the line's task box.
    static std::optional<std::int64_t> taskBoxLocation(std::u16string_view text, Line line);
    // The offset where the 1-based line starts (line breaks counted per grapheme, CR LF once);
    // the end of the text for a line past the last.
    static std::int64_t startOfLine(std::int64_t line, std::u16string_view text);

    // MARK: Wrap toggles and code fences (MarkdownEditingWrap.cpp)

    // A fenced code block: its opening line and its closing line, none when it runs to the end.
    struct FencedBlock {
        Range open;
        std::optional<Range> close;
        friend bool operator==(const FencedBlock&, const FencedBlock&) = default;
    };

    // Puts a symmetric marker ("**", "*", "~~", "`", "==") around the selection, or takes it
    // away when the runs of its character around (or just inside) the selection say it is there.
    static Edit toggleWrap(std::u16string_view marker, std::u16string_view text, Range selection);
    // The same with the tag pair of `tag`, recognised in any letter case, written as given.
    static Edit toggleTag(std::u16string_view tag, std::u16string_view text, Range selection);
    // Removes the fences of the block holding the selection, or wraps the lines of `lines` (of
    // the selection without it) in a new block without their Markdown prefixes.
    static Edit toggleCodeBlock(std::u16string_view text, Range selection, std::optional<Range> lines);
    // The fenced block whose lines, fences included, hold the location.
    static std::optional<FencedBlock> fencedBlock(std::int64_t location, std::u16string_view text);
    // The fence of a line, also behind quote markers.
    static std::optional<MarkdownSyntax::Fence> fence(Range line, std::u16string_view text);
};

} // namespace quillet
