/*
 * Shows the recorder's current phase as a small card. All the parts are created once, and each
 * phaseChanged signal runs refresh, which sets the title and decides which parts are visible. The
 * close button goes straight to the library's closePanel, so the card holds no state of its own
 * beyond its widgets.
 */
#include "Views/Recording/MessageCard.hpp"

#include "Recording/RecordingLibrary.hpp"
#include "Views/Color.hpp"
#include "Views/Recording/RecordingStyle.hpp"
#include "Views/Spinner.hpp"
#include "Views/Symbol.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace quillet {

namespace {

QLabel* secondaryLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(RecordingStyle::callout(parent->font()));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Color::secondary());
    label->setPalette(palette);
    return label;
}

} // namespace

// The library is kept by reference and its recorder is connected here, so it has to outlive the
// card.
MessageCard::MessageCard(RecordingLibrary& library, QWidget* parent) : QWidget(parent), library_(library) {
    setObjectName("messageCard");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout();
    title_ = new QLabel(this);
    title_->setObjectName("messageTitle");
    title_->setFont(RecordingStyle::headline(font()));
    close_ = new QToolButton(this);
    close_->setObjectName("closeButton");
    close_->setAutoRaise(true);
    close_->setIcon(Symbol::icon("xmark"));
    close_->setAccessibleName("关闭");
    close_->setToolTip("关闭");
    close_->setFocusPolicy(Qt::NoFocus);
    header->addWidget(title_);
    header->addStretch();
    header->addWidget(close_);
    column->addLayout(header);

    message_ = secondaryLabel(this);
    message_->setObjectName("messageText");
    message_->setWordWrap(true);
    // A vertical policy of Minimum takes the size hint as the least height, so the layout does not
    // squeeze a wrapped message below it.
    message_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    column->addWidget(message_);

    progress_ = new QProgressBar(this);
    progress_->setObjectName("preparingProgress");
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(6);
    column->addWidget(progress_);

    saving_ = new QWidget(this);
    auto* savingRow = new QHBoxLayout(saving_);
    savingRow->setContentsMargins(0, 0, 0, 0);
    savingRow->setSpacing(10);
    savingRow->addWidget(new Spinner(14, saving_));
    auto* savingText = secondaryLabel(saving_);
    savingText->setText(savingDetail);
    savingRow->addWidget(savingText, 1);
    column->addWidget(saving_);
    column->addStretch();

    connect(close_, &QToolButton::clicked, &library_, &RecordingLibrary::closePanel);
    connect(&library_.recorder(), &Recorder::phaseChanged, this, &MessageCard::refresh);
    refresh();
}

void MessageCard::refresh() {
    using Kind = Recorder::Phase::Kind;
    const Recorder::Phase& phase = library_.recorder().phase();
    const bool preparing = phase.kind == Kind::preparing;
    const bool failed = phase.kind == Kind::failed;
    // Any phase other than preparing or failed falls through to the saving text, here and in the
    // visibility of the saving row. The card therefore relies on being shown only in those phases.
    title_->setText(preparing ? "准备录音" : failed ? "无法录音" : "正在保存录音");
    close_->setVisible(preparing || failed);
    message_->setVisible(preparing || failed);
    message_->setText(QString::fromStdString(phase.message));
    progress_->setVisible(preparing);
    if (phase.fraction) {
        // The range is restored before the value, because after a busy spell it is still 0 to 0
        // and the value would not fit. A fraction of 0.456 becomes 456.5 and is cut to 456; values
        // outside 0 to 1 are clamped first.
        progress_->setRange(0, 1000);
        progress_->setValue(int(std::clamp(*phase.fraction, 0.0, 1.0) * 1000 + 0.5));
    } else {
        // An equal minimum and maximum of 0 makes QProgressBar show a busy indicator, used when
        // the phase reports no fraction.
        progress_->setRange(0, 0);
    }
    saving_->setVisible(!preparing && !failed);
}

} // namespace quillet
