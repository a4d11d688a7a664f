// Office math (the m: elements of a Word document) to LaTeX source, for the Markdown writer's
// "$" and "$$" math. Stateless; the symbol tables are built once and never change. Never
// fails: unknown structures pass their children's text through, missing parts are empty.
// Nesting deeper than 256 levels is taken as the plain text of its runs rather than walked,
// so no equation can exhaust the stack.
#pragma once

#include "DocumentImport/XMLElement.hpp"

#include <string>
#include <string_view>

namespace quillet {

class OMMLReader {
public:
    enum class Alignment { off, on }; // on inside an equation array: "&" stays an alignment mark
    // A math run's style: math letters, or the upright style (m:sty "p"), whose words of two or
    // more letters are written as text.
    enum class Style : bool { math, plain };

    static constexpr int maximumDepth = 256;

    static std::string convert(xml::Element element, Alignment aligned = Alignment::off);
    // The text of one math run in its style. Controls and line separators become spaces.
    static std::string run(std::string_view text, Style style, Alignment aligned);
    // A run of normal text (m:nor) as LaTeX text; "&" still splits it inside an equation array.
    static std::string text(std::string_view text, Alignment aligned);
    // "." for no delimiter, the LaTeX of a known one, else the text itself.
    static std::string delimiter(std::string_view character);
};

} // namespace quillet
