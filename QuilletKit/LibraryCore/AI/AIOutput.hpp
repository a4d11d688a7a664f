// The chat service's answer for one document: at most two tags that pass the tag rules and are
// no generic words (spelled as an existing tag is when one matches), the kind it chose and a
// one-sentence summary. Only an answer that is a JSON object as a whole counts; no object is
// looked for inside prose or a code fence.
#pragma once

#include "LibraryCore/Models/DocumentKind.hpp"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

struct AIOutput {
    struct Tag {
        std::string name;
        double confidence = 0;
        bool operator==(const Tag&) const = default;
    };

    static constexpr std::size_t maximumTags = 2;
    static constexpr std::size_t summaryCharacters = 80;
    // The confidence of an answer that gives none.
    static constexpr double defaultConfidence = 0.7;
    // Lower-case words never accepted as tags.
    static const std::set<std::string, std::less<>>& genericWords();

    std::vector<Tag> tags;
    std::optional<DocumentKind> kind;
    std::optional<std::string> summary;

    bool operator==(const AIOutput&) const = default;

    // None when the content is not a JSON object.
    static std::optional<AIOutput> parse(std::string_view content,
                                         const std::vector<std::string>& vocabulary);
};

} // namespace quillet
