// The one entry point from a whole Markdown document to an HTML fragment: front matter is
// split off, math is taken out, footnote definitions are protected, the rest is parsed and
// the HTML builder writes it. Stateless; any text renders, on any thread, several at once
// (the highlighter and the math renderer serialise their own engines).
#pragma once

#include "MarkdownRendering/RenderOptions.hpp"

#include <string_view>

namespace quillet {

class MarkdownRenderer {
public:
    MarkdownRenderer() = delete;

    static RenderedDocument render(std::string_view text, const RenderOptions& options);
};

} // namespace quillet
