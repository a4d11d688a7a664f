// The text rules the organizing sheets share. "Blank" means nothing but spaces and tabs: every
// Unicode space separator (U+3000 and U+00A0 included) and the tab; line breaks are text. Filters
// lower-case with the full Unicode case mapping.
#pragma once

#include <QString>
#include <string>

namespace quillet::SheetText {

// The text with spaces and tabs trimmed from both ends.
std::string trimmedSpacesAndTabs(const QString& text);
// Whether anything but spaces and tabs is left.
bool hasText(const QString& text);
// Trimmed of spaces and tabs and lower-cased: the query of a filter.
std::string query(const QString& text);
// Whether `name`, lower-cased, contains the query (an empty query matches everything).
bool matches(const std::string& name, const std::string& query);

} // namespace quillet::SheetText
