/*
 * Lays out a settings row: title and detail stacked in a stretching column, then one replaceable
 * control at the trailing edge. The constructor creates both labels once; set() rewrites their
 * text, colour and tooltip, and setAction() swaps the control. The labels are the only store of
 * the texts, so the getters read back from them.
 */
#include "Views/SettingRow.hpp"

#include "Views/ElidedLabel.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quillet {

SettingRow::SettingRow(QWidget* parent) : QWidget(parent) {
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, 12, 0, 12);
    layout_->setSpacing(12);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    QFont font = title_->font();
    // Scaled from the label's own font, so a 10 pt font gives an 11.5 pt title.
    font.setPointSizeF(font.pointSizeF() * 1.15);
    font.setWeight(QFont::DemiBold);
    title_->setFont(font);
    detail_ = new ElidedLabel(this);
    texts->addWidget(title_);
    texts->addWidget(detail_);
    // Stretch 1 gives the texts the spare width; setAction() adds the control with stretch 0.
    layout_->addLayout(texts, 1);
}

void SettingRow::set(const QString& title, const QString& detail, const QColor& detailColor,
                     const QString& fullDetail) {
    title_->setText(title);
    // One line, cut at the end where the row's control begins; the tooltip carries the whole text.
    detail_->setText(detail);
    QPalette palette = detail_->palette();
    palette.setColor(QPalette::WindowText, detailColor);
    detail_->setPalette(palette);
    detail_->setToolTip(fullDetail.isEmpty() ? detail : fullDetail);
}

void SettingRow::setAction(QWidget* action) {
    if (action_) {
        layout_->removeWidget(action_);
        // Deletion waits for the event loop, so a control may be replaced from inside its own
        // signal handler.
        action_->deleteLater();
    }
    action_ = action;
    if (action_) layout_->addWidget(action_, 0, Qt::AlignVCenter);
}

QString SettingRow::title() const {
    return title_->text();
}

QString SettingRow::detail() const {
    return detail_->text();
}

QString SettingRow::shownDetail() const {
    return detail_->shownText();
}

QString SettingRow::fullDetail() const {
    return detail_->toolTip();
}

} // namespace quillet
