// Where a document was found. The stored name (the case name) is what the index keeps in the
// documents' source column and what every JSON form carries, so it must never change.
#pragma once

#include "LibraryCore/Models/JSONCoding.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace quillet {

enum class DocumentSource {
    claudeCode,
    cursor,
    codex,
    agentsMD,
    gemini,
    otherAgent,
    obsidian,
    appleNotes,
    iCloudDrive,
    cloudStorage,
    downloads,
    desktop,
    documents,
    codeRepo,
    appWorkspace,
    other,
};

// Every source in declaration order.
inline constexpr std::array<DocumentSource, 16> allDocumentSources{
    DocumentSource::claudeCode,   DocumentSource::cursor,     DocumentSource::codex,
    DocumentSource::agentsMD,     DocumentSource::gemini,     DocumentSource::otherAgent,
    DocumentSource::obsidian,     DocumentSource::appleNotes, DocumentSource::iCloudDrive,
    DocumentSource::cloudStorage, DocumentSource::downloads,  DocumentSource::desktop,
    DocumentSource::documents,    DocumentSource::codeRepo,   DocumentSource::appWorkspace,
    DocumentSource::other,
};

std::string_view storedName(DocumentSource source);
// Exact match, letter case included; any other text gives no value.
std::optional<DocumentSource> documentSourceFromStored(std::string_view name);
std::string_view displayName(DocumentSource source);
// The name of the standard symbol image drawn beside the source.
std::string_view symbolName(DocumentSource source);

void to_json(JSON& json, DocumentSource source);
void from_json(const JSON& json, DocumentSource& source);

} // namespace quillet
