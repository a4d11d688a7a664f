/*
 * Builds a fixed-width, window-modal consent dialog: a headline, one icon row per statement, and
 * two buttons. The constructor does all the work, and the outcome leaves through the callback or
 * the dialog's own result.
 */
#include "Views/AISettingsView/AIConsentSheet.hpp"

#include "Views/Color.hpp"
#include "Views/Symbol.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillet {

QStringList AIConsentSheet::statements(const QString& provider) {
    return {QStringLiteral("只发标题、小标题和开头约 600 字"),
            QStringLiteral("跳过“不参与 AI”的目录和含密钥的文档"),
            QStringLiteral("发给 ") + provider + QStringLiteral("，按你的密钥计费")};
}

AIConsentSheet::AIConsentSheet(const QString& provider, std::function<void()> onAccept, QWidget* parent)
    : QDialog(parent), onAccept_(std::move(onAccept)) {
    setWindowTitle(QStringLiteral("开启 AI 静默整理"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    auto* title = new QLabel(QStringLiteral("开启 AI 静默整理"), this);
    QFont headline = title->font();
    headline.setPointSizeF(headline.pointSizeF() * 1.2);
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    column->addWidget(title);

    auto* points = new QVBoxLayout;
    points->setSpacing(12);
    const QStringList texts = statements(provider);
    // Paired with the statements by position, so a statement added or moved needs its symbol here
    // too; a fourth text without one would read past the array's end.
    const char* symbols[] = {"doc.text", "lock", "paperplane"};
    for (int n = 0; n < texts.size(); ++n) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* icon = new QLabel(this);
        icon->setPixmap(Symbol::icon(QString::fromLatin1(symbols[n]), Color::secondary()).pixmap(16, 16));
        icon->setFixedWidth(20);
        icon->setAlignment(Qt::AlignCenter);
        row->addWidget(icon);
        auto* text = new QLabel(texts[n], this);
        // The provider's name is part of the last statement, and plain text keeps any markup in it
        // from being interpreted.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        row->addWidget(text, 1);
        points->addLayout(row);
    }
    column->addLayout(points);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    // Without this a focused cancel button would become the dialog's default in place of the
    // accepting one.
    cancel_->setAutoDefault(false);
    accept_ = new QPushButton(QStringLiteral("同意并开启"), this);
    accept_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(accept_);
    column->addLayout(buttons);
    // As high as the wrapped statements need at the fixed width.
    setFixedHeight(column->hasHeightForWidth() ? column->totalHeightForWidth(380) : sizeHint().height());
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // The callback runs before the dialog closes, so whatever reacts to the closing already sees
    // its effects. An empty callback is skipped and the dialog still closes.
    connect(accept_, &QPushButton::clicked, this, [this] {
        if (onAccept_) onAccept_();
        accept();
    });
}

} // namespace quillet
