/*
 * Turns the model's current state into the sidebar's sections and rows, as plain values without
 * widgets. `all` builds them from top to bottom, with one helper for the fixed rows, one for the
 * source groups, and `sidebarTags` to choose the tags. The library and folders sections are in
 * every result; the others depend on what the model holds. The results can be compared, which lets
 * the view skip a rebuild when nothing has changed.
 */
#include "Views/LibraryView/SidebarSection.hpp"

#include "Model/SidebarEntry.hpp"

#include <algorithm>

namespace quillet {
namespace {

using Kind = SidebarItem::Kind;

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// A fixed row with its entry's icon and count, when the model lists it now.
void addFixedRow(std::vector<SidebarRow>& rows, const AppModel& model, Kind kind) {
    const auto item = SidebarItem::of(kind);
    const SidebarEntry& entry = SidebarEntry::of(kind);
    // An entry without an `isShown` test is listed unconditionally.
    if (entry.isShown && !entry.isShown(item, model)) return;
    rows.push_back({item, text(model.title(item)), entry.symbol, {}, entry.count(model), false});
}

// Lists the groups of one scope section that the model shows in the sidebar. The result may have
// no rows, and `all` then leaves the section out.
SidebarSection scopeSection(const AppModel& model, ImportScopeSection section, SidebarSection::Key key,
                            const char* expansionKey) {
    SidebarSection made{
        key, QString::fromUtf8(title(section).data(), qsizetype(title(section).size())), expansionKey, {}};
    for (auto group : groups(section)) {
        if (!model.showsInSidebar(group)) continue;
        const bool imported = model.importsGroup(group);
        // A group that is not imported keeps its row, from whose menu it can be switched on, but
        // dimmed and with count 0, which shows no number.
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

// Keeps the order given. Once any tag is pinned, only pinned ones are listed, with no limit and
// even at count 0. Without pins, ten tags of which one has no documents leave nine candidates, and
// the loop stops after the eighth.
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

// Selections other than the two sub-lists pass through unchanged, including none at all.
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
    addFixedRow(library.rows, model, Kind::all);
    addFixedRow(library.rows, model, Kind::recent);
    addFixedRow(library.rows, model, Kind::starred);
    // Zero recordings still give the row, without a number; only an absent value leaves it out.
    if (recordings) {
        const auto item = SidebarItem::of(Kind::recordings);
        library.rows.push_back({item,
                                text(model.title(item)),
                                SidebarEntry::of(Kind::recordings).symbol,
                                {},
                                *recordings,
                                false});
    }
    addFixedRow(library.rows, model, Kind::duplicates);
    addFixedRow(library.rows, model, Kind::unimported);
    sections.push_back(std::move(library));

    SidebarSection folders{Key::folders, "文件夹", {}, {}};
    for (const DocumentCollection& folder : summary.collections)
        folders.rows.push_back({SidebarItem::collection(folder.id), text(folder.name),
                                folder.isSmart() ? "sparkles" : "folder", text(folder.emoji.value_or("")),
                                folder.count, false});
    // Added even without folders, because the button for making the first one sits on this header.
    sections.push_back(std::move(folders));

    // With AI off, nothing pending and a single unpinned tag of count 0, the tests all fail and
    // there is no section. With AI on, the section appears even before any tag exists.
    const bool tagsShown = model.aiSettings().enabled || summary.pendingTags >= 1 ||
                           std::any_of(summary.tags.begin(), summary.tags.end(),
                                       [](const TagSummary& t) { return t.count >= 1 || t.pinned; });
    if (tagsShown) {
        SidebarSection tags{Key::tags, "标签", "tags", {}};
        addFixedRow(tags.rows, model, Kind::pendingTags);
        for (const TagSummary& tag : sidebarTags(summary.tags))
            tags.rows.push_back({SidebarItem::tag(tag.id), text(tag.name), "tag",
                                 text(tag.emoji.value_or("")), tag.count, false});
        sections.push_back(std::move(tags));
    }

    if (!summary.projects.empty()) {
        SidebarSection projects{Key::projects, "项目", "projects", {}};
        // A project without a root gets the question-mark folder as its symbol.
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
