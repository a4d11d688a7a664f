/*
 * Builds sidebar items, gets their filter from the entry table and hashes them. Each factory sets
 * only the fields its kind uses and leaves the rest at their defaults; equality compares all
 * fields, so the hash can skip the unused ones.
 */
#include "Model/SidebarItem.hpp"

#include "LibraryCore/Models/Hashing.hpp"
#include "Model/SidebarEntry.hpp"

namespace quillet {

SidebarItem SidebarItem::tag(std::int64_t id) {
    SidebarItem item(Kind::tag);
    item.id_ = id;
    return item;
}

SidebarItem SidebarItem::collection(std::int64_t id) {
    SidebarItem item(Kind::collection);
    item.id_ = id;
    return item;
}

SidebarItem SidebarItem::project(std::optional<std::string> root, std::string name) {
    SidebarItem item(Kind::project);
    item.root_ = std::move(root);
    item.name_ = std::move(name);
    return item;
}

SidebarItem SidebarItem::scope(ImportScopeGroup group) {
    SidebarItem item(Kind::scope);
    item.group_ = group;
    return item;
}

DocumentFilter SidebarItem::filter() const {
    return SidebarEntry::of(kind_).filter(*this);
}

std::size_t hashValue(const SidebarItem& item) {
    std::size_t seed = 0;
    // The kind goes in first, so tag 5 and folder 5 feed different sequences: 8, 5 and 9, 5.
    hashCombine(seed, static_cast<int>(item.kind()));
    switch (item.kind()) {
    case SidebarItem::Kind::tag:
    case SidebarItem::Kind::collection:
        hashCombine(seed, item.id());
        break;
    case SidebarItem::Kind::project:
        // Equality tells a missing root from an empty one; hashing its presence first keeps the
        // two apart here as well.
        hashCombine(seed, item.projectRoot().has_value());
        if (item.projectRoot()) hashCombine(seed, *item.projectRoot());
        hashCombine(seed, item.projectName());
        break;
    case SidebarItem::Kind::scope:
        hashCombine(seed, static_cast<int>(item.group()));
        break;
    case SidebarItem::Kind::all:
    case SidebarItem::Kind::recent:
    case SidebarItem::Kind::starred:
    case SidebarItem::Kind::duplicates:
    case SidebarItem::Kind::unimported:
    case SidebarItem::Kind::dependencies:
    case SidebarItem::Kind::ignored:
    case SidebarItem::Kind::pendingTags:
    case SidebarItem::Kind::recordings:
        break; // no values
    }
    return seed;
}

} // namespace quillet
