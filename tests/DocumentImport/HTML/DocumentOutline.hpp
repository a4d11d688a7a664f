// A one-line picture of imported blocks for table tests. Texts are quoted, followed by their
// flags in braces and their link in angle brackets: P("a" BR "b"{b}<https://x/>) is a
// paragraph of a plain text, a line break and a bold linked text. Lists read UL(...) or OLn(...)
// with items separated by ";" and task boxes as [x] or [ ]; tables read TABLE(a|b / c) with
// spans as ^colspan,rowspan.
#pragma once

#include "DocumentImport/ImportedDocument.hpp"

#include <string>
#include <vector>

namespace quillet::testing {

inline std::string outline(const ImportInlines& inlines);
// Lists, quotes and table cells hold blocks of their own, so the overload for one block calls this
// one before its definition, and this one calls it back for each block.
inline std::string outline(const std::vector<ImportBlock>& blocks);

// Flags print in the order of this table, so the same set gives the same text every time: bold and
// italic are {b,i}. An empty set gives an empty string, without braces, which keeps unstyled text
// short.
inline std::string flagsText(InlineStyle::Flags flags) {
    static const std::vector<std::pair<InlineStyle::Flags, const char*>> names = {
        {InlineStyle::Flags::bold, "b"},          {InlineStyle::Flags::italic, "i"},
        {InlineStyle::Flags::strikethrough, "s"}, {InlineStyle::Flags::underline, "u"},
        {InlineStyle::Flags::highlight, "hl"},    {InlineStyle::Flags::code, "code"},
        {InlineStyle::Flags::superscript, "sup"}, {InlineStyle::Flags::subscript, "sub"}};
    std::string out;
    for (const auto& [flag, name] : names)
        if (flags.contains(flag)) out += (out.empty() ? "" : ",") + std::string(name);
    return out.empty() ? out : "{" + out + "}";
}

// The kinds are tried in turn, and whatever is none of them prints as BR. Flags and link are added
// after any kind, so a linked image shows its link as well. Text is not escaped: a quote inside it
// appears as it is.
inline std::string outline(const ImportInline& inline_) {
    std::string out;
    if (const auto* text = std::get_if<ImportInline::Text>(&inline_.content))
        out = "\"" + text->text + "\"";
    else if (const auto* image = std::get_if<ImportInline::Image>(&inline_.content))
        out = std::string("img(") +
              (image->source.kind == ImportInline::ImageSource::Kind::asset ? "asset:" : "") +
              image->source.value + (image->alt.empty() ? "" : " alt=" + image->alt) + ")";
    else if (const auto* math = std::get_if<ImportInline::Math>(&inline_.content))
        out = "$" + math->tex + "$";
    else if (const auto* footnote = std::get_if<ImportInline::Footnote>(&inline_.content))
        out = "fn" + std::to_string(footnote->number);
    else
        out = "BR";
    out += flagsText(inline_.style.flags);
    if (inline_.style.link) out += "<" + *inline_.style.link + ">";
    return out;
}

// Even an empty text prints as two quotes, so out is empty only before the first inline and the
// space falls strictly between items.
inline std::string outline(const ImportInlines& inlines) {
    std::string out;
    for (const ImportInline& inline_ : inlines)
        out += (out.empty() ? "" : " ") + outline(inline_);
    return out;
}

// Returns at the first kind that matches; a block that is none of those listed prints as HR.
inline std::string outline(const ImportBlock& block) {
    if (const auto* heading = block.as<ImportBlock::Heading>())
        return "H" + std::to_string(heading->level) + "(" + outline(heading->inlines) + ")";
    if (const auto* paragraph = block.as<ImportBlock::Paragraph>())
        return "P(" + outline(paragraph->inlines) + ")";
    if (const auto* list = block.as<ImportBlock::List>()) {
        // An ordered list always shows its first number, so OL1 and OL3 differ. A bulleted list is
        // plain UL unless it carries a start other than 1, which is printed so that a test notices
        // it.
        std::string out = list->list.ordered ? "OL" + std::to_string(list->list.start) : "UL";
        if (!list->list.ordered && list->list.start != 1) out += std::to_string(list->list.start);
        out += "(";
        for (std::size_t k = 0; k < list->list.items.size(); ++k) {
            const ImportListItem& item = list->list.items[k];
            out += k ? " ; " : "";
            // checked has three states: no value prints no box, while true and false print [x] and
            // [ ].
            if (item.checked) out += *item.checked ? "[x] " : "[ ] ";
            out += outline(item.blocks);
        }
        return out + ")";
    }
    if (const auto* quote = block.as<ImportBlock::Quote>()) return "Q(" + outline(quote->blocks) + ")";
    if (const auto* code = block.as<ImportBlock::Code>()) {
        std::string text;
        // A line break in code is printed as a backslash and an n, which keeps the whole outline
        // on one line.
        for (const char c : code->text)
            text += c == '\n' ? std::string("\\n") : std::string(1, c);
        return "CODE[" + code->language.value_or("") + "](" + text + ")";
    }
    if (const auto* table = block.as<ImportBlock::Table>()) {
        std::string out = "TABLE(";
        for (std::size_t r = 0; r < table->table.rows.size(); ++r) {
            out += r ? " / " : "";
            const auto& row = table->table.rows[r];
            for (std::size_t c = 0; c < row.size(); ++c) {
                out += (c ? "|" : "") + outline(row[c].blocks);
                // If either span differs from 1, both are printed, columns first: a cell two
                // columns wide reads ^2,1.
                if (row[c].colspan != 1 || row[c].rowspan != 1)
                    out += "^" + std::to_string(row[c].colspan) + "," + std::to_string(row[c].rowspan);
            }
        }
        return out + ")";
    }
    if (const auto* math = block.as<ImportBlock::Math>()) return "MATH(" + math->tex + ")";
    return "HR";
}

inline std::string outline(const std::vector<ImportBlock>& blocks) {
    std::string out;
    // Every block prints at least two characters, so testing out for emptiness places the
    // separating space correctly here too.
    for (const ImportBlock& block : blocks)
        out += (out.empty() ? "" : " ") + outline(block);
    return out;
}

} // namespace quillet::testing
