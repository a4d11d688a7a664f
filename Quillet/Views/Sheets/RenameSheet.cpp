/*
 * Asks for a document's new file name and explains what the rename will touch. The sheet opens
 * with the text for zero links and starts a background count of backlinks, whose result replaces
 * that text when it arrives. Confirming does not wait for the count; it passes the document and
 * the typed name to the model and closes.
 */
#include "Views/Sheets/RenameSheet.hpp"

#include "LibraryCore/Service/LibraryService.hpp"
#include "Support/BackgroundCall.hpp"
#include "Views/Color.hpp"
#include "Views/Sheets/SheetText.hpp"
#include "Views/WhenFinished.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillet {

// Cuts at the last dot only, so "archive.tar.gz" becomes "archive.tar", while ".profile" stays
// whole.
QString RenameSheet::editableName(const std::string& fileName) {
    const auto dot = fileName.rfind('.');
    // A leading dot begins a hidden name rather than an extension.
    if (dot == std::string::npos || dot == 0) return QString::fromStdString(fileName);
    return QString::fromStdString(fileName.substr(0, dot));
}

QString RenameSheet::explanation(std::int64_t backlinkCount) {
    // Zero covers three cases: no links, a count still running and a count that failed.
    if (backlinkCount <= 0) return "改的是磁盘上的文件名，扩展名保持不变。";
    return QString("有 %1 处链接指向这篇文档，会一起改成新名字（改之前逐篇核对内容）。")
        .arg(qlonglong(backlinkCount));
}

RenameSheet::RenameSheet(AppModel& model, DocumentRecord document, QWidget* parent)
    : QDialog(parent), model_(model), document_(std::move(document)) {
    setWindowTitle("重命名文档");
    setWindowModality(Qt::WindowModal);
    setFixedWidth(400);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* title = new QLabel("重命名文档", this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    column->addWidget(title);
    name_ = new QLineEdit(editableName(document_.fileName()), this);
    name_->setPlaceholderText("文件名");
    name_->setAccessibleName("文件名");
    column->addWidget(name_);
    explanation_ = new QLabel(explanation(0), this);
    explanation_->setWordWrap(true);
    descriptionStyle(explanation_);
    column->addWidget(explanation_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton("取消", this);
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    rename_ = new QPushButton("重命名", this);
    rename_->setDefault(true);
    buttons->addWidget(rename_);
    column->addLayout(buttons);

    // A blank name disables the button, and confirm() relies on that state. It is called once by
    // hand because the field was filled before the connection.
    auto follow = [this] { rename_->setEnabled(SheetText::hasText(name_->text())); };
    connect(name_, &QLineEdit::textChanged, this, follow);
    follow();
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(rename_, &QPushButton::clicked, this, &RenameSheet::confirm);
    name_->selectAll();
    // Comes after the label is created, because without a service the count is set to 0
    // immediately and written to it.
    loadBacklinks();
}

void RenameSheet::loadBacklinks() {
    auto service = model_.service();
    if (!service) return setBacklinkCount(0);
    // Copies the ID into the task, so the read does not reach into the sheet.
    auto counted = BackgroundCall::read(service, [id = document_.id](LibraryQueries& queries) {
        return std::int64_t(queries.backlinks(id).size());
    });
    whenFinished(counted, this, [this](const Outcome<std::int64_t>& outcome) {
        setBacklinkCount(outcome.ok() ? *outcome.value : 0);
    });
}

void RenameSheet::setBacklinkCount(std::int64_t count) {
    backlinkCount_ = count;
    explanation_->setText(explanation(count));
}

void RenameSheet::confirm() {
    // This method is public and can be called without a click, so it checks the blank-name rule
    // itself.
    if (!rename_->isEnabled()) return;
    // The name is passed untrimmed and without the extension that was cut off for editing.
    model_.rename(document_, name_->text().toStdString());
    accept();
}

} // namespace quillet
