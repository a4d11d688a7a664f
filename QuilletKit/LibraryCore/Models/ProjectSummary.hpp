// Project rows of the sidebar: a project with its primary documents, and a newly found
// project whose documents are held until the user confirms it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet {

struct ProjectSummary {
    std::optional<std::string> root; // no value: the documents outside any project
    std::string name;
    std::int64_t count = 0; // its primary documents

    std::string id() const { return root.value_or(std::string()); }
    bool operator==(const ProjectSummary&) const = default;
};

struct HeldProject {
    std::string root;
    std::string name;
    std::int64_t count = 0;                // its held documents
    std::vector<std::string> sampleTitles; // a few titles, most recently modified first

    const std::string& id() const { return root; }
    bool operator==(const HeldProject&) const = default;
};

} // namespace quillet
