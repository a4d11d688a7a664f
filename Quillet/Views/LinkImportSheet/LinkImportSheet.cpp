/*
 * Collects web links from typed or pasted text and hands them to the model as one import batch.
 * The text field is the only place the links are kept: each step parses its text again through
 * WebLink::links(), whether to count, to merge the clipboard or to import. Every edit runs
 * follow(), which updates the import button; a click there runs importLinks(), which enqueues the
 * batch and closes the sheet.
 */
#include "Views/LinkImportSheet/LinkImportSheet.hpp"

#include "DocumentImport/Web/WebLink.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <set>

namespace quillet {

// TolerantMode lets QUrl correct small encoding mistakes instead of rejecting the address.
std::vector<QUrl> LinkImportSheet::links(const QString& text) {
    std::vector<QUrl> found;
    for (const Url& link : WebLink::links(text.toStdString()))
        found.push_back(QUrl(QString::fromStdString(link.string()), QUrl::TolerantMode));
    return found;
}

// One link needs no number, and neither does none, when follow() disables the button anyway; three
// give "导入 3 个".
QString LinkImportSheet::importTitle(std::size_t count) {
    return count < 2 ? QString("导入") : QString("导入 %1 个").arg(qulonglong(count));
}

// Links are compared in their parsed form, not as typed. If the text holds A and the clipboard A
// and B, only B is appended, on its own line; with nothing new the text comes back unchanged,
// which pasteLinks() relies on.
QString LinkImportSheet::pasted(const QString& text, const QString& clipboard) {
    std::set<std::string> present;
    for (const Url& link : WebLink::links(text.toStdString()))
        present.insert(link.string());
    QStringList fresh;
    for (const Url& link : WebLink::links(clipboard.toStdString()))
        if (!present.count(link.string())) fresh << QString::fromStdString(link.string());
    if (fresh.isEmpty()) return text;
    QString result = text;
    // Keeps the first added link from running into an unfinished last line.
    if (!result.isEmpty() && !result.endsWith('\n')) result += '\n';
    return result + fresh.join('\n');
}

AppModel::ImportBatch LinkImportSheet::batch(const QString& text, const std::optional<SidebarItem>& target) {
    AppModel::ImportBatch batch;
    batch.links = links(text);
    batch.target = target;
    return batch;
}

LinkImportSheet::LinkImportSheet(AppModel& model, std::shared_ptr<SystemServices> services, QWidget* parent)
    : QDialog(parent), model_(model), services_(std::move(services)) {
    setWindowTitle("导入网页");
    setWindowModality(Qt::WindowModal);
    setFixedWidth(440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    // Ties the dialog to its layout's size, so the user cannot resize it.
    column->setSizeConstraint(QLayout::SetFixedSize);
    auto* title = new QLabel("导入网页", this);
    QFont headline = title->font();
    headline.setPointSizeF(headline.pointSizeF() * 1.25);
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    column->addWidget(title);

    text_ = new QPlainTextEdit(this);
    text_->setPlaceholderText("每行一个链接");
    text_->setAccessibleName("链接");
    // The width is the sheet's 440 less the two margins of 24.
    text_->setFixedSize(392, 110);
    text_->setTabChangesFocus(true);
    column->addWidget(text_);

    auto* buttons = new QHBoxLayout;
    paste_ = new QPushButton("粘贴剪贴板里的链接", this);
    paste_->setFlat(true);
    // Push buttons in a dialog take over Enter when focused; switching that off here and on the
    // cancel button keeps import the default.
    paste_->setAutoDefault(false);
    paste_->setCursor(Qt::PointingHandCursor);
    paste_->setStyleSheet("QPushButton { color: palette(highlight); border: none; padding: 4px 0; }");
    buttons->addWidget(paste_);
    buttons->addStretch(1);
    auto* cancel = new QPushButton("取消", this);
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    import_ = new QPushButton("导入", this);
    import_->setDefault(true);
    buttons->addWidget(import_);
    column->addLayout(buttons);

    // Tested once as the sheet opens: a link copied later does not bring the button.
    paste_->setVisible(!links(services_->clipboardText()).empty());
    connect(paste_, &QPushButton::clicked, this, &LinkImportSheet::pasteLinks);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(import_, &QPushButton::clicked, this, &LinkImportSheet::importLinks);
    connect(text_, &QPlainTextEdit::textChanged, this, &LinkImportSheet::follow);
    // No text change has been signalled yet, so this call disables the import button for the empty
    // field.
    follow();
    text_->setFocus();
}

void LinkImportSheet::follow() {
    const auto count = links(text_->toPlainText()).size();
    import_->setText(importTitle(count));
    import_->setEnabled(count > 0);
}

void LinkImportSheet::pasteLinks() {
    const QString text = text_->toPlainText();
    const QString result = pasted(text, services_->clipboardText());
    // Replacing the text would reset the cursor and the undo history, so it is left alone when
    // nothing is added.
    if (result == text) return;
    text_->setPlainText(result);
    text_->moveCursor(QTextCursor::End);
}

void LinkImportSheet::importLinks() {
    // Parsed afresh at the click, with the sidebar's selection at that moment as the target.
    // Without a link the sheet stays open.
    auto found = batch(text_->toPlainText(), model_.sidebarSelection());
    if (found.links.empty()) return;
    model_.enqueue(std::move(found));
    accept();
}

} // namespace quillet
