/*
 * Lays out the dialog for entering a service address and key, and leaves the decisions to its
 * presenter. Typing flows into the presenter through its setters, and each changed signal brings
 * the state back through refresh, the one place that updates buttons, progress and error. The
 * dialog closes by accept when the presenter asks for it, and by reject when the user cancels.
 */
#include "Views/Sheets/CloudKeySheet.hpp"

#include "Views/Color.hpp"
#include "Views/Spinner.hpp"
#include "Views/Symbol.hpp"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace quillet {
namespace {

// Puts a right-aligned title before the field and also names the field with it for screen readers.
// The fixed title width makes the fields of separate rows start at the same place.
QHBoxLayout* fieldRow(const QString& title, QLineEdit* field, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* label = new QLabel(title, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFixedWidth(60);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(label);
    row->addWidget(field, 1);
    field->setAccessibleName(title);
    return row;
}

} // namespace

CloudKeySheet::CloudKeySheet(AppModel* model, const QString& confirmTitle, std::function<void()> onSaved,
                             QWidget* parent)
    : QDialog(parent), presenter_(new CloudKeyPresenter(model, confirmTitle, std::move(onSaved), this)) {
    setWindowTitle(QStringLiteral("填写云端模型"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto* title = new QLabel(QStringLiteral("填写云端模型"), this);
    QFont headline = title->font();
    headline.setPointSizeF(headline.pointSizeF() * 1.2);
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    column->addWidget(title);

    auto* fields = new QVBoxLayout;
    fields->setSpacing(10);
    // Filled from the presenter, so both hold the same address before anything is typed.
    address_ = new QLineEdit(presenter_->baseURL(), this);
    address_->setPlaceholderText(QString::fromLatin1(AISettings::defaultBaseURL));
    fields->addLayout(fieldRow(QStringLiteral("接口地址"), address_, this));
    key_ = new QLineEdit(this);
    key_->setEchoMode(QLineEdit::Password);
    key_->setPlaceholderText(QString::fromUtf8(CloudKeyPresenter::keyPlaceholder));
    fields->addLayout(fieldRow(QStringLiteral("API 密钥"), key_, this));
    auto* link = new QLabel(QStringLiteral("<a href=\"%1\">到 DeepSeek 开放平台申请密钥</a>")
                                .arg(QString::fromLatin1(CloudKeyPresenter::keyPageURL)),
                            this);
    link->setTextFormat(Qt::RichText);
    // Lines the link up with the fields above: 60 for the title plus 8 of spacing makes 68.
    link->setContentsMargins(68, 0, 0, 0);
    descriptionStyle(link);
    connect(link, &QLabel::linkActivated, this,
            [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); });
    fields->addWidget(link);
    column->addLayout(fields);

    // Icon and message share one widget, so that refresh can hide both together and leave no gap.
    errorRow_ = new QWidget(this);
    auto* errorLayout = new QHBoxLayout(errorRow_);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    auto* warning = new QLabel(errorRow_);
    warning->setPixmap(Symbol::icon("exclamationmark.triangle", Color::error()).pixmap(14, 14));
    errorLayout->addWidget(warning, 0, Qt::AlignTop);
    error_ = new QLabel(errorRow_);
    // The message carries text from a caught exception, so it is shown literally and never read as
    // markup.
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    QPalette errorColours = error_->palette();
    errorColours.setColor(QPalette::WindowText, Color::error());
    error_->setPalette(errorColours);
    errorLayout->addWidget(error_, 1);
    column->addWidget(errorRow_);

    auto* buttons = new QHBoxLayout;
    spinner_ = new Spinner(14, this);
    progress_ = new QLabel(QStringLiteral("正在验证密钥…"), this);
    descriptionStyle(progress_);
    buttons->addWidget(spinner_);
    buttons->addWidget(progress_);
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    // Keeps Return from cancelling when this button has the focus.
    cancel_->setAutoDefault(false);
    confirm_ = new QPushButton(confirmTitle, this);
    confirm_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    column->addLayout(buttons);

    // textEdited fires for the user's typing only. Code that calls setText on a field must pass
    // the text to the presenter as well, or the two will differ.
    connect(address_, &QLineEdit::textEdited, presenter_, &CloudKeyPresenter::setBaseURL);
    connect(key_, &QLineEdit::textEdited, presenter_, &CloudKeyPresenter::setKey);
    connect(cancel_, &QPushButton::clicked, this, &CloudKeySheet::reject);
    connect(confirm_, &QPushButton::clicked, presenter_, &CloudKeyPresenter::save);
    connect(presenter_, &CloudKeyPresenter::changed, this, &CloudKeySheet::refresh);
    // Success goes to accept and not to reject, so it does not mark the presenter as cancelled.
    connect(presenter_, &CloudKeyPresenter::dismissRequested, this, &QDialog::accept);
    // No changed signal has been sent yet, so the first state is drawn by hand: the confirm button
    // starts disabled because the key is empty, and the progress and error lines start hidden.
    refresh();
}

// Escape and the cancel button both end here. The presenter is told before the dialog closes, so a
// check still running finds the mark when it finishes and skips the follow-up.
void CloudKeySheet::reject() {
    presenter_->cancel();
    QDialog::reject();
}

// Copies the presenter's whole state to the widgets each time, so it can run at any moment and in
// any number without harm.
void CloudKeySheet::refresh() {
    confirm_->setEnabled(presenter_->canConfirm());
    spinner_->setVisible(presenter_->isSaving());
    progress_->setVisible(presenter_->isSaving());
    errorRow_->setVisible(presenter_->error().has_value());
    error_->setText(presenter_->error().value_or(QString()));
    // The width is fixed; the height follows the error line's wrapping.
    adjustSize();
}

} // namespace quillet
