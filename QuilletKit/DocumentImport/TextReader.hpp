// Already decoded text to an ImportedDocument: plain text passes through verbatim when it
// already looks like Markdown and otherwise becomes paragraphs; comma- or tab-separated text
// becomes one table of at most 2,001 rows. Stateless and never fails. Delimited text is parsed
// in one streaming pass over grapheme clusters, so a huge file costs its row count, not a copy
// of every field.
#pragma once

#include "DocumentImport/ImportedDocument.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

class TextReader {
public:
    static ImportedDocument plain(std::string_view text);
    // Two signal lines among the first 400 non-empty lines: headings of one to three marks,
    // code fences, table rules, task items, links.
    static bool looksLikeMarkdown(std::string_view text);

    static ImportedDocument delimited(std::string_view text, std::string_view separator);
    // Rows of fields with double-quote quoting; a CR LF inside a quoted field stays in it.
    static std::vector<std::vector<std::string>> parseDelimited(std::string_view text,
                                                                std::string_view separator);
    // The same parse, handing over each finished row in order.
    static void forEachDelimitedRow(std::string_view text, std::string_view separator,
                                    const std::function<void(std::vector<std::string>&&)>& row);

    static constexpr std::size_t maximumRows = 2001; // the first row and 2,000 more
};

} // namespace quillet
