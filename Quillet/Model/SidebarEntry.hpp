// Everything the app knows about one kind of sidebar row, in one table: its title, icon and
// count, when it shows, the list it selects, the hint of its empty list and how searching
// within it narrows a query. Adding a row kind means adding its `SidebarItem::Kind` and one
// entry here; the table is checked at compile time to hold one entry for every kind.
// Main thread, like the model the entries read; the table itself is constant.
#pragma once

#include "Model/SidebarItem.hpp"

#include <cstdint>
#include <string>

namespace quillet {

class AppModel;

struct SidebarEntry {
    SidebarItem::Kind kind;
    // The title of a fixed row; for the rows that name themselves, the one shown while their
    // name is not known.
    const char* title;
    const char* symbol; // the system symbol name of a fixed row's icon; nullptr for named rows
    DocumentFilter (*filter)(const SidebarItem&);
    // The number a fixed row shows; nullptr for the rows whose number comes from elsewhere.
    std::int64_t (*count)(const AppModel&) = nullptr;
    // Whether the row is listed now; nullptr for a row that always is. A row whose kind counts
    // hides when the count is below 1 where the entry says so.
    bool (*isShown)(const SidebarItem&, const AppModel&) = nullptr;
    // The title of a row that names itself (a tag, a folder, a project, a source group).
    std::string (*namedTitle)(const SidebarItem&, const AppModel&) = nullptr;
    // The hint under an empty list; nullptr for none.
    const char* (*emptyHint)(const SidebarItem&, const AppModel&) = nullptr;
    // What searching within the row adds to a query; nullptr for nothing.
    void (*narrow)(const SidebarItem&, const AppModel&, SmartQuery&) = nullptr;

    static const SidebarEntry& of(SidebarItem::Kind kind);
};

} // namespace quillet
