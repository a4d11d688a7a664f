// A formula taken out of the text before parsing, and where its placeholder stands. Formula
// number n is written into the text as U+E000, n in decimal, U+E001; the parser passes that
// through as ordinary text and the HTML builder puts the rendered formula in its place.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace quillet {

struct MathSpan {
    std::string tex;      // the source between the dollar signs, unchanged
    bool display = false; // "$$" display math rather than inline "$" math

    bool operator==(const MathSpan&) const = default;
};

// Half-open range of UTF-16 offsets.
struct UTF16Range {
    std::size_t lowerBound = 0;
    std::size_t upperBound = 0;
    std::size_t length() const { return upperBound - lowerBound; }
    bool operator==(const UTF16Range&) const = default;
};

struct MathReplacement {
    UTF16Range extracted; // the placeholder (with the line feeds of a multi-line display block)
    UTF16Range original;  // what it replaced: "$...$", or a display block's whole lines
    bool operator==(const MathReplacement&) const = default;
};

} // namespace quillet

template <> struct std::hash<quillet::MathSpan> {
    std::size_t operator()(const quillet::MathSpan& span) const noexcept {
        return std::hash<std::string>()(span.tex) * 31 + (span.display ? 1 : 0);
    }
};
