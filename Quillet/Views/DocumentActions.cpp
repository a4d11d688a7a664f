/*
 * Turns document records into clipboard texts, file manager requests and launches of other
 * applications. Paths are held as std::string and converted where a QString is needed, and the
 * copy commands all end in putOnClipboard.
 */
#include "Views/DocumentActions.hpp"

#include "Support/ClipboardText.hpp"
#include "Support/FileManager.hpp"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>
#include <set>

namespace quillet {
namespace {

void putOnClipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

} // namespace

void DocumentActions::revealInFinder(const std::vector<DocumentRecord>& records) {
    std::vector<std::string> paths;
    for (const auto& record : records)
        paths.push_back(record.path);
    // The folder fallback below runs only when showItems returns false.
    if (paths.empty() || FileManager::showItems(paths)) return;
    // The set keeps each folder once: /a/x.md and /a/y.md open /a a single time.
    std::set<QString> folders;
    for (const auto& path : paths)
        folders.insert(QFileInfo(QString::fromStdString(path)).absolutePath());
    for (const QString& folder : folders)
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

std::vector<OpenWith::Application> DocumentActions::applications(const DocumentRecord& record) {
    return OpenWith::applications(QString::fromStdString(record.path));
}

void DocumentActions::open(const DocumentRecord& record, const OpenWith::Application& application) {
    (void)OpenWith::open(QString::fromStdString(record.path), application.id);
}

void DocumentActions::copyPaths(const std::vector<DocumentRecord>& records) {
    putOnClipboard(ClipboardText::paths(records));
}

void DocumentActions::copyLinks(const std::vector<DocumentRecord>& records, const LinkTargetIndex& links) {
    putOnClipboard(ClipboardText::links(records, links));
}

void DocumentActions::copySource(const DocumentRecord& record) {
    // The text is fetched before the clipboard is touched, because putOnClipboard clears the old
    // content first.
    if (auto text = ClipboardText::source(record)) putOnClipboard(*text);
}

} // namespace quillet
