#include "Views/ModelOperations.hpp"

namespace quillet {

void ModelOperations::sync(AppModel& model, ScanMode mode) {
    model.sync(mode);
}

void ModelOperations::cancelScan(AppModel& model) {
    model.cancelScan();
}

void ModelOperations::startWithoutScanning(AppModel& model) {
    model.startWithoutScanning();
}

void ModelOperations::refreshFullDiskAccess(AppModel& model) {
    model.refreshFullDiskAccess();
}

void ModelOperations::markAllRead(AppModel& model) {
    model.markAllRead();
}

void ModelOperations::handle(AppModel& model, const QUrl& url) {
    model.handle(url.toString(QUrl::FullyEncoded).toStdString());
}

void ModelOperations::showOpenPanel(AppModel& model, QWidget*) {
    model.showOpenPanel();
}

bool ModelOperations::canFormat(const AppModel& model) {
    return model.canFormat();
}

void ModelOperations::undo(AppModel& model) {
    model.undo();
}

void ModelOperations::redo(AppModel& model) {
    model.redo();
}

} // namespace quillet
