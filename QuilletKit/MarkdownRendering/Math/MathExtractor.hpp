// Takes TeX formulas out of a Markdown body before it is parsed, leaving numbered
// placeholders, so that the parser cannot take underscores for emphasis or backslashes for
// escapes inside them. Inline math is "$...$" within a line (not in code spans); display
// math is "$$" lines. Fenced code keeps its dollar signs. The extracted text keeps the
// input's line count, and the text between two replacements is the input unchanged.
#pragma once

#include "MarkdownRendering/Math/MathSpan.hpp"
#include "MarkdownText/TextRange.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

struct MathExtraction {
    std::string text;                          // the body with placeholders
    std::vector<MathSpan> spans;               // by placeholder number
    std::vector<MathReplacement> replacements; // one per span, in text order
    // The input text each placeholder stands for, by placeholder number: where a placeholder
    // ends up in code or raw HTML, this is what is shown instead of a formula.
    std::vector<std::string> sources;
};

struct MathPlaceholder {
    TextRange range; // UTF-8 bytes within the scanned text, U+E000 through U+E001
    std::int64_t index = 0;
    bool operator==(const MathPlaceholder&) const = default;
};

// Where the extraction stands between two lines: inside fenced code, inside a display block
// not yet closed, or outside both. It follows the lines by the same rules as `extract`, so a
// stretch of text that starts outside both is extracted the same on its own as within its
// document.
struct MathLineState {
    std::optional<std::string> fence; // the fence's first three characters
    bool display = false;

    bool isNeutral() const { return !fence && !display; }
    // The state after one more line (without its line feed).
    void advance(std::string_view line);
};

class MathExtractor {
public:
    MathExtractor() = delete;

    static MathExtraction extract(std::string_view body);
    // The same, except that the text is left empty where nothing was replaced (it would be the
    // body itself): a body without formulas is not copied.
    static MathExtraction extractChanges(std::string_view body);

    // The placeholders in a stretch of text, in order. Only digits between the brackets,
    // with a value that fits a signed 64-bit integer, make a placeholder.
    static std::vector<MathPlaceholder> placeholders(std::string_view text);

    static std::string placeholder(std::size_t index);

    // U+E000 and U+E001 in UTF-8.
    static constexpr std::string_view opening = "\xEE\x80\x80";
    static constexpr std::string_view closing = "\xEE\x80\x81";
};

} // namespace quillet
