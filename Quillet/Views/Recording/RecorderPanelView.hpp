// The recorder panel's content: from the recorder's phase, the panel's collapse and the hub's
// finished recording it picks one of the four layouts, shows the matching view (message card,
// recording card, pill, or the finished recording's detail) over one rounded translucent
// background, and asks the panel controller for that layout's window size when it is first
// shown and whenever the layout changes. Keeps no state beyond the views it shows.
#pragma once

#include "Recording/Recorder.hpp"
#include "Views/Recording/RecorderLayout.hpp"
#include "Views/Recording/RecordingDetailView.hpp"

#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>

class QStackedLayout;

namespace quillet {

class MessageCard;
class RecorderPanelController;
class RecordingCard;
class RecordingLibrary;
class RecordingPill;

class RecorderPanelView final : public QWidget {
    Q_OBJECT

public:
    RecorderPanelView(RecorderPanelController& controller, QWidget* parent = nullptr);

    // The layout rule: preparing, failed and finishing show the message card; recording and
    // paused the card, or the pill while collapsed; idle the detail of a just finished
    // recording, else the message card.
    static RecorderLayout layoutFor(const Recorder::Phase& phase, bool isCollapsed,
                                    bool hasFinishedRecording);
    // 22 for the pill, 18 for the detail, 16 for the cards.
    static double cornerRadius(RecorderLayout layout);

    RecorderLayout layout() const { return layout_; }
    MessageCard* messageCard() const { return message_; }
    RecordingCard* recordingCard() const { return card_; }
    RecordingPill* pill() const { return pill_; }
    // The detail on show; none outside the detail layout and without a document.
    RecordingDetailView* detailView() const { return detail_; }
    // The widget on show for the current layout.
    QWidget* currentContent() const;

    // A click on the panel's surface: unfolds the pill.
    void surfaceClicked();

signals:
    // The layout to give the window: on the first show and on every change.
    void layoutChosen(RecorderLayout layout);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void showDetail();
    void fadeIn(QWidget* content);

    RecorderPanelController& controller_;
    RecordingLibrary& library_;
    RecorderLayout layout_ = RecorderLayout::message;
    QStackedLayout* stack_;
    MessageCard* message_;
    RecordingCard* card_;
    RecordingPill* pill_;
    QWidget* detailHolder_;
    QPointer<RecordingDetailView> detail_;
};

} // namespace quillet
