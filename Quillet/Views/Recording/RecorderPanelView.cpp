/*
 * Recorder phase, finished recording, recording list and collapse changes all lead to refresh(),
 * which works the layout out again from scratch instead of tracking what changed. It lets
 * showDetail() bring the detail page up to date, and only when the layout differs does it switch
 * the page, set the window's corners, fade the page in and emit layoutChosen, which drives the
 * controller's apply(). layout_ is the state these steps share, so it has to be set before any of
 * them runs. The constructor emits nothing; the first request for a window size comes from
 * showEvent().
 */
#include "Views/Recording/RecorderPanelView.hpp"

#include "Recording/RecordingLibrary.hpp"
#include "Views/Recording/MessageCard.hpp"
#include "Views/Recording/RecorderPanel.hpp"
#include "Views/Recording/RecorderPanelController.hpp"
#include "Views/Recording/RecordingCard.hpp"
#include "Views/Recording/RecordingDetailView.hpp"
#include "Views/Recording/RecordingPill.hpp"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace quillet {

namespace {

// The panel looks the same whether or not it has the keyboard focus.
void keepActiveLook(QWidget* widget) {
    // Copies each colour role from the active group to the inactive one, since Qt switches a
    // widget to the inactive group when its window loses focus. NColorRoles is the number of
    // roles, so the loop stops before it.
    QPalette palette = widget->palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto colourRole = static_cast<QPalette::ColorRole>(role);
        palette.setColor(QPalette::Inactive, colourRole, palette.color(QPalette::Active, colourRole));
    }
    widget->setPalette(palette);
}

} // namespace

RecorderPanelView::RecorderPanelView(RecorderPanelController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller), library_(controller.library()) {
    setObjectName("recorderPanelView");
    keepActiveLook(this);
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    message_ = new MessageCard(library_, this);
    card_ = new RecordingCard(controller_, this);
    pill_ = new RecordingPill(library_, this);
    detailHolder_ = new QWidget(this);
    detailHolder_->setObjectName("recordingDetailHolder");
    auto* detailColumn = new QVBoxLayout(detailHolder_);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    // The order of the pages is a rule: int(layout_) is used directly as the page index, so
    // message, card, pill and detail must stand here in the order of the RecorderLayout values. A
    // new layout needs its page at the matching place.
    for (QWidget* content : {static_cast<QWidget*>(message_), static_cast<QWidget*>(card_),
                             static_cast<QWidget*>(pill_), detailHolder_})
        stack_->addWidget(content);

    connect(this, &RecorderPanelView::layoutChosen, &controller_, &RecorderPanelController::apply);
    connect(&library_.recorder(), &Recorder::phaseChanged, this, &RecorderPanelView::refresh);
    connect(&library_, &RecordingLibrary::finishedIDChanged, this, &RecorderPanelView::refresh);
    // A finished recording moved to the Trash takes its document along; the hub lets go of the
    // document after announcing the list, so the look comes once it has.
    connect(&library_, &RecordingLibrary::recordingsChanged, this, &RecorderPanelView::refresh,
            Qt::QueuedConnection);
    connect(&controller_, &RecorderPanelController::isCollapsedChanged, this, &RecorderPanelView::refresh);
    // Set directly rather than through refresh(), so that building the view neither fades nor
    // emits. showDetail() comes after it because it reads layout_.
    layout_ =
        layoutFor(library_.recorder().phase(), controller_.isCollapsed(), library_.finishedID().has_value());
    stack_->setCurrentIndex(int(layout_));
    showDetail();
}

RecorderLayout RecorderPanelView::layoutFor(const Recorder::Phase& phase, bool isCollapsed,
                                            bool hasFinishedRecording) {
    using Kind = Recorder::Phase::Kind;
    // The collapse flag counts only while recording or paused: a failed recording shows the
    // message card even when the panel is collapsed. The switch has no default, so a compiler that
    // checks enum switches can point out a new phase; the return below it catches values outside
    // the enum.
    switch (phase.kind) {
    case Kind::preparing:
    case Kind::failed:
    case Kind::finishing:
        return RecorderLayout::message;
    case Kind::recording:
    case Kind::paused:
        return isCollapsed ? RecorderLayout::pill : RecorderLayout::card;
    case Kind::idle:
        return hasFinishedRecording ? RecorderLayout::detail : RecorderLayout::message;
    }
    return RecorderLayout::message;
}

double RecorderPanelView::cornerRadius(RecorderLayout layout) {
    switch (layout) {
    case RecorderLayout::pill:
        return 22;
    case RecorderLayout::detail:
        return 18;
    case RecorderLayout::message:
    case RecorderLayout::card:
        return 16;
    }
    return 16;
}

QWidget* RecorderPanelView::currentContent() const {
    return stack_->currentWidget();
}

void RecorderPanelView::surfaceClicked() {
    // Only asks the controller; layout_ stays as it is until isCollapsedChanged leads back to
    // refresh(). Clicks in the other layouts do nothing.
    if (layout_ == RecorderLayout::pill) controller_.expand();
}

void RecorderPanelView::refresh() {
    const RecorderLayout next =
        layoutFor(library_.recorder().phase(), controller_.isCollapsed(), library_.finishedID().has_value());
    const bool changed = next != layout_;
    layout_ = next;
    // Runs even when the layout stays the same, because the finished recording can change or lose
    // its document while the detail layout remains.
    showDetail();
    // Without this return, every change to the recording list would start the fade again and ask
    // for the window size once more.
    if (!changed) return;
    stack_->setCurrentIndex(int(layout_));
    // The cast gives null when the view sits in some other window, and the corners are then left
    // alone.
    if (auto* panel = qobject_cast<RecorderPanel*>(window())) panel->setCornerRadius(cornerRadius(layout_));
    fadeIn(stack_->currentWidget());
    update();
    // Emitted last, so that whoever reacts to it finds the page and layout() already switched.
    Q_EMIT layoutChosen(layout_);
}

// Makes detail_ match the finished recording's document: it keeps the view when the document is
// the same, replaces it when it is another, and removes it when the layout is not detail or there
// is no document.
void RecorderPanelView::showDetail() {
    RecordingDocument* wanted = nullptr;
    if (layout_ == RecorderLayout::detail)
        if (const auto& id = library_.finishedID()) wanted = library_.document(*id);
    if (!wanted && !detail_) return;
    if (wanted && detail_ && detail_->document() == wanted) return;
    // Deleting null is harmless, which covers the first detail. The QPointer turns null by itself,
    // so detailView() gives none when no new view follows.
    delete detail_.data();
    if (wanted) {
        detail_ = new RecordingDetailView(*wanted, /*inPanel*/ true, detailHolder_);
        detailHolder_->layout()->addWidget(detail_);
    }
}

void RecorderPanelView::fadeIn(QWidget* content) {
    // A hidden panel gets no fade, so its page is simply there at full opacity when the panel
    // appears.
    if (!content || !isVisible()) return;
    // The widget owns its effect, and setting a new one deletes the old. The animation is a child
    // of the effect, so a fade still running on the same page goes away with it.
    auto* effect = new QGraphicsOpacityEffect(content);
    content->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(RecorderPanelController::resizeMilliseconds);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    // The effect renders through an off-screen picture; it goes once the content is opaque.
    connect(fade, &QPropertyAnimation::finished, content, [content] { content->setGraphicsEffect(nullptr); });
    fade->start();
}

// Comes with every show, not just the first, and passes on the current layout even if it has not
// changed since construction; refresh() alone would stay silent in that case.
void RecorderPanelView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (auto* panel = qobject_cast<RecorderPanel*>(window())) panel->setCornerRadius(cornerRadius(layout_));
    Q_EMIT layoutChosen(layout_);
}

void RecorderPanelView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = cornerRadius(layout_);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.96f);
    painter.fillPath(shape, material);
    QColor separator = palette().color(QPalette::WindowText);
    separator.setAlphaF(0.18f);
    painter.setPen(QPen(separator, 0.5));
    // A line is drawn centred on its path, so a 0.5 wide border needs an inset of 0.25 to stay
    // within the widget. The radius shrinks by the same amount, 22 to 21.75 for the pill, to keep
    // the border parallel to the filled edge.
    const QRectF edge = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    painter.drawRoundedRect(edge, radius - 0.25, radius - 0.25);
}

} // namespace quillet
