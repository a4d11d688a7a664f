// The sidebar's content as plain values: its sections in order, each with its header, whether
// the user can fold it (and under which key its state is kept) and its rows. Computed from the
// model alone, so what the sidebar lists, counts and dims is decided here and the view only
// draws it. Names of folders, tags and projects are carried as they are and drawn as text.
#pragma once

#include "Model/AppModel.hpp"

#include <QString>
#include <vector>

namespace quillet {

struct SidebarRow {
    SidebarItem item;
    QString title;
    QString symbol;         // the system symbol name of the row's icon
    QString emoji;          // drawn in place of the symbol when set
    std::int64_t count = 0; // no number when below 1
    bool dimmed = false;    // a source group that is not imported
    bool operator==(const SidebarRow&) const = default;
};

struct SidebarSection {
    enum class Key { library, folders, tags, projects, aiTools, places };

    Key key = Key::library;
    QString title;
    // The key under "sidebar.expanded." for a foldable section; empty for one that is always open.
    QString expansionKey;
    std::vector<SidebarRow> rows;
    bool operator==(const SidebarSection&) const = default;

    bool isCollapsible() const { return !expansionKey.isEmpty(); }

    // The sections shown now, top to bottom; with a number of recordings, the library section
    // has the "录音" row.
    static std::vector<SidebarSection> all(const AppModel& model,
                                           std::optional<std::int64_t> recordings = std::nullopt);
    // The tags the tags section lists: the pinned ones when any is pinned, else the first eight
    // with documents.
    static std::vector<TagSummary> sidebarTags(const std::vector<TagSummary>& tags);
    // The row that shows the model's selection: the two sub-lists of "未收录" keep that row lit.
    static std::optional<SidebarItem> highlighted(const std::optional<SidebarItem>& selection);
};

} // namespace quillet
