// The documents bearing one link key, prepared so that many links can be resolved against
// them without comparing every link with every candidate. A name shared by thousands of files
// (README, index) would otherwise cost thousands of comparisons, each measuring two paths,
// for every link that names it.
//
// Invariant: `best` answers exactly what `LinkResolution::best` answers for the same list.
// The ranking compares a file-name match, then the linking document's folder, then its
// project, then a key that does not depend on the link (primary tier, path length, path
// order); so the winner is the best of the source folder's candidates when there are any,
// else the best of the project's, else the best of all, and the last two are kept ready.
#pragma once

#include "LibraryCore/Links/LinkCandidate.hpp"
#include "LibraryCore/Models/LinkKind.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillet {

class RankedCandidates {
public:
    explicit RankedCandidates(std::vector<LinkCandidate> candidates);

    std::optional<LinkCandidate> best(std::string_view target, LinkKind kind, std::string_view sourcePath,
                                      const std::optional<std::string>& sourceProject);

    const std::vector<LinkCandidate>& candidates() const { return candidates_; }

private:
    struct Entry {
        std::size_t index = 0;  // into candidates_
        std::size_t length = 0; // the path's length in characters
        std::string folder;     // the path without its last component
    };
    // Candidates that may win, with the winners that do not depend on the source folder.
    struct Field {
        std::vector<std::size_t> entries; // into entries_
        std::unordered_map<std::string, std::vector<std::size_t>> byFolder;
        std::unordered_map<std::string, std::size_t> bestByProject;
        std::optional<std::size_t> bestOfAll;
    };

    bool ranksBefore(std::size_t a, std::size_t b) const;
    Field field(const std::vector<std::size_t>& from) const;
    std::optional<LinkCandidate> best(const Field& field, std::string_view sourcePath,
                                      const std::optional<std::string>& sourceProject) const;

    std::vector<LinkCandidate> candidates_;
    std::vector<Entry> entries_; // not ignored, in list order
    Field all_;
    std::unordered_map<std::string, std::size_t> byPath_; // first entry of each path
    std::unordered_map<std::string, Field> byPathSuffix_; // for targets naming folders, as met
    std::vector<std::string> comparablePaths_;            // per entry, filled when first needed
};

} // namespace quillet
