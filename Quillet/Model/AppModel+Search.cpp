// Keyword and meaning search, debounced through the model's timer source. Only the newest
// search task applies hits, and only while the search text is still the one it searched, so a
// slow query for an older text never overwrites a newer result.
#include "LibraryCore/Service/LibraryService.hpp"
#include "Model/AppModel.hpp"
#include "Support/BackgroundCall.hpp"

#include <QPointer>
#include <QString>
#include <qcoro/qcorofuture.h>

namespace quillet {
namespace {

// Unicode space separators (U+3000 among them) and the tab; line breaks are text.
bool isBlank(QChar character) {
    return character == u'\t' || character.category() == QChar::Separator_Space;
}

} // namespace

bool AppModel::isSearchText(const std::string& text) {
    QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    for (QChar character : string)
        if (!isBlank(character)) return true;
    return false;
}

bool AppModel::isSearching() const {
    return isSearchText(searchText_);
}

void AppModel::searchTextHandler(const std::string& previous) {
    if (previous == searchText_) return;
    // A blank text brings the scope back to the whole library; the scope's handler schedules.
    if (!isSearching()) setSearchScope(SearchScope::all);
    scheduleSearch();
}

void AppModel::scheduleSearch() {
    if (searchTask_.token) searchTask_.token->cancel();
    if (!isSearching()) {
        setSearchResults({});
        if (unimportedMatchCount_ != 0) setUnimportedMatchCount(0);
        if (isSearchPending_) setSearchPending(false);
        return;
    }
    if (!isSearchPending_) setSearchPending(true);
    (void)runSearch(searchTask_.replace());
}

QCoro::Task<> AppModel::runSearch(TaskCancellation token) {
    QPointer<AppModel> self(this);
    // Named before awaiting: GCC 12 destroys temporaries of a co_await expression twice.
    auto sleep =
        timers_->sleep(searchMode_ == SearchMode::semantic ? semanticSearchDelay : keywordSearchDelay, token);
    co_await sleep;
    if (!self || token.isCancelled() || !service_) co_return;

    std::string text = searchText_; // unchanged: leading and trailing spaces included
    std::optional<DocumentFilter> scope;
    if (searchScope_ == SearchScope::currentGroup && sidebarSelection_) scope = sidebarSelection_->filter();
    auto service = service_;
    bool semantic = searchMode_ == SearchMode::semantic;
    ++searchesRun_;

    auto foundCall = BackgroundCall::run([service, text, scope, semantic] {
        return service->queries([&](LibraryQueries& queries) {
            if (semantic) return queries.semanticSearch(text, scope, semanticSearchLimit);
            return queries.search(text, scope, keywordSearchLimit, LibraryQueries::Snippets::included);
        });
    });
    auto found = co_await foundCall;
    if (!self) co_return;
    std::vector<SearchHit> hits;
    if (found.ok()) {
        hits = std::move(*found.value);
    } else {
        logger_.error("搜索失败：%s", found.error.c_str());
    }

    std::int64_t outside = 0;
    if (!scope && searchMode_ == SearchMode::keyword) {
        auto countedCall = BackgroundCall::run([service, text] {
            return service->queries([&](LibraryQueries& queries) {
                return static_cast<std::int64_t>(queries
                                                     .search(text, DocumentFilter::unimported(),
                                                             unimportedCountLimit,
                                                             LibraryQueries::Snippets::omitted)
                                                     .size());
            });
        });
        auto counted = co_await countedCall;
        if (!self) co_return;
        if (counted.ok()) outside = *counted.value;
    }

    if (token.isCancelled() || searchText_ != text) co_return;
    setSearchResults(std::move(hits));
    if (unimportedMatchCount_ != outside) setUnimportedMatchCount(outside);
    if (isSearchPending_) setSearchPending(false);
}

} // namespace quillet
