// The sidebar selection, the paged document list and the sidebar's visibility rules.
// Only the newest list load applies its results, all at once, so the list, its truncation flag,
// its total and the keeper set always come from one load.
#include "LibraryCore/LibraryLocation.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "Model/AppModel.hpp"
#include "Model/SidebarEntry.hpp"
#include "Support/BackgroundCall.hpp"

#include <QPointer>
#include <algorithm>
#include <qcoro/qcorofuture.h>

namespace quillet {
namespace {

// Turns a sidebar selection into a loaded page of documents and decides what the sidebar shows. A
// changed selection resets the page limit and the total, then reloadList starts loadList with a
// new token; loadFrom runs its queries in the background and packs the answers into one ListLoad,
// which loadList hands to the model's setters after the await. Loading more takes the same path
// with a higher limit. While a search is on, visibleDocuments gives its hits in place of the
// loaded page.
struct ListLoad {
    std::vector<DocumentRecord> documents;
    bool truncated = false;
    std::optional<std::int64_t> total;
    std::set<std::int64_t> keepers;
};

// Every query failure is silent: an empty list, no total, no keepers.
ListLoad loadFrom(LibraryQueries& queries, const DocumentFilter& filter, DocumentSort sort, int limit) {
    ListLoad load;
    try {
        // Asks for one row beyond the limit to learn whether there are more without counting: with
        // a limit of 100, 101 rows mean a cut list and the extra row is dropped, while 100 or
        // fewer are the whole list and their number is the total.
        load.documents = queries.documents(filter, sort, limit + 1);
    } catch (const std::exception&) {
    }
    if (load.documents.size() > static_cast<std::size_t>(limit)) {
        load.documents.resize(static_cast<std::size_t>(limit));
        load.truncated = true;
        try {
            load.total = queries.count(filter);
        } catch (const std::exception&) {
        }
    } else {
        load.total = static_cast<std::int64_t>(load.documents.size());
    }
    if (filter.kind() == DocumentFilter::Kind::duplicates) {
        try {
            for (const auto& group : queries.duplicateGroups())
                load.keepers.insert(group.keeper().id);
        } catch (const std::exception&) {
        }
    }
    return load;
}

} // namespace

std::string AppModel::title(const SidebarItem& item) const {
    const SidebarEntry& entry = SidebarEntry::of(item.kind());
    return entry.namedTitle ? entry.namedTitle(item, *this) : entry.title;
}

bool AppModel::isVisible(const std::optional<SidebarItem>& item) const {
    if (!item) return true;
    const SidebarEntry& entry = SidebarEntry::of(item->kind());
    return !entry.isShown || entry.isShown(*item, *this);
}

// With 3 dependencies, 2 ignored, one held project of 10 and a group that is not imported with 5
// skipped, the total is 20. A group whose skipped count is unknown adds nothing.
std::int64_t AppModel::unimportedTotal() const {
    std::int64_t total = summary_.dependencies + summary_.ignored;
    for (const auto& held : summary_.heldProjects)
        total += held.count;
    for (auto group : allImportScopeGroups)
        if (!importsGroup(group)) total += skippedCount(group).value_or(0);
    return total;
}

std::int64_t AppModel::libraryCount(ImportScopeGroup group) const {
    std::int64_t total = 0;
    for (auto source : sources(group)) {
        auto found = summary_.sources.find(source);
        if (found != summary_.sources.end()) total += found->second;
    }
    return total;
}

bool AppModel::showsInSidebar(ImportScopeGroup group) const {
    if (importsGroup(group)) return libraryCount(group) > 0;
    // Tests whether a count is known, not whether it is positive: a known 0 hides the group here,
    // and only an unknown count falls through to seemsPresent.
    if (auto skipped = skippedCount(group)) return *skipped > 0;
    return seemsPresent(group, LibraryLocation::homeFolder());
}

void AppModel::sidebarSelectionHandler(const std::optional<SidebarItem>& previous) {
    if (previous == sidebarSelection_) return;
    using Kind = SidebarItem::Kind;
    if (!sidebarSelection_ ||
        (sidebarSelection_->kind() != Kind::all && sidebarSelection_->kind() != Kind::unimported))
        setRecentlyAccepted(std::nullopt);
    if (sidebarSelection_ && sidebarSelection_->kind() == Kind::all &&
        searchScope_ == SearchScope::currentGroup)
        setSearchScope(SearchScope::all);
    if (loadedLimit_ != pageSize) setLoadedLimit(pageSize);
    setDocumentTotal(std::nullopt);
    reloadList();
    (void)refreshSummary();
    // A search of the whole library does not depend on the selection, so only one limited to the
    // current group has to run again.
    if (searchScope_ == SearchScope::currentGroup) scheduleSearch();
}

void AppModel::reloadList() {
    (void)loadList(listTask_.replace());
}

QCoro::Task<> AppModel::loadList(TaskCancellation token) {
    QPointer<AppModel> self(this);
    if (!service_ || !sidebarSelection_) {
        setDocuments({});
        co_return;
    }
    auto service = service_;
    // Filter, sort and limit are copied so that the background read does not touch the model,
    // which may change or go away meanwhile.
    auto filter = sidebarSelection_->filter();
    auto sort = sort_;
    int limit = loadedLimit_;
    // Named before awaiting: GCC 12 destroys temporaries of a co_await expression twice.
    auto loadedCall = BackgroundCall::read(service, [filter, sort, limit](LibraryQueries& queries) {
        return loadFrom(queries, filter, sort, limit);
    });
    auto loaded = co_await loadedCall;
    if (!self || token.isCancelled()) co_return;
    ListLoad load = loaded.ok() ? std::move(*loaded.value) : ListLoad{{}, false, 0, {}};
    setDocuments(std::move(load.documents));
    setListTruncated(load.truncated);
    setDocumentTotal(load.total);
    setDuplicateKeeperIDs(std::move(load.keepers));
}

void AppModel::loadMoreDocuments() {
    if (!isListTruncated_ || loadedLimit_ > maximumListLimit - 1) return;
    // The read takes no offset, so each step loads the list again from its start. The last step
    // may be shorter: 200 plus a page of 100 under a maximum of 250 gives 250.
    setLoadedLimit(std::min(loadedLimit_ + pageSize, maximumListLimit));
    reloadList();
}

std::vector<DocumentRecord> AppModel::visibleDocuments() const {
    if (!isSearching()) return documents_;
    std::vector<DocumentRecord> hits;
    hits.reserve(searchResults_.size());
    for (const auto& hit : searchResults_)
        hits.push_back(hit.document);
    return hits;
}

} // namespace quillet
