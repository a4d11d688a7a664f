// Imports web pages by their links. Every http or https link anywhere in the box counts (each
// page once); the clipboard's new links can be appended with one button, shown when the
// clipboard held a link as the sheet opened. Importing queues all links as one batch filed into
// whatever the sidebar has selected; fetching and saving are the model's import queue's work.
#pragma once

#include "Model/AppModel.hpp"
#include "Views/SystemServices.hpp"

#include <QDialog>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace quillet {

class LinkImportSheet final : public QDialog {
    Q_OBJECT

public:
    // The links of a text as written (trailing punctuation trimmed), in order, each page once.
    static std::vector<QUrl> links(const QString& text);
    // "导入" for fewer than two links, else "导入 N 个".
    static QString importTitle(std::size_t count);
    // The text with the clipboard's links that it lacks appended one per line, after a line
    // break when the text does not end with one; unchanged when nothing is new.
    static QString pasted(const QString& text, const QString& clipboard);
    // The batch of the links, filed into the sidebar's selection.
    static AppModel::ImportBatch batch(const QString& text, const std::optional<SidebarItem>& target);

    LinkImportSheet(AppModel& model, std::shared_ptr<SystemServices> services = SystemServices::desktop(),
                    QWidget* parent = nullptr);

    QPlainTextEdit* textBox() const { return text_; }
    QPushButton* pasteButton() const { return paste_; }
    QPushButton* importButton() const { return import_; }
    void pasteLinks();
    void importLinks();

private:
    void follow();

    AppModel& model_;
    std::shared_ptr<SystemServices> services_;
    QPlainTextEdit* text_ = nullptr;
    QPushButton* paste_ = nullptr;
    QPushButton* import_ = nullptr;
};

} // namespace quillet
