// Line-wise editing of Markdown text outside code, shared by link rewriting and mention
// linking: fenced blocks (their fence lines included) are handed back untouched, every other
// line goes through a transformation, and the number of lines never changes. Link extraction
// follows the fences with the same `Fences`, so a link is edited exactly where it is found.
// Positions are byte offsets into a line; they fall on character boundaries because every
// caller finds them in the line itself or in its blanked copy, which keeps each character's
// bytes in place.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

class TextLines {
public:
    TextLines() = delete;

    struct Replacement {
        std::size_t location = 0; // bytes into the line
        std::size_t length = 0;
        std::string text;
        bool operator==(const Replacement&) const = default;
    };

    // A text after an edit and the number of links the edit rewrote or made (0: unchanged).
    struct Edited {
        std::string text;
        std::size_t count = 0;
        bool operator==(const Edited&) const = default;
    };

    // Follows fenced code blocks through the lines of a text, fed in order: a line opening with
    // "```" or "~~~" (after horizontal white space) opens a block that the next line opening
    // with the same three characters closes.
    class Fences {
    public:
        // Whether the line, horizontal white space trimmed, is a fence line or lies inside a block.
        bool isCode(std::string_view trimmedLine);

    private:
        char open_ = 0; // the open block's fence character
    };

    // (0-based index among all lines, the line without its "\n") → the new line.
    using LineTransform = std::function<std::string(std::size_t, std::string_view)>;

    // Splits at "\n" (a "\r" before it stays with its line), transforms each line that is not
    // a fence line or inside a fence, and joins with "\n" again.
    static std::string mapOutsideCode(std::string_view text, const LineTransform& transform);

    // The text with each replacement's range replaced; replacements are taken by their start
    // (equal starts in the given order) and one that overlaps an earlier one is skipped.
    // `applied`, when given, receives the number of replacements made.
    static std::string replacing(std::string_view text, std::vector<Replacement> replacements,
                                 std::size_t* applied = nullptr);
};

} // namespace quillet
