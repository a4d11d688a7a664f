// Link suggestions while typing a wiki link in the page: the library's matches for what was
// typed, shown in a panel under the caret and driven by the page's keys.
#include "LibraryCore/Links/LinkKey.hpp"
#include "Platform/TrimmedText.hpp"
#include "Reader/LinkSuggestionPanel.hpp"
#include "Reader/ReaderController.hpp"

#include <qcoro/qcorofuture.h>

namespace quillet {

// Link suggestions -----------------------------------------------------------------------------

std::vector<LinkSuggestion> ReaderController::linkSuggestions(const LinkTargetIndex& links,
                                                              const std::string& query,
                                                              const DocumentRecord& document) {
    auto suggestions = links.linkSuggestions(query, document.path, document.projectRoot, linkSuggestionLimit);
    const std::string trimmed(unicode::trimmedSpacesAndTabs(query));
    if (trimmed.empty()) return suggestions;
    const auto key = LinkKey::normalize(trimmed);
    // Both names are normalized before they are compared, so spellings that LinkKey treats as one
    // do not produce a second entry.
    const bool named = std::any_of(suggestions.begin(), suggestions.end(), [&](const LinkSuggestion& entry) {
        return LinkKey::normalize(entry.name) == key;
    });
    // Typed text that names none of the matches is offered last: "New idea" with two other matches
    // gives three entries. Blank text returned earlier, so this entry has a name.
    if (!named) suggestions.push_back({trimmed, std::string(), trimmed});
    return suggestions;
}

void ReaderController::updateLinkSuggestions(std::optional<LinkTrigger::Open> query) {
    if (!query || !live_ || !document_ || state_ != State::ready || comparisonTitle_) {
        closeLinkSuggestions();
        return;
    }
    auto suggestions = linkSuggestions(lastLinks_, query->query, *document_);
    if (suggestions.empty()) {
        closeLinkSuggestions();
        return;
    }
    // Stored before the page is asked for the caret, because showLinkSuggestions compares its open
    // position with this one after the wait.
    linkQuery_ = query;
    (void)showLinkSuggestions(std::move(suggestions), query->open);
}

QCoro::Task<> ReaderController::showLinkSuggestions(std::vector<LinkSuggestion> suggestions,
                                                    std::size_t open) {
    QPointer<ReaderController> self(this);
    auto result = co_await callAsync(QString::fromUtf8("return quillet.edit.suggest(true)"));
    // A failed call or an answer that is not a map shows no panel; the query stays set.
    if (!self || !result.succeeded || result.value.typeId() != QMetaType::QVariantMap) co_return;
    const auto caret = result.value.toMap();
    bool hasX = false, hasY = false, hasHeight = false;
    const double x = caret.value(QString::fromUtf8("x")).toDouble(&hasX);
    const double y = caret.value(QString::fromUtf8("y")).toDouble(&hasY);
    const double height = caret.value(QString::fromUtf8("height")).toDouble(&hasHeight);
    if (!hasX || !hasY || !hasHeight) co_return;
    if (!view_ || !view_->window() || !view_->window()->isVisible()) co_return;
    // A close, or another link, won while the page answered.
    if (!linkQuery_ || linkQuery_->open != open) co_return;
    // The page measures before zoom, the widget after it: x = 100 at zoom 1.5 is 150 in the view.
    // A caret that rounds to zero height still gets one pixel.
    const QPoint origin(int(std::lround(x * zoom_)), int(std::lround(y * zoom_)));
    const int caretHeight = std::max(1, int(std::lround(height * zoom_)));
    QWidget* window = view_->window();
    const QRect inWindow(view_->mapTo(window, origin), QSize(1, caretHeight));
    // The panel is made on first use and then reused, with its selection callback already in
    // place.
    auto* panel = linkPanel_ ? linkPanel_.data() : makeLinkPanel();
    panel->show(std::move(suggestions), inWindow, window);
}

LinkSuggestionPanel* ReaderController::makeLinkPanel() {
    auto* panel = new LinkSuggestionPanel;
    QPointer<ReaderController> self(this);
    panel->onAccept = [self](const LinkSuggestion& suggestion) {
        if (!self) return;
        // Closing comes first, so the page is told that the suggestions ended before it receives
        // the link command.
        self->closeLinkSuggestions();
        self->liveCommand("link", {{QString::fromUtf8("text"), QString::fromStdString(suggestion.markup())}});
    };
    linkPanel_ = panel;
    return panel;
}

void ReaderController::handleSuggestKey(const QString& key) {
    // A key that arrives after the panel or the query is gone only clears what is left of the two.
    if (!linkPanel_ || !linkQuery_) {
        closeLinkSuggestions();
        return;
    }
    if (key == QLatin1String("down")) {
        linkPanel_->moveSelection(1);
    } else if (key == QLatin1String("up")) {
        linkPanel_->moveSelection(-1);
    } else if (key == QLatin1String("accept")) {
        linkPanel_->accept();
    } else if (key == QLatin1String("dismiss")) {
        // The open position must be read before closeLinkSuggestions resets linkQuery_.
        if (live_) live_->setDismissedLinkOpen(static_cast<std::int64_t>(linkQuery_->open));
        closeLinkSuggestions();
    } else {
        // An unknown key, including the empty one from a message without a key, closes the
        // suggestions.
        closeLinkSuggestions();
    }
}

void ReaderController::closeLinkSuggestions() {
    // With no query and no visible panel the page is not called, so callers such as show() can
    // close freely.
    if (!linkQuery_ && (!linkPanel_ || !linkPanel_->isVisible())) return;
    linkQuery_.reset();
    if (linkPanel_) linkPanel_->close();
    (void)callAsync(QString::fromUtf8("quillet.edit.suggest(false)"));
}

} // namespace quillet
