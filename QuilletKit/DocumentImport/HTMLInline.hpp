// Inline HTML for the cells of HTML tables, where Markdown inline syntax would not be parsed.
// Styles become tags (code innermost, strong outermost), consecutive inlines with one link
// target share one anchor, and every text is HTML-escaped.
#pragma once

#include "DocumentImport/ImportedDocument.hpp"

#include <string>
#include <string_view>

namespace quillet {

class HTMLInline {
public:
    static std::string render(const ImportInlines& inlines, std::string_view assetDirectory);
    // "&", "<", ">" and the double quote as entities ("&" first), line feeds as "<br>".
    static std::string escape(std::string_view text);
};

} // namespace quillet
