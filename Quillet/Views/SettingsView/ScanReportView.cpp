/*
 * Turns an optional scan report into label and value pairs and shows them as a form. rows()
 * decides which lines exist and needs no widget, so it can be used alone. show() stores its
 * result, switches between the empty-state label and the table, and rebuilds the form from
 * scratch. The stored rows are what shownRows() returns.
 */
#include "Views/SettingsView/ScanReportView.hpp"

#include "Support/Format.hpp"
#include "Views/Color.hpp"

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quillet {
namespace {

// Plain digits without group separators: 12345 stays "12345".
QString number(std::int64_t value) {
    return QString::number(qlonglong(value));
}

const QString dot = QStringLiteral(" · ");

} // namespace

QString ScanReportView::durationText(double seconds) {
    // Rounded to one decimal: 12.34 becomes "12.3 秒".
    return QString::asprintf("%.1f", seconds) + QStringLiteral(" 秒");
}

std::vector<ScanReportView::Row> ScanReportView::rows(const std::optional<ScanReport>& report) {
    if (!report) return {};
    const ScanReport& r = *report;
    std::vector<Row> rows;
    // Start time, then the scan mode; a cancelled scan gets its mark at the end of the same value.
    QString when =
        Format::mediumDateTime(r.startedAt) + dot +
        (r.mode == ScanMode::changesOnly ? QStringLiteral("只扫变更") : QStringLiteral("全量重扫"));
    if (r.cancelled) when += QStringLiteral("（已停止）");
    rows.push_back({QStringLiteral("时间"), when});
    rows.push_back({QStringLiteral("耗时"), durationText(r.duration)});
    // Presence decides here, not the value: a total of 0 still gets its row, and a missing
    // accepted count is written as 0.
    if (r.spotlightTotal)
        rows.push_back({QStringLiteral("Spotlight"), "返回 " + number(*r.spotlightTotal) +
                                                         " 个，规则过滤后 " +
                                                         number(r.spotlightAccepted.value_or(0)) + " 个"});
    rows.push_back({QStringLiteral("自研爬取"), number(r.crawlFound) + " 个"});
    // The comparison needs both sides, so one count alone gives no row.
    if (r.spotlightOnly && r.crawlOnly)
        rows.push_back({QStringLiteral("覆盖差异"), "仅 Spotlight 找到 " + number(*r.spotlightOnly) + dot +
                                                        "仅爬取找到 " + number(*r.crawlOnly)});
    rows.push_back({QStringLiteral("入库"), "新增 " + number(r.inserted) + dot + "更新 " + number(r.updated) +
                                                dot + "移除 " + number(r.removed)});
    // Unlike the inserted, updated and removed counts above, which appear even at 0, this row and
    // the next need a count above 0.
    if (r.placeholders > 0)
        rows.push_back({QStringLiteral("云盘未下载"), number(r.placeholders) + " 个（只记录文件信息）"});
    if (r.unreadableDirectories > 0)
        rows.push_back(
            {QStringLiteral("无法读取的目录"), number(r.unreadableDirectories) + " 个（没有读取权限）"});
    return rows;
}

ScanReportView::ScanReportView(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    empty_ = new QLabel(QString::fromUtf8(emptyText), this);
    descriptionStyle(empty_);
    column->addWidget(empty_);
    table_ = new QWidget(this);
    form_ = new QFormLayout(table_);
    form_->setContentsMargins(0, 0, 0, 0);
    // Lets the value labels fill the width, so that their right alignment reaches the table's
    // edge.
    form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    column->addWidget(table_);
    // Starts in the no-report state, with the table hidden.
    show(std::nullopt);
}

void ScanReportView::show(const std::optional<ScanReport>& report) {
    shown_ = rows(report);
    // Exactly one of the two is visible, decided by the report itself.
    empty_->setVisible(!report);
    table_->setVisible(report.has_value());
    // removeRow() also deletes the row's widgets, so repeated calls don't pile up old labels. Row
    // 0 is taken each time because the rest move up.
    while (form_->rowCount() > 0)
        form_->removeRow(0);
    for (const auto& [label, value] : shown_) {
        auto* valueLabel = new QLabel(value, table_);
        // Keeps a value that looks like markup from being rendered as rich text.
        valueLabel->setTextFormat(Qt::PlainText);
        valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form_->addRow(label, valueLabel);
    }
}

} // namespace quillet
