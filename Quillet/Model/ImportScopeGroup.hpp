// The user-facing grouping of document sources that the import choices, the sidebar's source
// rows and the unimported overview share: fifteen groups in two sections, in display order.
// Plain values; `seemsPresent` reads the file system on every call and caches nothing.
#pragma once

#include "LibraryCore/Models/DocumentSource.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

enum class ImportScopeGroup {
    claudeCode,
    codex,
    cursor,
    gemini,
    otherAgent,
    agentsMD,
    obsidian,
    appleNotes,
    documents,
    desktop,
    cloud,
    codeRepo,
    downloads,
    other,
    appWorkspace,
};

inline constexpr std::array<ImportScopeGroup, 15> allImportScopeGroups{
    ImportScopeGroup::claudeCode, ImportScopeGroup::codex,      ImportScopeGroup::cursor,
    ImportScopeGroup::gemini,     ImportScopeGroup::otherAgent, ImportScopeGroup::agentsMD,
    ImportScopeGroup::obsidian,   ImportScopeGroup::appleNotes, ImportScopeGroup::documents,
    ImportScopeGroup::desktop,    ImportScopeGroup::cloud,      ImportScopeGroup::codeRepo,
    ImportScopeGroup::downloads,  ImportScopeGroup::other,      ImportScopeGroup::appWorkspace,
};

enum class ImportScopeSection { aiTools, places };
inline constexpr std::array<ImportScopeSection, 2> allImportScopeSections{ImportScopeSection::aiTools,
                                                                          ImportScopeSection::places};

// Never empty; `cloud` stands for iCloud Drive and the other cloud storage, in that order.
std::vector<DocumentSource> sources(ImportScopeGroup group);
std::string displayName(ImportScopeGroup group);
std::string symbolName(ImportScopeGroup group);
ImportScopeSection section(ImportScopeGroup group);
std::string_view title(ImportScopeSection section);
std::vector<ImportScopeGroup> groups(ImportScopeSection section);

// A cheap guess whether the tool or app behind the group is on this computer, for when no
// scan report can tell. The agent groups look for their dot-folder in `home`; Obsidian for
// a desktop entry in the XDG application folders (Flatpak and Snap exports included) or its
// configuration folder. Every other group answers true.
bool seemsPresent(ImportScopeGroup group, const std::string& home);

} // namespace quillet
