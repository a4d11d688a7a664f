#include "Views/LibraryView/SidebarSection.hpp"

#include <algorithm>

namespace quillet {
namespace {

using Kind = SidebarItem::Kind;

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

SidebarRow fixedRow(const AppModel& model, Kind kind, const char* symbol, std::int64_t count) {
    const auto item = SidebarItem::of(kind);
    return {item, text(model.title(item)), symbol, {}, count, false};
}

SidebarSection scopeSection(const AppModel& model, ImportScopeSection section, SidebarSection::Key key,
                            const char* expansionKey) {
    SidebarSection made{
        key, QString::fromUtf8(title(section).data(), qsizetype(title(section).size())), expansionKey, {}};
    for (auto group : groups(section)) {
        if (!model.showsInSidebar(group)) continue;
        const bool imported = model.importsGroup(group);
        made.rows.push_back({SidebarItem::scope(group),
                             text(displayName(group)),
                             text(symbolName(group)),
                             {},
                             imported ? model.libraryCount(group) : 0,
                             !imported});
    }
    return made;
}

} // namespace

std::vector<TagSummary> SidebarSection::sidebarTags(const std::vector<TagSummary>& tags) {
    std::vector<TagSummary> listed;
    const bool anyPinned =
        std::any_of(tags.begin(), tags.end(), [](const TagSummary& t) { return t.pinned; });
    for (const TagSummary& tag : tags) {
        if (anyPinned ? tag.pinned : tag.count >= 1) listed.push_back(tag);
        if (!anyPinned && listed.size() == 8) break;
    }
    return listed;
}

std::optional<SidebarItem> SidebarSection::highlighted(const std::optional<SidebarItem>& selection) {
    if (selection && (selection->kind() == Kind::dependencies || selection->kind() == Kind::ignored))
        return SidebarItem::of(Kind::unimported);
    return selection;
}

std::vector<SidebarSection> SidebarSection::all(const AppModel& model,
                                                std::optional<std::int64_t> recordings) {
    const LibrarySummary& summary = model.summary();
    std::vector<SidebarSection> sections;

    SidebarSection library{Key::library, "文库", {}, {}};
    library.rows.push_back(fixedRow(model, Kind::all, "tray.full", summary.total));
    library.rows.push_back(fixedRow(model, Kind::recent, "clock", summary.recentlyChanged));
    library.rows.push_back(fixedRow(model, Kind::starred, "star", summary.starred));
    if (recordings) library.rows.push_back(fixedRow(model, Kind::recordings, "waveform", *recordings));
    if (summary.duplicates >= 1)
        library.rows.push_back(fixedRow(model, Kind::duplicates, "doc.on.doc", summary.duplicates));
    if (model.unimportedTotal() >= 1)
        library.rows.push_back(fixedRow(model, Kind::unimported, "archivebox", model.unimportedTotal()));
    sections.push_back(std::move(library));

    SidebarSection folders{Key::folders, "文件夹", {}, {}};
    for (const DocumentCollection& folder : summary.collections)
        folders.rows.push_back({SidebarItem::collection(folder.id), text(folder.name),
                                folder.isSmart() ? "sparkles" : "folder", text(folder.emoji.value_or("")),
                                folder.count, false});
    sections.push_back(std::move(folders));

    const bool tagsShown = model.aiSettings().enabled || summary.pendingTags >= 1 ||
                           std::any_of(summary.tags.begin(), summary.tags.end(),
                                       [](const TagSummary& t) { return t.count >= 1 || t.pinned; });
    if (tagsShown) {
        SidebarSection tags{Key::tags, "标签", "tags", {}};
        if (summary.pendingTags >= 1)
            tags.rows.push_back(
                fixedRow(model, Kind::pendingTags, "questionmark.circle", summary.pendingTags));
        for (const TagSummary& tag : sidebarTags(summary.tags))
            tags.rows.push_back({SidebarItem::tag(tag.id), text(tag.name), "tag",
                                 text(tag.emoji.value_or("")), tag.count, false});
        sections.push_back(std::move(tags));
    }

    if (!summary.projects.empty()) {
        SidebarSection projects{Key::projects, "项目", "projects", {}};
        for (const ProjectSummary& project : summary.projects)
            projects.rows.push_back({SidebarItem::project(project.root, project.name),
                                     text(project.name),
                                     project.root ? "folder" : "questionmark.folder",
                                     {},
                                     project.count,
                                     false});
        sections.push_back(std::move(projects));
    }

    for (auto [section, key, expansion] : {std::tuple{ImportScopeSection::aiTools, Key::aiTools, "aiTools"},
                                           std::tuple{ImportScopeSection::places, Key::places, "places"}}) {
        SidebarSection made = scopeSection(model, section, key, expansion);
        if (!made.rows.empty()) sections.push_back(std::move(made));
    }
    return sections;
}

} // namespace quillet
