// What a sidebar row stands for, and the library filter it selects. Thirteen cases; equal when
// the case and its values are equal; hashed by case number, then the values in order. What
// each case shows and does is its entry in `SidebarEntry`.
#pragma once

#include "LibraryCore/Models/DocumentFilter.hpp"
#include "Model/ImportScopeGroup.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quillet {

class SidebarItem {
public:
    // Declaration order is the case number.
    enum class Kind {
        all,
        recent,
        starred,
        duplicates,
        unimported,
        dependencies,
        ignored,
        pendingTags,
        tag,
        collection,
        project,
        scope,
        recordings, // the last kind: the sidebar's table is checked to hold each up to here
    };

    SidebarItem() = default; // `all`
    static SidebarItem of(Kind kind) { return SidebarItem(kind); }
    static SidebarItem tag(std::int64_t id);
    static SidebarItem collection(std::int64_t id);
    static SidebarItem project(std::optional<std::string> root, std::string name);
    static SidebarItem scope(ImportScopeGroup group);

    Kind kind() const { return kind_; }
    std::int64_t id() const { return id_; } // tag or collection
    const std::optional<std::string>& projectRoot() const { return root_; }
    const std::string& projectName() const { return name_; }
    ImportScopeGroup group() const { return group_; }

    DocumentFilter filter() const;

    bool operator==(const SidebarItem&) const = default;

private:
    explicit SidebarItem(Kind kind) : kind_(kind) {}

    Kind kind_ = Kind::all;
    std::int64_t id_ = 0;
    std::optional<std::string> root_;
    std::string name_;
    ImportScopeGroup group_ = ImportScopeGroup::claudeCode;
};

std::size_t hashValue(const SidebarItem& item);

} // namespace quillet

template <> struct std::hash<quillet::SidebarItem> {
    std::size_t operator()(const quillet::SidebarItem& item) const { return quillet::hashValue(item); }
};
