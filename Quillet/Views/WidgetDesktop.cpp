/*
 * Implements the desktop services with Qt widgets. Dialogs and message boxes take their parent
 * from mainWindow, so they open over the window the user is in. The import path goes from
 * chooseFilesToImport through importPanel, which builds the dialog from nameFilters and
 * showMessage before it is run. Import and question dialogs block until answered, while the export
 * dialog stays open after its call returns and reports through a callback. The class keeps no
 * state between calls.
 */
#include "Views/WidgetDesktop.hpp"

#include "Support/FileManager.hpp"
#include "Support/LocalFilePath.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QWidget>
#include <filesystem>

namespace quillet {
namespace {

// The active window wins even when it is a dialog, so a new dialog stacks on top of it. Without
// one, the first visible QMainWindow serves, and null means there is nothing to attach to.
QWidget* mainWindow() {
    if (auto* active = QApplication::activeWindow()) return active;
    for (auto* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(widget) && widget->isVisible()) return widget;
    return nullptr;
}

} // namespace

// The fallback opens only the folder: for "/home/u/a.md" it asks for "/home/u", without selecting
// the file.
void WidgetDesktop::revealFile(const std::string& path) {
    if (FileManager::showItem(path)) return;
    QDesktopServices::openUrl(LocalFilePath::url(std::filesystem::path(path).parent_path().string()));
}

void WidgetDesktop::activate() {
    if (auto* window = mainWindow()) {
        // A hidden window has to be shown before raising and activating it can have an effect.
        window->show();
        window->raise();
        window->activateWindow();
    }
}

void WidgetDesktop::sendAction(const std::string& action) {
    auto* focus = QApplication::focusWidget();
    if (!focus) return;
    // "undo:" is the slot undo(); a widget without that slot ignores the action.
    auto slot = action.ends_with(':') ? action.substr(0, action.size() - 1) : action;
    // The slot is looked up by name at run time and called without arguments. The direct
    // connection runs it before sendAction returns.
    QMetaObject::invokeMethod(focus, slot.c_str(), Qt::DirectConnection);
}

std::optional<QUrl> WidgetDesktop::chooseMarkdownFile() {
    QString file = QFileDialog::getOpenFileName(
        mainWindow(), QStringLiteral("打开"), QString(),
        QStringLiteral("Markdown (*.md *.markdown *.mdown *.mkd *.mkdn *.mdwn *.mdc)"));
    // Cancelling yields an empty name, which becomes nullopt here rather than a URL with no path.
    if (file.isEmpty()) return std::nullopt;
    return QUrl::fromLocalFile(file);
}

// Extensions come without a dot. Kinds with {docx, doc} and {txt} give three filters, the first
// holding "*.docx *.doc *.txt", then one for each kind in the given order.
QStringList WidgetDesktop::nameFilters(const std::vector<FileKind>& kinds) {
    QStringList filters;
    QStringList all;
    for (const auto& kind : kinds) {
        QStringList patterns;
        for (const auto& extension : kind.extensions)
            patterns << "*." + QString::fromStdString(extension);
        all << patterns;
        filters << QString::fromStdString(kind.title) + " (" + patterns.join(' ') + ")";
    }
    filters.prepend("可导入的文件 (" + all.join(' ') + ")");
    return filters;
}

void WidgetDesktop::showMessage(QFileDialog& dialog, const QString& message) {
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    // Only a dialog laid out in a grid can take the line; with another layout, or an empty
    // message, nothing changes.
    if (!grid || message.isEmpty()) return;
    // Every row of the dialog moves one down; the message takes the first, across all columns.
    struct Placed {
        QLayoutItem* item;
        int row, column, rows, columns;
    };
    std::vector<Placed> placed;
    // Taking item 0 shifts the rest down, so index 0 is read until the grid is empty. The position
    // must be read before takeAt, which forgets it and hands the item to this code until addItem
    // gives it back.
    while (grid->count() > 0) {
        Placed one{};
        grid->getItemPosition(0, &one.row, &one.column, &one.rows, &one.columns);
        one.item = grid->takeAt(0);
        placed.push_back(one);
    }
    const int columns = std::max(1, grid->columnCount());
    // Items go back only after all are out, so none lands on a row still in use. An item at row 2
    // returns at row 3 with its column and spans unchanged.
    for (const Placed& one : placed)
        grid->addItem(one.item, one.row + 1, one.column, one.rows, one.columns);
    auto* label = new QLabel(message, &dialog);
    label->setObjectName("panelMessage");
    // Plain text keeps markup characters in the message, such as those in a folder name, from
    // being interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    grid->addWidget(label, 0, 0, 1, columns);
}

std::unique_ptr<QFileDialog> WidgetDesktop::importPanel(const QString& message,
                                                        const std::vector<FileKind>& kinds, QWidget* parent) {
    auto dialog = std::make_unique<QFileDialog>(parent, message);
    // This comes before showMessage because the grid it rearranges exists only in Qt's own dialog,
    // not in a native one.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, "导入");
    dialog->setNameFilters(nameFilters(kinds));
    showMessage(*dialog, message);
    return dialog;
}

std::vector<QUrl> WidgetDesktop::chooseFilesToImport(const std::string& message,
                                                     const std::vector<FileKind>& kinds) {
    auto dialog = importPanel(QString::fromStdString(message), kinds, mainWindow());
    if (dialog->exec() != QDialog::Accepted) return {};
    const QList<QUrl> chosen = dialog->selectedUrls();
    return {chosen.begin(), chosen.end()};
}

// Runs the box modally and translates the pressed button into its index in question.buttons. Both
// the text and the informative text are shown literally.
Desktop::Answer WidgetDesktop::ask(const Question& question) {
    QMessageBox box(mainWindow());
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    box.setIcon(QMessageBox::Question);
    box.setText(QString::fromStdString(question.message));
    box.setInformativeText(QString::fromStdString(question.informativeText));
    // Keeps the buttons in the order of the question, so the index in the answer does not depend
    // on where the box places them.
    std::vector<QAbstractButton*> buttons;
    for (const auto& title : question.buttons)
        buttons.push_back(box.addButton(QString::fromStdString(title), QMessageBox::ActionRole));
    // The cast holds because addButton with a text and a role creates a QPushButton; the vector
    // uses the base type that clickedButton returns.
    if (!buttons.empty()) box.setDefaultButton(static_cast<QPushButton*>(buttons.front()));
    QCheckBox* suppression = nullptr;
    if (question.suppression) {
        suppression = new QCheckBox(QString::fromStdString(*question.suppression), &box);
        box.setCheckBox(suppression);
    }
    box.exec();
    Answer answer;
    // If the box closes without one of these buttons, the search fails and answer.button keeps the
    // default that Answer gives it.
    auto pressed = std::find(buttons.begin(), buttons.end(), box.clickedButton());
    if (pressed != buttons.end()) answer.button = static_cast<int>(pressed - buttons.begin());
    // The checkbox belongs to the box, so its state is read before the box goes out of scope.
    // Without a suppression text the pointer is null and the result is false.
    answer.suppressed = suppression && suppression->isChecked();
    return answer;
}

Desktop::Pasteboard WidgetDesktop::pasteboard() {
    Pasteboard board;
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data) return board;
    if (data->hasUrls()) {
        const QList<QUrl> urls = data->urls();
        board.urls.assign(urls.begin(), urls.end());
    }
    // Text is read even when there are URLs, so a caller can find both filled in.
    board.text = data->text().toStdString();
    return board;
}

void WidgetDesktop::beep() {
    QApplication::beep();
}

// The result arrives through done: nullopt before this call returns if there is no window,
// otherwise later, when the dialog finishes. Callers must cope with both timings.
void WidgetDesktop::chooseExportFile(const std::string& name, ExportType type,
                                     std::function<void(std::optional<std::string>)> done) {
    auto* window = mainWindow();
    if (!window) {
        done(std::nullopt);
        return;
    }
    bool pdf = type == ExportType::pdf;
    auto* dialog =
        new QFileDialog(window, pdf ? QStringLiteral("导出为 PDF") : QStringLiteral("导出为 HTML"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(pdf ? QStringLiteral("PDF (*.pdf)") : QStringLiteral("HTML (*.html)"));
    // A name typed without an extension gets this one, so "notes" comes back as "notes.pdf" for a
    // PDF export.
    dialog->setDefaultSuffix(pdf ? QStringLiteral("pdf") : QStringLiteral("html"));
    dialog->selectFile(QString::fromStdString(name));
    // The dialog is also the connection's context, so the callback lives no longer than the dialog
    // whose selection it reads.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        auto chosen = dialog->selectedFiles();
        if (result == QDialog::Accepted && !chosen.isEmpty())
            done(chosen.front().toStdString());
        else
            done(std::nullopt);
    });
    dialog->open();
}

} // namespace quillet
