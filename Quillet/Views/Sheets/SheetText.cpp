/*
 * Trims and lower-cases sheet input through the Unicode helpers, so blank checks and filters build
 * on one trimming step.
 */
#include "Views/Sheets/SheetText.hpp"

#include "Platform/Unicode.hpp"

namespace quillet::SheetText {

std::string trimmedSpacesAndTabs(const QString& text) {
    const std::string utf8 = text.toStdString();
    return std::string(unicode::trimmed(utf8, unicode::isSpaceOrTab));
}

bool hasText(const QString& text) {
    return !trimmedSpacesAndTabs(text).empty();
}

std::string query(const QString& text) {
    return unicode::lowercased(trimmedSpacesAndTabs(text));
}

bool matches(const std::string& name, const std::string& query) {
    // Lower-cases only the name; the query must already come from query(), or "Work" would never
    // match.
    return query.empty() || unicode::lowercased(name).find(query) != std::string::npos;
}

} // namespace quillet::SheetText
