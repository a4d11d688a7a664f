// Keyword and meaning search, debounced through the model's timer source. Only the newest
// search task applies hits, and only while the search text is still the one it searched, so a
// slow query for an older text never overwrites a newer result.
#include "LibraryCore/Service/LibraryService.hpp"
#include "Model/AppModel.hpp"
#include "Platform/TrimmedText.hpp"
#include "Support/BackgroundCall.hpp"

#include <QPointer>
#include <algorithm>
#include <qcoro/qcorofuture.h>
#include <span>

namespace quillet {

bool AppModel::isSearchText(const std::string& text) {
    return !unicode::trimmedSpacesAndTabs(text).empty();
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
        ++searchApplied_;
        snippetsThrough_ = snippetsRequested_ = 0;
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

    // Hits come without snippets but for the first rows: the rest are asked for as the list
    // shows them (showSnippetsThrough), so a search costs what the rows in view need.
    auto foundCall = BackgroundCall::read(service, [text, scope, semantic](LibraryQueries& queries) {
        if (semantic) return queries.semanticSearch(text, scope, semanticSearchLimit);
        auto hits = queries.search(text, scope, keywordSearchLimit, LibraryQueries::Snippets::omitted);
        queries.attachSnippets(std::span(hits).first(std::min<std::size_t>(hits.size(), snippetPageSize)));
        return hits;
    });
    auto found = co_await foundCall;
    if (!self) co_return;
    std::vector<SearchHit> hits;
    if (found.ok()) {
        hits = std::move(*found.value);
    } else {
        logger_.error("搜索失败：%s", found.error.c_str());
    }
    if (token.isCancelled() || searchText_ != text) co_return;
    // Hits of a search by meaning carry their summaries, not keyword snippets.
    snippetsThrough_ = semantic ? hits.size() : std::min<std::size_t>(hits.size(), snippetPageSize);
    ++searchApplied_;
    snippetsRequested_ = 0;
    setSearchResults(std::move(hits));
    if (isSearchPending_) setSearchPending(false);

    // The list never waits for the count of hits outside the library: it follows when ready.
    std::int64_t outside = 0;
    if (!scope && searchMode_ == SearchMode::keyword) {
        auto countedCall = BackgroundCall::read(service, [text](LibraryQueries& queries) {
            return queries.searchCount(text, DocumentFilter::unimported(), unimportedCountLimit);
        });
        auto counted = co_await countedCall;
        if (!self) co_return;
        if (counted.ok()) outside = *counted.value;
    }
    if (token.isCancelled() || searchText_ != text) co_return;
    if (unimportedMatchCount_ != outside) setUnimportedMatchCount(outside);
}

void AppModel::showSnippetsThrough(std::size_t row) {
    const std::size_t wanted = std::min(searchResults_.size(), row + 1 + snippetPageSize);
    if (wanted <= std::max(snippetsThrough_, snippetsRequested_) || !service_) return;
    const std::size_t first = snippetsThrough_;
    snippetsRequested_ = wanted;
    std::vector<SearchHit> slice(searchResults_.begin() + static_cast<std::ptrdiff_t>(first),
                                 searchResults_.begin() + static_cast<std::ptrdiff_t>(wanted));
    (void)fillSnippets(std::move(slice), first, searchApplied_);
}

QCoro::Task<> AppModel::fillSnippets(std::vector<SearchHit> slice, std::size_t first, std::uint64_t applied) {
    QPointer<AppModel> self(this);
    auto service = service_;
    auto call = BackgroundCall::read(service, [slice = std::move(slice)](LibraryQueries& queries) mutable {
        queries.attachSnippets(slice);
        return slice;
    });
    auto filled = co_await call;
    // Only into the hits they were taken for: a newer search has hits of its own.
    if (!self || applied != searchApplied_) co_return;
    snippetsRequested_ = 0;
    if (!filled.ok() || first + filled.value->size() > searchResults_.size()) co_return;
    std::vector<SearchHit> hits = searchResults_;
    for (std::size_t index = 0; index < filled.value->size(); ++index)
        hits[first + index].snippet = std::move((*filled.value)[index].snippet);
    snippetsThrough_ = first + filled.value->size();
    setSearchResults(std::move(hits));
}

} // namespace quillet
