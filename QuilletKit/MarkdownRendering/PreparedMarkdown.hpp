// What every render parses: the text without its front matter, with display and inline math
// taken out (the formulas kept for the builder) and footnote definitions protected. The body
// is copied only when a step changes it: most documents hold no math and no footnote
// definition, and are parsed where they lie.
#pragma once

#include "MarkdownRendering/Math/MathExtractor.hpp"
#include "MarkdownText/FrontMatter.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quillet {

struct PreparedMarkdown {
    FrontMatter::Located split;
    MathExtraction extraction;
    std::optional<std::string> changed;

    // What the parser reads: the changed copy, or the body where it lies in the given text.
    std::string_view parsedText() const { return changed ? std::string_view(*changed) : split.body; }
    // Whether the parsed text is the body itself.
    bool isBodyUnchanged() const { return !changed; }

    static PreparedMarkdown prepare(std::string_view text);
    // The same for text that holds no front matter (a stretch of a body), taken as it is.
    static PreparedMarkdown prepareBody(std::string_view body);
};

} // namespace quillet
