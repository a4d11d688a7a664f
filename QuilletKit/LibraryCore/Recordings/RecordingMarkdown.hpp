// A recording as a Markdown note: optional YAML front matter, the title heading, then the
// sections the user chose (summary parts, polished text, timed transcript). Pure functions of
// their arguments; dates are local time. Front-matter values are quoted where YAML would
// misread them, and line breaks in a title never reach the front matter or the heading line,
// where they would add keys or end the heading.
#pragma once

#include "LibraryCore/Recordings/Recording.hpp"

#include <string>

namespace quillet {

struct RecordingMarkdown {
    // Section flags, stored as their integer under "recording.exportOptions".
    struct Options {
        int rawValue = 0;

        static constexpr int abstract = 1;
        static constexpr int points = 2;
        static constexpr int todos = 4;
        static constexpr int polished = 8;
        static constexpr int transcript = 16;
        static constexpr int properties = 32;
        static constexpr int summary = abstract | points | todos;
        // What an export uses when no choice is stored: summary, polished text and properties.
        static constexpr int defaultValue = summary | polished | properties;

        bool contains(int flag) const { return (rawValue & flag) == flag; }
        bool operator==(const Options&) const = default;
    };

    static std::string render(const Recording& recording, Options options, const std::string& audioPath);
    // The day, a space and the title (unless the title starts with the day), "/" → "-",
    // ":" → "：", at most 80 characters, then ".md".
    static std::string suggestedFileName(const Recording& recording);
};

} // namespace quillet
