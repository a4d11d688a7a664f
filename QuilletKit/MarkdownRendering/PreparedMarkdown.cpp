#include "MarkdownRendering/PreparedMarkdown.hpp"

#include "MarkdownRendering/Text/FootnoteSyntax.hpp"
#include "MarkdownRendering/Text/UTF8Search.hpp"

namespace quillet {

PreparedMarkdown PreparedMarkdown::prepare(std::string_view text) {
    PreparedMarkdown prepared;
    prepared.split = FrontMatter::locate(text);
    if (prepared.split.body.find('$') != std::string_view::npos) {
        prepared.extraction = MathExtractor::extract(prepared.split.body);
        prepared.changed = std::move(prepared.extraction.text);
    }
    if (UTF8Search::contains(prepared.parsedText(), "[^"))
        prepared.changed = FootnoteSyntax::protectDefinitions(prepared.parsedText());
    return prepared;
}

} // namespace quillet
