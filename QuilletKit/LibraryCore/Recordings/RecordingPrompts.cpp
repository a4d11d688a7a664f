#include "LibraryCore/Recordings/RecordingPrompts.hpp"

namespace quillet {

std::string RecordingPrompts::render(const RecordingSummary& summary) {
    std::string text;
    const auto line = [&](std::string_view label, std::string_view value) {
        // Breaking before a line, not after it, lets a point's time still be appended to that
        // line.
        if (!text.empty()) text += '\n';
        text += label;
        text += value;
    };
    if (!summary.title.empty()) line("标题：", summary.title);
    for (const auto& sentence : summary.abstract)
        line("摘要：", sentence);
    for (const auto& point : summary.points) {
        line("要点：", point.text);
        if (point.time) text += "（" + *point.time + "）";
    }
    for (const auto& todo : summary.todos)
        line("待办：", todo);
    return text;
}

} // namespace quillet
