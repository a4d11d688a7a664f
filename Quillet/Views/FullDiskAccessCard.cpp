/*
 * Puts an icon beside a column of heading, explanation and buttons, and fills them from one
 * boolean of the model. The constructor creates the widgets without content and then calls
 * `refresh()`, which also runs on the model's change signal, so icon, texts and buttons change
 * together. The second button just asks the model to probe again; the card itself waits for the
 * signal.
 */
#include "Views/FullDiskAccessCard.hpp"

#include "Support/FullDiskAccess.hpp"
#include "Views/Color.hpp"
#include "Views/Symbol.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillet {

// The model is held by reference and must outlive the card.
FullDiskAccessCard::FullDiskAccessCard(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(12);
    icon_ = new QLabel(this);
    layout->addWidget(icon_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(6);
    heading_ = new QLabel(this);
    QFont bold = heading_->font();
    bold.setBold(true);
    heading_->setFont(bold);
    explanation_ = new QLabel(this);
    explanation_->setWordWrap(true);
    descriptionStyle(explanation_);
    buttons_ = new QWidget(this);
    auto* buttonRow = new QHBoxLayout(buttons_);
    buttonRow->setContentsMargins(0, 2, 0, 0);
    auto* open = new QPushButton("打开设置", buttons_);
    auto* check = new QPushButton("重新检测", buttons_);
    buttonRow->addWidget(open);
    buttonRow->addWidget(check);
    buttonRow->addStretch(1);
    connect(open, &QPushButton::clicked, this, [] { FullDiskAccess::openSystemSettings(); });
    connect(check, &QPushButton::clicked, this, [this] { model_.refreshFullDiskAccess(); });
    texts->addWidget(heading_);
    texts->addWidget(explanation_);
    texts->addWidget(buttons_);
    layout->addLayout(texts, 1);
    connect(&model_, &AppModel::hasFullDiskAccessChanged, this, &FullDiskAccessCard::refresh);
    // The signal reports later changes, so the first state is read here, after the widgets that
    // `refresh()` writes to exist.
    refresh();
}

void FullDiskAccessCard::refresh() {
    bool granted = model_.hasFullDiskAccess();
    auto icon = granted ? Symbol::icon("checkmark.shield.fill", Color::success())
                        : Symbol::icon("exclamationmark.shield", Color::warning());
    icon_->setPixmap(icon.pixmap(24, 24));
    heading_->setText(granted ? "已开启完全磁盘访问" : "建议开启完全磁盘访问");
    explanation_->setText(granted
                              ? "可以一次扫描桌面、文稿、下载与 iCloud 云盘，不会再逐个弹窗。"
                              : "不开启也能扫描，但系统会在读取桌面、文稿、下载等位置时逐个弹窗询问。"
                                "在设置里打开 Quillet 后回到这里；如果仍显示未开启，重新打开一次 App 即可。");
    // Both buttons are children of this one widget, so hiding it removes the whole row from the
    // layout.
    buttons_->setVisible(!granted);
}

// Read back from the label, so it cannot differ from what the card shows.
QString FullDiskAccessCard::heading() const {
    return heading_->text();
}

QString FullDiskAccessCard::explanation() const {
    return explanation_->text();
}

} // namespace quillet
