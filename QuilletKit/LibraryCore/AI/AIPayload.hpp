// What the chat service is told about one document: its title, up to 15 headings and a
// 600-character excerpt of its running text (front matter and fenced code left out), its file
// name, project and source. A request never carries a whole document. Characters are
// user-perceived characters throughout.
#pragma once

#include "LibraryCore/Index/IndexRecords.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quillet {

struct AIPayload {
    static constexpr std::size_t maximumHeadings = 15;
    static constexpr std::size_t headingCharacters = 60;
    static constexpr std::size_t excerptCharacters = 600;

    std::string title;
    std::vector<std::string> headings; // in document order
    std::string excerpt;               // lines joined by single spaces
    std::string fileName;
    std::optional<std::string> projectName;
    std::string sourceName; // the source's display name

    AIPayload() = default;
    explicit AIPayload(const AIJob& job);

    bool operator==(const AIPayload&) const = default;
};

} // namespace quillet
