/*
 * Chains the steps that make a text ready for the parser: front matter split off, formulas
 * extracted, footnote definitions protected. Each step reads what the one before it left.
 */
#include "MarkdownRendering/PreparedMarkdown.hpp"

#include "MarkdownText/FootnoteSyntax.hpp"
#include "MarkdownText/UTF8Search.hpp"

namespace quillet {

namespace {

PreparedMarkdown prepared(FrontMatter::Located split) {
    PreparedMarkdown prepared;
    prepared.split = std::move(split);
    if (prepared.split.body.find('$') != std::string_view::npos) {
        prepared.extraction = MathExtractor::extractChanges(prepared.split.body);
        // The text moves into `changed`, so afterwards `extraction` serves for its spans,
        // replacements and sources, not its text.
        if (!prepared.extraction.replacements.empty()) prepared.changed = std::move(prepared.extraction.text);
    }
    if (UTF8Search::contains(prepared.parsedText(), "[^"))
        prepared.changed = FootnoteSyntax::protectDefinitions(prepared.parsedText());
    return prepared;
}

} // namespace

PreparedMarkdown PreparedMarkdown::prepare(std::string_view text) {
    return prepared(FrontMatter::locate(text));
}

PreparedMarkdown PreparedMarkdown::prepareBody(std::string_view body) {
    return prepared(FrontMatter::Located{std::nullopt, body, 0});
}

} // namespace quillet
