/*
 * Searches backwards from the caret for a "[[" still open, then counts backticks from the line's
 * start to rule out inline code. What lies between the brackets and the caret becomes the query.
 */
#include "LibraryCore/Links/LinkTrigger.hpp"

#include "Platform/Unicode.hpp"

namespace quillet {

namespace {

bool endsLine(char16_t unit) {
    return unit == u'\n' || unit == u'\r' || unit == u'\u0085' || unit == u'\u2028' || unit == u'\u2029';
}

std::size_t lineStart(std::u16string_view text, std::size_t caret) {
    std::size_t start = caret;
    while (start > 0 && !endsLine(text[start - 1]))
        --start;
    return start;
}

} // namespace

std::optional<LinkTrigger::Open> LinkTrigger::find(std::u16string_view text, std::size_t caret) {
    if (caret < 2 || caret > text.size()) return std::nullopt;
    const std::size_t start = lineStart(text, caret);
    // With the caret at 200, a line starting at 50 is searched from 80 and one starting at 150
    // from 150; the comparison also keeps the subtraction from wrapping below zero.
    const std::size_t lowerBound = caret >= start + lookBehind ? caret - lookBehind : start;

    std::optional<std::size_t> open;
    for (std::size_t position = caret; position-- > lowerBound;) {
        const char16_t unit = text[position];
        if (unit == u'\n' || unit == u'\r' || unit == u'#' || unit == u'|' || unit == u']')
            return std::nullopt;
        if (unit != u'[') continue;
        // The nearest "[" decides: if no second one stands before it, the search ends with
        // nothing, as in "[[a[b".
        if (position > lowerBound && text[position - 1] == u'[') open = position - 1;
        break;
    }
    if (!open) return std::nullopt;

    std::size_t backticks = 0;
    for (std::size_t position = start; position < *open; ++position)
        if (text[position] == u'`') ++backticks;
    if (backticks % 2 == 1) return std::nullopt;
    return Open{*open, unicode::toUTF8(text.substr(*open + 2, caret - *open - 2))};
}

} // namespace quillet
