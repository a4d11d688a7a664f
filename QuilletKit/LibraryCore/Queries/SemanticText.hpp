// The text that is embedded for a document: its title, its summary and a short excerpt of its
// prose with code and Markdown markers left out. The embedding job queue and search by meaning
// must build it the same way, or stored vectors and query vectors stop being comparable.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quillet {

class SemanticText {
public:
    SemanticText() = delete;

    static constexpr std::size_t excerptLength = 500; // user-perceived characters

    // Title, the summary when not empty, and the body excerpt, joined with "。". Pure.
    static std::string make(std::string_view title, std::string_view summary, std::string_view body);

    // The body's prose line by line, as the excerpt reads it: each line trimmed, its leading
    // Markdown markers ("#", "*", ">", "-", "+" and spaces) left out. Fenced code (its fence
    // lines included), blank lines and "---" rules are passed over; a line of markers alone is
    // handed on empty. `visit` returns false to end the walk. Pure.
    static void forEachProseLine(std::string_view body, const std::function<bool(std::string_view)>& visit);
};

} // namespace quillet
