#include "Views/WidgetDesktop.hpp"

#include "Support/FileManager.hpp"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QWidget>

namespace quillet {
namespace {

QWidget* mainWindow() {
    if (auto* active = QApplication::activeWindow()) return active;
    for (auto* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(widget) && widget->isVisible()) return widget;
    return nullptr;
}

} // namespace

void WidgetDesktop::revealFile(const std::string& path) {
    if (FileManager::showItem(path)) return;
    auto folder = QFileInfo(QString::fromStdString(path)).absolutePath();
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void WidgetDesktop::activate() {
    if (auto* window = mainWindow()) {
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
    QMetaObject::invokeMethod(focus, slot.c_str(), Qt::DirectConnection);
}

std::optional<QUrl> WidgetDesktop::chooseMarkdownFile() {
    QString file = QFileDialog::getOpenFileName(
        mainWindow(), QStringLiteral("打开"), QString(),
        QStringLiteral("Markdown (*.md *.markdown *.mdown *.mkd *.mkdn *.mdwn *.mdc)"));
    if (file.isEmpty()) return std::nullopt;
    return QUrl::fromLocalFile(file);
}

} // namespace quillet
