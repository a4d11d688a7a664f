// Starting, stopping and configuring scans, leaving the first-run page without a scan,
// emptying the index and probing Full Disk Access again.
#include "LibraryCore/Service/LibraryService.hpp"
#include "Model/AppModel.hpp"
#include "Model/ServiceWrite.hpp"
#include "Support/BackgroundCall.hpp"
#include "Support/FullDiskAccess.hpp"

#include <QPointer>
#include <qcoro/qcorofuture.h>

namespace quillet {

void AppModel::startWithoutScanning() {
    auto changed = configuration_;
    changed.filter.excludedSources =
        std::set<DocumentSource>(allDocumentSources.begin(), allDocumentSources.end());
    updateConfiguration(changed);
    auto service = service_;
    if (!service) return;
    QPointer<AppModel> self(this);
    [](QPointer<AppModel> self, std::shared_ptr<LibraryService> service) -> QCoro::Task<> {
        auto recording = BackgroundCall::run([service] { service->skipInitialScan(); });
        auto recorded = co_await recording;
        if (!self) co_return;
        if (!recorded.ok()) {
            self->logger_.error("保存跳过扫描的选择失败：%s", recorded.error.c_str());
            self->setNotice(std::string("无法记住本次选择，下次启动可能仍会显示欢迎页。"),
                            NoticeKind::refusal);
        }
        self->setPhase(Phase::library());
    }(self, service);
}

void AppModel::sync(ScanMode mode) {
    startServiceWrite(service_, [mode](LibraryService& service) { service.scan(mode); });
}

void AppModel::cancelScan() {
    startServiceWrite(service_, [](LibraryService& service) { service.cancelScan(); });
}

void AppModel::refreshFullDiskAccess() {
    setHasFullDiskAccess(FullDiskAccess::isGranted());
    if (!hasFullDiskAccess_ || !appleNotesReport_ ||
        appleNotesReport_->failure != AppleNotesReport::Failure::noAccess)
        return;
    setRequestingNotesAccess(false);
    startServiceWrite(service_, [](LibraryService& service) { service.syncAppleNotesNow(); });
}

QCoro::Task<> AppModel::clearIndex() {
    QPointer<AppModel> self(this);
    auto service = service_;
    if (!service) co_return;
    // The editor leaves first so nothing writes into a file the index forgets, but what was
    // typed in the last moment is written before the index goes.
    auto pending = editor_;
    setEditor(nullptr);
    setSourceMode(false);
    if (pending) {
        auto saving = pending->saveIfNeeded();
        co_await saving;
        if (!self) co_return;
    }
    auto resetting = BackgroundCall::run([service] { service->reset(); });
    auto reset = co_await resetting;
    if (!self) co_return;
    if (!reset.ok()) {
        logger_.error("清除索引失败：%s", reset.error.c_str());
        co_return;
    }
    reader_->clear();
    setDocuments({});
    setSearchResults({});
    // Reads still under way describe the library before it was emptied.
    summaryApplied_ = ++summaryRequests_;
    setSummary(LibrarySummary());
    setLinkIndex(LinkTargetIndex());
    setLastReport(std::nullopt);
    setSearchText("");
    setPhase(Phase::welcome());
}

} // namespace quillet
