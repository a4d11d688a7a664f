// What the AI made of one recording: a title, summary sentences, key points with the moment
// they refer to, and action items. A point's time is the label the model wrote ("04:12"),
// kept and shown as written and never parsed.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillet {

struct RecordingSummary {
    struct Point {
        std::string text;
        std::optional<std::string> time;

        bool operator==(const Point&) const = default;
    };

    std::string title;
    std::vector<std::string> abstract;
    std::vector<Point> points;
    std::vector<std::string> todos;

    bool operator==(const RecordingSummary&) const = default;
};

} // namespace quillet
