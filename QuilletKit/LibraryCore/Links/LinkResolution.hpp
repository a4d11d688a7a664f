// The one rule that turns a link into a document, seen from the document that holds the link.
// The index, the reader and link completion all call it, so they always agree. Pure.
#pragma once

#include "LibraryCore/Links/LinkCandidate.hpp"
#include "LibraryCore/Models/LinkKind.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

class LinkResolution {
public:
    LinkResolution() = delete;

    // `candidates` are the documents bearing the link's key; ignored ones are never chosen.
    // Markdown links need an exact path; wiki links and embeds prefer a file-name match to an
    // alias match, then the linking document's folder, then its project, then primary
    // documents, shorter paths and text order.
    static std::optional<LinkCandidate> best(std::string_view target, LinkKind kind,
                                             const std::vector<LinkCandidate>& candidates,
                                             std::string_view sourcePath,
                                             const std::optional<std::string>& sourceProject);

    // The candidates a wiki link's target can reach at all, before any ranking: never ignored
    // ones, and for a target that names folders only those whose path ends with the target
    // (letter case, Unicode form and the Markdown extension aside).
    class Reach {
    public:
        explicit Reach(std::string_view target);
        bool admits(const LinkCandidate& candidate) const;

    private:
        std::string suffix_; // "/" and the comparable target; empty for a bare name
    };

    // A path or a target as the folder match compares them.
    static std::string comparableForm(std::string_view path);
};

} // namespace quillet
