// The sidebar's status foot: what the library is doing, in up to three rows — the import row
// while imports are worked through, the sync row (the running scan, or the last one with the
// library's size) and the AI row while AI organizing is on. The rows are computed by the pure
// functions below from the model's state; the widget only shows them and turns the user's
// choices into model calls. It owns no data.
#pragma once

#include "Model/AppModel.hpp"
#include "Platform/Date.hpp"
#include "Views/LibraryView/StatusRow.hpp"
#include "Views/Sheets/CloudKeySheet.hpp"

#include <QPointer>
#include <QWidget>

class QTimer;

namespace quillet {

class ImportScopeMenu;

class SyncStatusView final : public QWidget {
    Q_OBJECT

public:
    explicit SyncStatusView(AppModel& model, QWidget* parent = nullptr);

    // "尚未扫描" without a report, else the scan's end after "扫描已停止 · " or "上次同步 · ".
    static QString lastScanText(const std::optional<ScanReport>& report, Date now);
    static StatusRow::Content importRow(const AppModel::ImportProgress& progress);
    static StatusRow::Content syncRow(const std::optional<ScanProgress>& scan,
                                      const std::optional<ScanReport>& report, const LibrarySummary& summary,
                                      Date now, const QString& home);
    static StatusRow::Content aiRow(const AIProgress& progress);

    StatusRow* importRowView() const { return importRow_; }
    StatusRow* syncRowView() const { return syncRow_; }
    StatusRow* aiRowView() const { return aiRow_; }
    // The key sheet while it is open.
    CloudKeySheet* keySheet() const { return keySheet_; }
    bool isEnteringKey() const { return keySheet_ != nullptr; }

public slots:
    void refresh();

signals:
    // The user asked to enter the AI service key.
    void keyEntryRequested();

private:
    void perform(StatusAction action);

    AppModel& model_;
    StatusRow* importRow_ = nullptr;
    StatusRow* syncRow_ = nullptr;
    StatusRow* aiRow_ = nullptr;
    ImportScopeMenu* scopeMenu_ = nullptr;
    QTimer* clock_ = nullptr;
    QPointer<CloudKeySheet> keySheet_;
};

} // namespace quillet
