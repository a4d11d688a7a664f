// Link extraction: the aliases a document declares in its front matter and every wiki link,
// embed and Markdown link of its body, with line numbers counted over the whole file. Code is
// never read for links: fenced blocks and inline code spans are skipped. Pure; never fails.
#pragma once

#include "LibraryCore/Links/DocumentMetadata.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

class MetadataExtractor {
public:
    MetadataExtractor() = delete;

    struct MarkdownLink {
        // Byte range, in the line that was searched, of the destination's path as written
        // (still percent-encoded, without the fragment).
        std::size_t pathLocation = 0;
        std::size_t pathLength = 0;
        std::string path; // absolute, normalised
        std::optional<std::string> anchor;
    };

    static DocumentMetadata extract(std::string_view text, std::string_view path);

    // The line with inline code (each backtick and every character between an opening and a
    // closing one) replaced by spaces, one per byte: the result has the line's byte length,
    // so a byte range found in it is the same range in the line itself.
    static std::string blankingInlineCode(std::string_view line);
    // The Markdown links of one line to Markdown files; images, web and mail addresses and
    // links to a fragment of the same document are left out.
    static std::vector<MarkdownLink> markdownLinks(std::string_view line, std::string_view directory);
    // An absolute path without "." and ".." components; ".." above the root is dropped.
    static std::string normalizedPath(std::string_view path);
    // The values of the first front-matter line whose key is one of `keys` (lower-case).
    static std::vector<std::string> listValue(const std::vector<std::string>& keys,
                                              std::string_view frontMatter);

private:
    static std::string unquoted(std::string_view text);
};

} // namespace quillet
