// Link keys: the one form in which a document's names (its file name, its aliases) and the
// targets written in links are compared. Two meet exactly when their keys are equal; folders
// never take part in a key (resolution uses them to choose among documents of one key).
#pragma once

#include <string>
#include <string_view>

namespace quillet {

class LinkKey {
public:
    LinkKey() = delete;

    // Canonical composition, horizontal white space (space separators and tab, not line
    // breaks) trimmed at both ends, then lower-cased without locale tailoring.
    static std::string normalize(std::string_view text);
    // The path without its extension when that extension, lower-cased, is a Markdown one.
    static std::string strippingMarkdownExtension(std::string_view path);
    // The last path component (a trailing "/" ignored), Markdown extension stripped, normalised.
    static std::string forFile(std::string_view path);
    // A wiki-link target's key: the same rule as a file's.
    static std::string forTarget(std::string_view target) { return forFile(target); }
};

} // namespace quillet
