/*
 * Shows what belongs to the library's selection: the detail of a recording with a document, or a
 * placeholder saying that it is still being recorded or that there is nothing to show. Selection
 * and list changes both run follow(), which decides whether the present view can stay, and
 * present() swaps the widget when it cannot. content_, shownID_ and shownDocument_ record what is
 * on show, so that repeated signals do not rebuild it.
 */
#include "Views/Recording/RecordingDetailColumn.hpp"

#include "Recording/RecordingDocument.hpp"
#include "Views/EmptyState/EmptyState.hpp"
#include "Views/Recording/RecordButton.hpp"
#include "Views/Recording/RecordingDetailView.hpp"

#include <QVBoxLayout>
#include <QWidgetAction>
#include <algorithm>

namespace quillet {

RecordingDetailColumn::RecordingDetailColumn(RecordingLibrary& library, QWidget* parent)
    : QWidget(parent), library_(&library) {
    setObjectName("recordingDetailColumn");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    addAction(RecordButton::action(library, this));
    connect(&library, &RecordingLibrary::selectedIDChanged, this, &RecordingDetailColumn::follow);
    // A recording being saved turns from "正在录音" into its detail under the same selection.
    connect(&library, &RecordingLibrary::recordingsChanged, this, &RecordingDetailColumn::follow);
    // Shows the selection that exists already, as the signals tell only of later changes.
    follow();
}

void RecordingDetailColumn::follow() {
    if (!library_) return;
    const std::optional<std::string> id = library_->selectedID();
    RecordingDocument* document = id ? library_->document(*id) : nullptr;
    // The document decides before the recording's state is looked at. The ID and the document's
    // address must both match for the view to stay, so a recording that gets a new document object
    // also gets a new view.
    if (document) {
        // The same recording keeps its view, and with it what the user was doing there.
        if (content_ == Content::detail && shownID_ == id && shownDocument_ == document && detail_) return;
        content_ = Content::detail;
        shownID_ = id;
        shownDocument_ = document;
        auto* view = new RecordingDetailView(*document, /*inPanel*/ false, this);
        present(view);
        detail_ = view;
        placeholder_ = nullptr;
        return;
    }
    const auto& recordings = library_->recordings();
    // An ID that is not in the list counts as nothing, just like no selection.
    const bool underWay = id && std::any_of(recordings.begin(), recordings.end(), [&](const Recording& r) {
                              return r.id == *id && r.state == Recording::State::recording;
                          });
    const Content next = underWay ? Content::recording : Content::nothing;
    shownID_ = std::nullopt;
    shownDocument_ = nullptr;
    // List changes can come often, and this keeps the placeholder from being rebuilt each time.
    // The check of placeholder_ makes sure the first call builds one whatever content_ starts as.
    if (content_ == next && placeholder_) return;
    content_ = next;
    auto* empty = underWay ? new EmptyState(QString(recordingTitle), EmptyIllustration::records,
                                            QString(recordingDescription), nullptr, this)
                           : new EmptyState(QString(nothingTitle), EmptyIllustration::records,
                                            QString(nothingDescription), nullptr, this);
    empty->setObjectName("recordingDetailEmpty");
    present(empty);
    placeholder_ = empty;
    detail_ = nullptr;
}

// Puts the view in the column in place of the previous one. The old view leaves the layout and is
// hidden right away, so the two do not share the space while its deletion waits for the event
// loop.
void RecordingDetailColumn::present(QWidget* view) {
    if (shown_) {
        layout()->removeWidget(shown_);
        shown_->hide();
        // Not at once: the change may come from inside the view that goes.
        shown_->deleteLater();
    }
    shown_ = view;
    layout()->addWidget(view);
    // A child added to a parent that is already visible starts out hidden.
    view->show();
}

} // namespace quillet
