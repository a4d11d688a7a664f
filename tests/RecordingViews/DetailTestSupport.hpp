// The detail view's tests: the hub over the fakes with one stored recording, a view of it in
// either form, shown on the offscreen screen, and ways to find what it shows by its text.
#pragma once

#include "HubTestSupport.hpp"
#include "Views/Recording/RecordingDetailView.hpp"

#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

namespace quillet::testing {

// A visible button of `root` captioned exactly `text`; none when there is no such button.
inline QPushButton* visibleButton(QWidget* root, const QString& text) {
    for (auto* button : root->findChildren<QPushButton*>())
        if (button->text() == text && button->isVisibleTo(root)) return button;
    return nullptr;
}

// The texts of the visible labels of `root`, in creation order.
inline QStringList visibleTexts(QWidget* root) {
    QStringList texts;
    for (auto* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root) && !label->text().isEmpty()) texts << label->text();
    return texts;
}

// Chinese arrives through the input method: the text is committed at the cursor, as a user's
// typing would.
inline void typeText(QLineEdit* field, const QString& text) {
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(field, &commit);
}

class DetailTest : public HubTest {
protected:
    using Tab = RecordingDocument::Tab;
    using Job = RecordingDocument::Job;
    using State = Recording::State;
    using Options = RecordingMarkdown::Options;

    void SetUp() override {
        HubTest::SetUp();
        playerDuration = 600;
        makeHub();
    }
    void TearDown() override {
        view.reset();
        HubTest::TearDown();
    }

    // A stored recording with ten seconds of audio, in the given state, with the given segments;
    // each one made has an id of its own, so a table of cases gets a fresh document per case.
    Recording recording(State state, std::vector<Recording::Segment> segments) {
        const std::string id = "2025-03-01 08" + std::to_string(3000 + made_++);
        Recording made = storeRecording(id, state, 10.0);
        made.segments = std::move(segments);
        made.duration = 600;
        return made;
    }
    RecordingDocument& open(const Recording& made) { return openDocument(made); }

    RecordingDetailView& show(RecordingDocument& document, bool inPanel = false) {
        view = std::make_unique<RecordingDetailView>(document, inPanel);
        view->resize(1000, 640);
        view->show();
        QCoreApplication::processEvents();
        return *view;
    }

    std::unique_ptr<RecordingDetailView> view;

private:
    int made_ = 0;
};

} // namespace quillet::testing
