// The comparison page: two versions of a document as one HTML fragment of their line changes.
// A header with the title and the counts, then each hunk's header followed by its rows (old
// and new number, sign, text), the changed characters of paired lines in <mark>. The element
// structure and class names are what the reader page's style sheet selects on, so they are
// fixed. All outside text is escaped; quotation marks are left as written (no attribute ever
// holds outside text). Pure functions.
#pragma once

#include "MarkdownText/TextDiff.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

struct DiffHTML {
    using Marks = std::optional<std::vector<TextDiff::CharacterRange>>;

    static std::string render(std::string_view oldText, std::string_view newText, std::string_view title);
    // One "diff-line" row.
    static std::string row(const DiffLine& line, const Marks& marks);
    // The escaped line text with the marked characters in <mark>; ranges that start before the
    // last one ended or run past the text are skipped. An empty text without marks is a space.
    static std::string highlighted(std::string_view text, const Marks& marks);
};

} // namespace quillet
