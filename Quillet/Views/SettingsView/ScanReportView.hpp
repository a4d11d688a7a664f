// The "上次扫描" rows: when and how the last scan ran, how long it took, what the crawl found,
// what changed in the index and what could not be read. Rows whose counts the scan did not
// produce (the pre-scan counts, which this platform never has) or that are zero where zero says
// nothing are left out. Pure display of one report; it keeps nothing.
#pragma once

#include "Model/AppModel.hpp"

#include <QString>
#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

class QFormLayout;
class QLabel;

namespace quillet {

class ScanReportView final : public QWidget {
    Q_OBJECT

public:
    using Row = std::pair<QString, QString>; // label, value

    static constexpr const char* emptyText = "还没有扫描过";
    // No rows for no report.
    static std::vector<Row> rows(const std::optional<ScanReport>& report);
    // "%.1f 秒" with a full stop, whatever the locale.
    static QString durationText(double seconds);

    explicit ScanReportView(QWidget* parent = nullptr);
    void show(const std::optional<ScanReport>& report);
    // The rows on screen, as shown.
    std::vector<Row> shownRows() const { return shown_; }

private:
    QLabel* empty_;
    QWidget* table_;
    QFormLayout* form_;
    std::vector<Row> shown_;
};

} // namespace quillet
