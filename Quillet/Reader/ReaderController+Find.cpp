// Finding in the page: the find bar's text looked for forwards or backwards, and whether it matched.
#include "Reader/ReaderController.hpp"
#include "Reader/ReaderPage.hpp"

#include <QWebEngineFindTextResult>
#include <qcoro/qcorofuture.h>

namespace quillet {

// Finding --------------------------------------------------------------------------------------

QCoro::Task<> ReaderController::find(const QString& text, FindDirection direction) {
    // Empty text counts as matched and is not sent to the page.
    if (text.isEmpty()) {
        setFindMatched(true);
        co_return;
    }
    // The controller may be destroyed during the wait below, so self is tested before the result
    // is stored.
    QPointer<ReaderController> self(this);
    // QPromise cannot be copied, so the callback shares it by pointer; finishing it there resumes
    // the co_await.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    auto future = promise->future();
    QWebEnginePage::FindFlags flags;
    if (direction == FindDirection::backward) flags |= QWebEnginePage::FindBackward;
    page_->findText(text, flags, [promise](const QWebEngineFindTextResult& result) {
        promise->addResult(result.numberOfMatches() > 0);
        promise->finish();
    });
    bool matched = co_await future;
    if (self) setFindMatched(matched);
}

// The task is discarded but still runs to its end, reporting through setFindMatched.
void ReaderController::findNext() {
    (void)find(findText_, FindDirection::forward);
}

void ReaderController::findPrevious() {
    (void)find(findText_, FindDirection::backward);
}

} // namespace quillet
