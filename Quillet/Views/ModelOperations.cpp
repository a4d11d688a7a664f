/*
 * These functions turn page and menu commands into model state changes and library service calls.
 * Service work goes through one helper that runs it in the background and drops the result, so
 * callers get no word of completion or failure. Skipping the first scan is the exception: a
 * coroutine waits for the service before it moves the model to its next phase.
 */
#include "Views/ModelOperations.hpp"

#include "LibraryCore/Service/LibraryService.hpp"
#include "Support/BackgroundCall.hpp"
#include "Support/FullDiskAccess.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorofuture.h>

namespace quillet {
namespace {

// The lambda holds its own shared pointer to the service, so the service stays alive until the
// work ends even if the model lets go of it.
template <class F> void onService(AppModel& model, F work) {
    if (auto service = model.service()) (void)BackgroundCall::run([service, work] { work(*service); });
}

// Parameters are taken by value because the coroutine outlives its caller's stack frame, and the
// model is held weakly because it may be destroyed during the wait.
QCoro::Task<> recordSkippedScan(QPointer<AppModel> model, std::shared_ptr<LibraryService> service) {
    auto recording = BackgroundCall::run([service] { service->skipInitialScan(); });
    auto recorded = co_await recording;
    if (!model) co_return;
    if (!recorded.ok()) {
        Logger("app").error("保存跳过扫描的选择失败：%s", recorded.error.c_str());
        model->setNotice("无法记住本次选择，下次启动可能仍会显示欢迎页。");
    }
    model->setPhase(AppModel::Phase::library());
}

// Finds the slot by name at run time, so no widget type needs to be known here; without a focused
// widget nothing happens.
void sendToFocus(const char* slot) {
    if (QWidget* focus = QApplication::focusWidget())
        QMetaObject::invokeMethod(focus, slot, Qt::DirectConnection);
}

} // namespace

void ModelOperations::sync(AppModel& model, ScanMode mode) {
    onService(model, [mode](LibraryService& service) { service.scan(mode); });
}

void ModelOperations::cancelScan(AppModel& model) {
    onService(model, [](LibraryService& service) { service.cancelScan(); });
}

void ModelOperations::startWithoutScanning(AppModel& model) {
    auto configuration = model.configuration();
    configuration.filter.excludedSources =
        std::set<DocumentSource>(allDocumentSources.begin(), allDocumentSources.end());
    model.updateConfiguration(configuration);
    if (auto service = model.service()) (void)recordSkippedScan(QPointer<AppModel>(&model), service);
}

void ModelOperations::refreshFullDiskAccess(AppModel& model) {
    model.setHasFullDiskAccess(FullDiskAccess::isGranted());
    const auto& report = model.appleNotesReport();
    // The new access value is stored before this test reads it back. Requiring a noAccess failure
    // in the report keeps repeated probes from starting a sync each time.
    if (!model.hasFullDiskAccess() || !report || report->failure != AppleNotesReport::Failure::noAccess)
        return;
    model.setRequestingNotesAccess(false);
    onService(model, [](LibraryService& service) { service.syncAppleNotesNow(); });
}

void ModelOperations::markAllRead(AppModel& model) {
    onService(model, [](LibraryService& service) { service.markAllRead(); });
}

void ModelOperations::handle(AppModel& model, const QUrl& url) {
    // The model's link handler is reached through the reader's app-link callback, which it
    // installs when it is created.
    if (model.reader().onOpenAppURL) model.reader().onOpenAppURL(url);
}

void ModelOperations::showOpenPanel(AppModel& model, QWidget* parent) {
    QString file = QFileDialog::getOpenFileName(
        parent, QStringLiteral("打开"), QString(),
        QStringLiteral("Markdown (*.md *.markdown *.mdown *.mkd *.mkdn *.mdwn *.mdc)"));
    // A cancelled dialog returns an empty name.
    if (file.isEmpty()) return;
    (void)model.open({QUrl::fromLocalFile(file)});
}

bool ModelOperations::canFormat(const AppModel& model) {
    return model.isSourceMode() && model.editor() != nullptr;
}

void ModelOperations::undo(AppModel&) {
    sendToFocus("undo");
}

void ModelOperations::redo(AppModel&) {
    sendToFocus("redo");
}

} // namespace quillet
