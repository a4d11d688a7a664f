// The source editor's view of Markdown: for a range of lines, each line's block kind (heading,
// list item, quote, code, front matter, rule, paragraph) with its list depth, and the inline
// syntax spans on those lines. There is no syntax tree: block kinds that span lines (fences,
// front matter, list nesting) come from a small state machine walked from the first line on
// every call, and the regular expressions run only on the lines asked for and the next one.
// Positions are UTF-16 offsets into the text given. Stateless apart from the patterns, which
// compile once for the process; safe to call from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

struct MarkdownSyntax {
    // A location and length in UTF-16 code units.
    struct Range {
        std::int64_t location = 0;
        std::int64_t length = 0;
        std::int64_t end() const { return location + length; }
        friend bool operator==(const Range&, const Range&) = default;
    };

    struct Block {
        enum class Case : std::uint8_t { heading, listItem, paragraph, quote, code, frontMatter, rule };
        Case kind = Case::paragraph;
        int level = 0;                 // heading: 1 to 6
        std::int64_t markerStart = 0;  // listItem: where the bullet or number begins, within the line
        std::int64_t contentStart = 0; // listItem: just after the marker, its spaces and any task box
        int depth = 0;                 // listItem: the list depth; 0 behind a quote marker

        static Block heading(int level) { return {Case::heading, level, 0, 0, 0}; }
        static Block listItem(std::int64_t markerStart, std::int64_t contentStart, int depth) {
            return {Case::listItem, 0, markerStart, contentStart, depth};
        }
        static Block paragraph() { return {Case::paragraph}; }
        static Block quote() { return {Case::quote}; }
        static Block code() { return {Case::code}; }
        static Block frontMatter() { return {Case::frontMatter}; }
        static Block rule() { return {Case::rule}; }
        friend bool operator==(const Block&, const Block&) = default;
    };

    struct Line {
        Range range; // the line's content, without its terminator
        Block block;
        int listDepth = 0; // list levels open after this line
        friend bool operator==(const Line&, const Line&) = default;
    };

    enum class Kind : std::uint8_t {
        marker,
        strong,
        emphasis,
        strikethrough,
        highlight,
        code,
        link,
        linkTarget,
        quote,
        checkedTask
    };

    struct Span {
        Range range;
        Kind kind = Kind::marker;
        friend bool operator==(const Span&, const Span&) = default;
    };

    struct Parse {
        std::vector<Line> lines;       // every line touching the range, in order
        std::vector<Span> spans;       // per line: block markers, pipe markers, then inline spans
        std::optional<Line> following; // the first line starting after the range, if any
    };

    // The opening or closing fence of a code block written in a line.
    struct Fence {
        char16_t character = u'`'; // a backtick or a tilde
        std::int64_t count = 0;    // the run's length, at least 3
        std::u16string info;       // the rest of the line after the run, untrimmed
        friend bool operator==(const Fence&, const Fence&) = default;
    };

    // Lines (and their spans) whose content end is at or after the range's start and whose start
    // is at or before its end. Never fails; the range is expected to lie within the text.
    static Parse parse(std::u16string_view text, Range range);

    // The fence a line opens or closes: after leading spaces, three or more backticks or tildes;
    // a backtick run whose rest holds another backtick is none.
    static std::optional<Fence> fence(std::u16string_view line);
};

} // namespace quillet
