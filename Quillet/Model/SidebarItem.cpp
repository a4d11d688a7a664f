#include "Model/SidebarItem.hpp"

#include "LibraryCore/Models/Hashing.hpp"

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
    switch (kind_) {
    case Kind::all:
        return DocumentFilter::all();
    case Kind::recent:
        return DocumentFilter::recentlyChanged();
    case Kind::starred:
        return DocumentFilter::starred();
    case Kind::duplicates:
        return DocumentFilter::duplicates();
    case Kind::unimported:
        return DocumentFilter::unimported();
    case Kind::dependencies:
        return DocumentFilter::dependencies();
    case Kind::ignored:
        return DocumentFilter::ignored();
    case Kind::pendingTags:
        return DocumentFilter::pendingTags();
    case Kind::tag:
        return DocumentFilter::tag(id_);
    case Kind::collection:
        return DocumentFilter::collection(id_);
    case Kind::project:
        return DocumentFilter::project(root_);
    case Kind::scope: {
        SmartQuery query;
        query.sources = sources(group_);
        return DocumentFilter::smart(std::move(query));
    }
    case Kind::recordings:
        return DocumentFilter::all();
    }
    return DocumentFilter::all();
}

std::size_t hashValue(const SidebarItem& item) {
    std::size_t seed = 0;
    hashCombine(seed, static_cast<int>(item.kind()));
    switch (item.kind()) {
    case SidebarItem::Kind::tag:
    case SidebarItem::Kind::collection:
        hashCombine(seed, item.id());
        break;
    case SidebarItem::Kind::project:
        hashCombine(seed, item.projectRoot().has_value());
        if (item.projectRoot()) hashCombine(seed, *item.projectRoot());
        hashCombine(seed, item.projectName());
        break;
    case SidebarItem::Kind::scope:
        hashCombine(seed, static_cast<int>(item.group()));
        break;
    default:
        break;
    }
    return seed;
}

} // namespace quillet
