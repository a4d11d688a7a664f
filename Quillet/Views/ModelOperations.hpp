// The model operations the shell's pages and menus call that the model does not offer yet
// (scans, leaving the first-run page, the access probe, read marks, links, the open panel,
// undo). Each is written as the model will have it and goes through the model's own state and
// its library service; once the model offers one, its function here becomes a call to it.
// Main thread only; nothing here blocks.
#pragma once

#include "LibraryCore/Models/ScanMode.hpp"
#include "Model/AppModel.hpp"

#include <QUrl>

class QWidget;

namespace quillet {

class ModelOperations {
public:
    // Asks the service for a scan in that mode; nothing without a service.
    static void sync(AppModel& model, ScanMode mode);
    static void cancelScan(AppModel& model);
    // Excludes every source, stores that, records the choice with the service and then shows
    // the library (also when recording failed). Without a service only the configuration changes.
    static void startWithoutScanning(AppModel& model);
    // Probes Full Disk Access again; when granted after the Notes mirror lacked access, drops
    // the access request and syncs the mirror.
    static void refreshFullDiskAccess(AppModel& model);
    static void markAllRead(AppModel& model);
    // A "quillet" link for the model to execute.
    static void handle(AppModel& model, const QUrl& url);
    // One Markdown file chosen in a dialog goes to `AppModel::open`.
    static void showOpenPanel(AppModel& model, QWidget* parent);
    // Whether the formatting commands apply: in source mode while there is an editor.
    static bool canFormat(const AppModel& model);
    // The keyboard focus's own undo and redo.
    static void undo(AppModel& model);
    static void redo(AppModel& model);
};

} // namespace quillet
