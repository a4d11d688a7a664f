/*
 * Keeps the folder list in roots_ and redraws every row from it after a change, so the rows hold
 * no state of their own. Edits by the user, through remove and addFolder, emit rootsEdited;
 * setRoots and setHome only redraw, so an owner can pass a list back without causing another
 * signal.
 */
#include "Views/RootsEditor.hpp"

#include "Support/TildePath.hpp"
#include "Views/Color.hpp"
#include "Views/Symbol.hpp"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace quillet {

RootsEditor::RootsEditor(QStringList roots, QWidget* parent)
    : QWidget(parent), roots_(std::move(roots)), home_(TildePath::home()) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    // The rows have a layout of their own, so rebuilding them leaves the add button in place
    // below.
    rows_ = new QVBoxLayout();
    rows_->setSpacing(8);
    layout->addLayout(rows_);
    auto* add = new QToolButton(this);
    add->setObjectName("addFolder");
    add->setText("添加文件夹…");
    add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add->setAutoRaise(true);
    add->setIcon(Symbol::icon("plus"));
    connect(add, &QToolButton::clicked, this, &RootsEditor::addFolder);
    layout->addWidget(add, 0, Qt::AlignLeft);
    rebuild();
}

QString RootsEditor::symbolName(const QString& root, const QString& home) {
    return TildePath::abbreviated(root, home) == "~" ? "house" : "folder";
}

void RootsEditor::setRoots(QStringList roots) {
    roots_ = std::move(roots);
    rebuild();
}

void RootsEditor::setHome(const QString& home) {
    home_ = home;
    rebuild();
}

QStringList RootsEditor::rowTitles() const {
    QStringList titles;
    for (const auto& root : roots_)
        titles << TildePath::rootTitle(root, home_);
    return titles;
}

void RootsEditor::rebuild() {
    while (auto* item = rows_->takeAt(0)) {
        // Deleting a layout item does not delete its widget. The widget goes later because the
        // minus button in it may be the sender of the click being handled.
        if (auto* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    for (const auto& root : roots_) {
        auto* row = new QWidget(this);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* icon = new QLabel(row);
        icon->setObjectName("rootIcon");
        icon->setPixmap(Symbol::icon(symbolName(root, home_), Color::secondary()).pixmap(16, 16));
        auto* name = new QLabel(row);
        name->setTextFormat(Qt::PlainText);
        name->setText(TildePath::rootTitle(root, home_));
        // A long title may be cut off instead of forcing the editor wider.
        name->setMinimumWidth(1);
        auto* minus = new QToolButton(row);
        minus->setObjectName("removeRoot");
        minus->setAutoRaise(true);
        minus->setIcon(Symbol::icon("minus.circle"));
        minus->setToolTip("移除这个扫描范围");
        minus->setAccessibleName("移除 " + TildePath::abbreviated(root, home_));
        // The path is captured by value, not by position, so it does not depend on the row's place
        // in the list.
        connect(minus, &QToolButton::clicked, this, [this, root] { remove(root); });
        layout->addWidget(icon);
        layout->addWidget(name, 1);
        layout->addWidget(minus);
        rows_->addWidget(row);
    }
}

void RootsEditor::remove(const QString& path) {
    roots_.removeAll(path);
    rebuild();
    Q_EMIT rootsEdited(roots_);
}

void RootsEditor::addFolder() {
    auto chosen = chooser_(this);
    if (!chosen) return;
    for (const auto& path : *chosen) {
        // Checked against the growing list, so a path repeated within one choice is added once.
        if (roots_.contains(path)) continue;
        roots_ << path;
        // Sent per folder: two new folders give two signals, the second with both. The rows are
        // redrawn once, after the loop.
        Q_EMIT rootsEdited(roots_);
    }
    rebuild();
}

std::optional<QStringList> RootsEditor::chooseFolders(QWidget* parent) {
    QFileDialog dialog(parent);
    // The loops below need Qt's own list and tree views, which a native dialog would not offer.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, "添加");
    // The widget dialog chooses one folder unless its views allow more.
    for (auto* view : dialog.findChildren<QListView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (auto* view : dialog.findChildren<QTreeView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.selectedFiles();
}

} // namespace quillet
