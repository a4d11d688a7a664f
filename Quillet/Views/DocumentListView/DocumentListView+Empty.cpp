// The list's placeholder: a list still loading, a search without hits, a source group that is not imported, a
// scan that has not reached the selection yet, or an empty selection with its hint.
#include "Model/SidebarEntry.hpp"
#include "Views/DocumentListView/DocumentListModel.hpp"
#include "Views/DocumentListView/DocumentListView.hpp"
#include "Views/DocumentListView/ExcludedScopeBar.hpp"

namespace quillet {
namespace {

using Kind = SidebarItem::Kind;

bool is(const std::optional<SidebarItem>& item, Kind kind) {
    return item && item->kind() == kind;
}

} // namespace

std::optional<QString> DocumentListView::emptyHint(const AppModel& model) {
    const auto& selection = model.sidebarSelection();
    if (!selection) return std::nullopt;
    auto hint = SidebarEntry::of(selection->kind()).emptyHint;
    if (!hint) return std::nullopt;
    return QString::fromUtf8(hint(*selection, model));
}

std::optional<ListPlaceholder> DocumentListView::emptyState(const AppModel& model) {
    using Action = ListPlaceholder::Action;
    const auto& selection = model.sidebarSelection();
    if (model.isSearching()) {
        if (!model.searchResults().empty() || model.isSearchPending()) return std::nullopt;
        ListPlaceholder none;
        // The text as typed, spaces and all.
        none.title = "没有找到“" + QString::fromStdString(model.searchText()) + "”";
        none.illustration = EmptyIllustration::search;
        none.description = model.searchMode() == SearchMode::semantic ? "换个说法，或切换到“关键词”精确匹配"
                                                                      : "换个关键词，或切换到“按意思”找";
        if (model.unimportedMatchCount() >= 1 && model.searchScope() == SearchScope::all) {
            none.action = Action::searchUnimported;
            none.actionTitle = "在未收录中查看 " +
                               DocumentListModel::unimportedMatchText(model.unimportedMatchCount()) + " 篇";
        }
        return none;
    }
    if (is(selection, Kind::unimported)) return std::nullopt;
    if (is(selection, Kind::scope) && !model.importsGroup(selection->group()) && model.documents().empty()) {
        ListPlaceholder off;
        off.title = "未收录";
        off.illustration = EmptyIllustration::projects;
        off.action = Action::importGroup;
        off.actionTitle = ExcludedScopeBar::importTitle(model.skippedCount(selection->group()));
        off.group = selection->group();
        return off;
    }
    if (!model.documents().empty()) return std::nullopt;
    // A selection whose list load has not answered yet has no total: it is loading, not empty.
    if (selection && model.service() && !model.documentTotal())
        return ListPlaceholder{"正在载入…", EmptyIllustration::projects, std::nullopt};
    if (model.scanProgress())
        return ListPlaceholder{"正在扫描…", EmptyIllustration::search, QString("找到的文档会陆续出现在这里")};
    return ListPlaceholder{"这里还没有文档", EmptyIllustration::projects, emptyHint(model)};
}

void DocumentListView::perform(AppModel& model, const ListPlaceholder& placeholder) {
    switch (placeholder.action) {
    case ListPlaceholder::Action::none:
        return;
    case ListPlaceholder::Action::searchUnimported:
        // The same search, inside "未收录".
        model.setSidebarSelection(SidebarItem::of(Kind::unimported));
        if (model.searchScope() == SearchScope::currentGroup)
            model.scheduleSearch();
        else
            model.setSearchScope(SearchScope::currentGroup);
        return;
    case ListPlaceholder::Action::importGroup:
        model.setImports(placeholder.group, true);
        return;
    }
}

} // namespace quillet
