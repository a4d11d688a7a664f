// The order of a document list. Stored by case name in the application's settings.
#pragma once

#include "LibraryCore/Models/JSONCoding.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace quillet {

enum class DocumentSort { modified, title, opened, size };

inline constexpr std::array<DocumentSort, 4> allDocumentSorts{
    DocumentSort::modified,
    DocumentSort::title,
    DocumentSort::opened,
    DocumentSort::size,
};

std::string_view storedName(DocumentSort sort);
// Exact match, letter case included; any other text gives no value.
std::optional<DocumentSort> documentSortFromStored(std::string_view name);
std::string_view displayName(DocumentSort sort);

void to_json(JSON& json, DocumentSort sort);
void from_json(const JSON& json, DocumentSort& sort);

} // namespace quillet
