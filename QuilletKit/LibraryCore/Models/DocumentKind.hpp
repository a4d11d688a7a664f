// What a document is. The stored name (the case name) is kept in the documents' kind column
// and carried by JSON forms.
#pragma once

#include "LibraryCore/Models/JSONCoding.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace quillet {

enum class DocumentKind { prompt, readme, changelog, plan, design, log, note, other };

inline constexpr std::array<DocumentKind, 8> allDocumentKinds{
    DocumentKind::prompt, DocumentKind::readme, DocumentKind::changelog, DocumentKind::plan,
    DocumentKind::design, DocumentKind::log,    DocumentKind::note,      DocumentKind::other,
};

std::string_view storedName(DocumentKind kind);
// Exact match, letter case included; any other text gives no value.
std::optional<DocumentKind> documentKindFromStored(std::string_view name);
std::string_view displayName(DocumentKind kind);

void to_json(JSON& json, DocumentKind kind);
void from_json(const JSON& json, DocumentKind& kind);

} // namespace quillet
