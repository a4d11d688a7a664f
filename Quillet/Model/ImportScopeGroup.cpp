/*
 * Maps each import group to its document sources, its labels and its section, and guesses from the
 * file system whether the tool behind it is installed. `sources` is the base table: names and
 * symbols are taken from a group's first source unless the group has its own. Sections follow from
 * the order of the enum, and `groups` filters the full list by them. Only `seemsPresent` and its
 * helpers touch the disk or the environment.
 */
#include "Model/ImportScopeGroup.hpp"

#include <QString>
#include <QStringList>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace quillet {
namespace {

// Looks at the path itself without following a symbolic link, so a link whose target is gone still
// counts as present. An error, such as a parent folder that may not be searched, counts as absent.
bool exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error)) && !error;
}

// The folders to search for desktop entries, the user's own first. XDG_DATA_HOME counts only when
// it is an absolute path; otherwise, with home "/home/ana", the first folder is
// "/home/ana/.local/share/applications". The Flatpak and Snap folders are added even if
// XDG_DATA_DIRS names them already; a repeated folder costs a second look but cannot change the
// answer.
std::vector<std::string> applicationFolders(const std::string& home) {
    std::vector<std::string> folders;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::string userData = dataHome && dataHome[0] == '/' ? dataHome : home + "/.local/share";
    folders.push_back(userData + "/applications");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    QString systemDirs =
        dataDirs && *dataDirs ? QString::fromLocal8Bit(dataDirs) : "/usr/local/share:/usr/share";
    for (const auto& dir : systemDirs.split(':', Qt::SkipEmptyParts))
        folders.push_back(dir.toStdString() + "/applications");
    folders.push_back(userData + "/flatpak/exports/share/applications");
    folders.push_back("/var/lib/flatpak/exports/share/applications");
    folders.push_back("/var/lib/snapd/desktop/applications");
    return folders;
}

bool hasObsidianEntry(const std::string& home) {
    for (const auto& folder : applicationFolders(home)) {
        std::error_code error;
        std::filesystem::directory_iterator entries(folder, error);
        // Many of these folders do not exist on a given system; one that cannot be opened is
        // passed over and the search goes on.
        if (error) continue;
        for (const auto& entry : entries) {
            // Lower-cased first, so "md.obsidian.Obsidian.desktop" becomes
            // "md.obsidian.obsidian.desktop" and matches by prefix and suffix.
            auto name = QString::fromStdString(entry.path().filename().string()).toLower();
            if (name.endsWith(".desktop") && (name.startsWith("obsidian") || name.startsWith("md.obsidian")))
                return true;
        }
    }
    return false;
}

} // namespace

std::vector<DocumentSource> sources(ImportScopeGroup group) {
    switch (group) {
    case ImportScopeGroup::claudeCode:
        return {DocumentSource::claudeCode};
    case ImportScopeGroup::codex:
        return {DocumentSource::codex};
    case ImportScopeGroup::cursor:
        return {DocumentSource::cursor};
    case ImportScopeGroup::gemini:
        return {DocumentSource::gemini};
    case ImportScopeGroup::otherAgent:
        return {DocumentSource::otherAgent};
    case ImportScopeGroup::agentsMD:
        return {DocumentSource::agentsMD};
    case ImportScopeGroup::obsidian:
        return {DocumentSource::obsidian};
    case ImportScopeGroup::appleNotes:
        return {DocumentSource::appleNotes};
    case ImportScopeGroup::documents:
        return {DocumentSource::documents};
    case ImportScopeGroup::desktop:
        return {DocumentSource::desktop};
    case ImportScopeGroup::cloud:
        return {DocumentSource::iCloudDrive, DocumentSource::cloudStorage};
    case ImportScopeGroup::codeRepo:
        return {DocumentSource::codeRepo};
    case ImportScopeGroup::downloads:
        return {DocumentSource::downloads};
    case ImportScopeGroup::other:
        return {DocumentSource::other};
    case ImportScopeGroup::appWorkspace:
        return {DocumentSource::appWorkspace};
    }
    // Reached only by a number outside the enum; it keeps the promise that the list is never
    // empty, which the `front()` calls below rely on.
    return {DocumentSource::other};
}

// `cloud` needs its own name because it covers two sources, and the first alone would name only
// iCloud Drive. Groups without an exception take the name of their single source.
std::string displayName(ImportScopeGroup group) {
    if (group == ImportScopeGroup::cloud) return "iCloud 与云盘";
    if (group == ImportScopeGroup::other) return "其他位置";
    return std::string(displayName(sources(group).front()));
}

std::string symbolName(ImportScopeGroup group) {
    if (group == ImportScopeGroup::cloud) return "icloud";
    return std::string(symbolName(sources(group).front()));
}

// Depends on the declaration order of the enum: everything up to and including `agentsMD` is an AI
// tool, so `obsidian`, declared right after it, falls under places. A new group must be declared
// on the proper side of that border.
ImportScopeSection section(ImportScopeGroup group) {
    return static_cast<int>(group) <= static_cast<int>(ImportScopeGroup::agentsMD)
               ? ImportScopeSection::aiTools
               : ImportScopeSection::places;
}

std::string_view title(ImportScopeSection section) {
    return section == ImportScopeSection::aiTools ? "AI 工具" : "位置";
}

// Keeps the order of `allImportScopeGroups`, which makes six groups for the AI tools and nine for
// the places.
std::vector<ImportScopeGroup> groups(ImportScopeSection wanted) {
    std::vector<ImportScopeGroup> result;
    for (auto group : allImportScopeGroups)
        if (section(group) == wanted) result.push_back(group);
    return result;
}

bool seemsPresent(ImportScopeGroup group, const std::string& home) {
    switch (group) {
    case ImportScopeGroup::claudeCode:
        return exists(home + "/.claude");
    case ImportScopeGroup::codex:
        return exists(home + "/.codex");
    case ImportScopeGroup::cursor:
        return exists(home + "/.cursor");
    case ImportScopeGroup::gemini:
        return exists(home + "/.gemini");
    case ImportScopeGroup::obsidian:
        // The configuration folder also catches a copy that has been run but installed no desktop
        // entry.
        return hasObsidianEntry(home) || exists(home + "/.config/obsidian");
    case ImportScopeGroup::otherAgent:
    case ImportScopeGroup::agentsMD:
    case ImportScopeGroup::appleNotes:
    case ImportScopeGroup::documents:
    case ImportScopeGroup::desktop:
    case ImportScopeGroup::cloud:
    case ImportScopeGroup::codeRepo:
    case ImportScopeGroup::downloads:
    case ImportScopeGroup::other:
    case ImportScopeGroup::appWorkspace:
        return true; // no single folder tells; the scan finds out
    }
    return true;
}

} // namespace quillet
