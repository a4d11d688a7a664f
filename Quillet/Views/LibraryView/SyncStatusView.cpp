/*
 * Translates the model's state into row contents and the user's choices back into model calls.
 * Model signals and a timer both lead to refresh(), which passes the current state to the static
 * row functions and hands their results to the StatusRow widgets. A choice in any row comes back
 * through triggered() to perform(). The row functions receive the time and the home folder as
 * arguments, so the widget alone reads the model and the clock.
 */
#include "Views/LibraryView/SyncStatusView.hpp"

#include "LibraryCore/LibraryLocation.hpp"
#include "Support/Format.hpp"
#include "Support/TildePath.hpp"
#include "Views/ImportScopeMenu.hpp"
#include "Views/SettingsWindow.hpp"
#include "Views/Sheets/CloudKeySheet.hpp"
#include "Views/TagViews/AIProgressText.hpp"

#include <QLocale>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>

namespace quillet {
namespace {

// Groups digits as the default locale does, for example 12345 as "12,345" in an English one.
QString grouped(std::int64_t number) {
    return QLocale().toString(static_cast<qlonglong>(number));
}

// The empty title of a default entry is what StatusRow::rebuildMenu() turns into a separator.
const StatusRow::MenuEntry divider{};

} // namespace

QString SyncStatusView::lastScanText(const std::optional<ScanReport>& report, Date now) {
    if (!report) return "尚未扫描";
    // The report holds a start and a duration, so the end is their sum: a scan begun at 10:00 that
    // took five minutes is dated 10:05.
    const QString when = Format::date(report->startedAt.addingTimeInterval(report->duration), now);
    return (report->cancelled ? "扫描已停止 · " : "上次同步 · ") + when;
}

StatusRow::Content SyncStatusView::importRow(const AppModel::ImportProgress& progress) {
    StatusRow::Content row;
    // The item in work, counted from 1; once the last one is done it stays at the total.
    const auto item = std::min(progress.done + 1, progress.total);
    row.title = "正在导入 " + QString::number(item) + " / " + QString::number(progress.total);
    row.glyph = StatusRow::Glyph::ring;
    // The ring counts finished items only: with 2 of 5 done the title says "3 / 5" while the ring
    // stands at 0.4. A total of zero gives 0 and avoids dividing by zero.
    row.fraction = progress.total == 0 ? 0 : double(progress.done) / double(progress.total);
    row.subtitle = QString::fromStdString(progress.current);
    row.buttonTitle = "停止导入";
    row.buttonSymbol = "stop.fill";
    row.buttonAction = StatusAction::stopImports;
    row.menu = {{"停止导入", StatusAction::stopImports}};
    return row;
}

StatusRow::Content SyncStatusView::syncRow(const std::optional<ScanProgress>& scan,
                                           const std::optional<ScanReport>& report,
                                           const LibrarySummary& summary, Date now, const QString& home) {
    StatusRow::Content row;
    // The last divider parts these entries from the import choices that the menu extension
    // appends. The menu is the same with or without a running scan.
    row.menu = {{"只扫变更", StatusAction::syncChanges}, {"全量重扫", StatusAction::syncFull}, divider};
    // A running scan takes precedence: the previous report is not looked at until it is over.
    if (scan) {
        switch (scan->phase) {
        case ScanProgress::Phase::spotlight:
            row.title = "正在查找…";
            break;
        case ScanProgress::Phase::crawling:
            row.title = "正在扫描目录…";
            break;
        case ScanProgress::Phase::cleaning:
            row.title = "正在收尾…";
            break;
        }
        row.glyph = StatusRow::Glyph::spinner;
        row.subtitle = "已收录 " + grouped(summary.total) + " 篇";
        row.buttonTitle = "停止扫描";
        row.buttonSymbol = "stop.fill";
        row.buttonAction = StatusAction::cancelScan;
        if (scan->currentDirectory)
            row.help = TildePath::abbreviated(QString::fromStdString(*scan->currentDirectory), home);
        return row;
    }
    row.title = lastScanText(report, now);
    // The glyph kind is left at its default, symbol, which is why only the symbol's name is set
    // here.
    row.symbol = !report             ? "circle.dashed"
                 : report->cancelled ? "exclamationmark.circle"
                                     : "checkmark.circle";
    // Without unread documents the subtitle is plain text with the total. With 3 unread it reads
    // "3 篇新文档" and becomes a link, which perform() answers by selecting the recent view.
    if (summary.unread < 1) {
        row.subtitle = "共 " + grouped(summary.total) + " 篇";
    } else {
        row.subtitle = grouped(summary.unread) + " 篇新文档";
        row.subtitleAction = StatusAction::showRecent;
    }
    row.buttonTitle = "同步（只扫变更）";
    row.buttonSymbol = "arrow.clockwise";
    row.buttonAction = StatusAction::syncChanges;
    return row;
}

StatusRow::Content SyncStatusView::aiRow(const AIProgress& p) {
    StatusRow::Content row;
    if (p.total == 0) {
        row.title = "AI 整理";
    } else if (p.done < p.total) {
        row.title = "AI 已整理 " + percentText(p);
    } else {
        row.title = "AI 整理完成";
    }
    row.glyph = StatusRow::Glyph::ring;
    row.fraction = p.total < 1 ? 0 : double(p.done) / double(p.total);
    // A pause greys the ring but keeps its fraction, so the progress made stays visible.
    row.tinted = !p.pause;

    // For pauses that the row offers no way to end: the button is disabled, its action stays none,
    // and its title says that work resumes by itself.
    const auto waits = [&row](const char* subtitle) {
        row.subtitle = subtitle;
        row.buttonTitle = "条件满足后自动继续";
        row.buttonSymbol = "play.fill";
        row.buttonEnabled = false;
    };
    // For pauses caused by the key: the button stays enabled and leads to the key sheet.
    const auto needsKey = [&row](const char* subtitle) {
        row.subtitle = subtitle;
        row.buttonTitle = "填写密钥";
        row.buttonSymbol = "key";
        row.buttonAction = StatusAction::enterKey;
    };
    // No pause reason means that AI work may run. An error then takes the subtitle's place ahead
    // of the counts, while the title and ring still show progress.
    if (!p.pause) {
        if (p.lastError) {
            row.subtitle = QString::fromStdString(*p.lastError);
        } else if (p.total < 1) {
            row.subtitle = p.isWorking ? "正在整理" : "等待中";
        } else {
            row.subtitle = grouped(p.done) + " / " + grouped(p.total) + " 篇";
        }
        row.buttonTitle = "暂停 AI 整理";
        row.buttonSymbol = "pause.fill";
        row.buttonAction = StatusAction::pauseAI;
        row.help = "后台给文档打标签、判断类型、写摘要";
        row.menu.push_back({"暂停", StatusAction::pauseAI});
    } else {
        // There is no default branch: a new reason needs its own case here, or the row would show
        // an empty subtitle and an empty button.
        switch (*p.pause) {
        case AIPauseReason::disabled:
            waits("未开启");
            break;
        case AIPauseReason::noKey:
            needsKey("还没填写密钥");
            break;
        case AIPauseReason::offline:
            waits("离线，联网后继续");
            break;
        case AIPauseReason::onBattery:
            waits("设备充电时可启动");
            break;
        case AIPauseReason::lowPower:
            waits("低电量模式暂停");
            break;
        case AIPauseReason::budgetReached:
            waits("已达本月上限");
            break;
        case AIPauseReason::invalidKey:
            needsKey("密钥无效");
            break;
        case AIPauseReason::insufficientBalance:
            waits("账户余额不足");
            break;
        // The user's own pause is the one that gets a resume action, both on the button and in the
        // menu.
        case AIPauseReason::userPaused:
            row.subtitle = "已暂停";
            row.buttonTitle = "继续 AI 整理";
            row.buttonSymbol = "play.fill";
            row.buttonAction = StatusAction::resumeAI;
            row.menu.push_back({"继续", StatusAction::resumeAI});
            break;
        }
        // The length is passed along, so the message does not have to end in a null character.
        row.help = QString::fromUtf8(message(*p.pause).data(), qsizetype(message(*p.pause).size()));
    }
    // These entries follow in every state, after the pause or resume entry if there is one.
    row.menu.push_back({"填写密钥…", StatusAction::enterKey});
    row.menu.push_back(divider);
    row.menu.push_back({"AI 整理设置…", StatusAction::openAISettings});
    return row;
}

SyncStatusView::SyncStatusView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(12, 0, 12, 0);
    rows->setSpacing(10);
    importRow_ = new StatusRow(this);
    syncRow_ = new StatusRow(this);
    aiRow_ = new StatusRow(this);
    for (StatusRow* row : {importRow_, syncRow_, aiRow_}) {
        rows->addWidget(row);
        connect(row, &StatusRow::triggered, this, &SyncStatusView::perform);
    }
    // The sync menu ends with the import choices, inline.
    scopeMenu_ = new ImportScopeMenu(model_, this);
    // Runs at every rebuild of the sync menu. The scope menu is rebuilt first so that its fresh
    // actions are the ones added; addActions() does not take ownership of them.
    syncRow_->setMenuExtension([this](QMenu* menu) {
        scopeMenu_->rebuild();
        menu->addActions(scopeMenu_->actions());
    });
    // Any of these signals recomputes all visible rows; StatusRow::display() then drops the
    // contents that did not change.
    for (auto changed :
         {&AppModel::importProgressChanged, &AppModel::scanProgressChanged, &AppModel::lastReportChanged,
          &AppModel::summaryChanged, &AppModel::aiSettingsChanged, &AppModel::aiProgressChanged})
        connect(&model_, changed, this, &SyncStatusView::refresh);
    // "刚刚" turns into minutes ago while the window stays open.
    clock_ = new QTimer(this);
    clock_->setInterval(30000);
    connect(clock_, &QTimer::timeout, this, &SyncStatusView::refresh);
    clock_->start();
    // The signals report changes only, so the first state has to be fetched here.
    refresh();
}

// The sync row is shown at all times, the other two only while they apply. A hidden row keeps its
// last content and is filled again when its condition returns.
void SyncStatusView::refresh() {
    const auto& imports = model_.importProgress();
    importRow_->setVisible(imports.has_value());
    if (imports) importRow_->display(importRow(*imports));
    syncRow_->display(syncRow(model_.scanProgress(), model_.lastReport(), model_.summary(), Date::now(),
                              QString::fromStdString(LibraryLocation::homeFolder())));
    aiRow_->setVisible(model_.aiSettings().enabled);
    if (model_.aiSettings().enabled) aiRow_->display(aiRow(model_.aiProgress()));
}

void SyncStatusView::perform(StatusAction action) {
    switch (action) {
    case StatusAction::none:
        break;
    case StatusAction::stopImports:
        model_.stopImports();
        break;
    case StatusAction::syncChanges:
        model_.sync(ScanMode::changesOnly);
        break;
    case StatusAction::syncFull:
        model_.sync(ScanMode::full);
        break;
    case StatusAction::cancelScan:
        model_.cancelScan();
        break;
    case StatusAction::pauseAI:
        model_.setAIPaused(true);
        break;
    case StatusAction::resumeAI:
        model_.setAIPaused(false);
        break;
    case StatusAction::enterKey:
        Q_EMIT keyEntryRequested();
        // Closing the sheet deletes it, which resets the QPointer, so the next request creates a
        // new one. While a sheet is open, a further request emits the signal again but opens no
        // second sheet.
        if (!keySheet_) {
            keySheet_ = new CloudKeySheet(&model_, QStringLiteral("保存"), nullptr, this);
            keySheet_->setAttribute(Qt::WA_DeleteOnClose);
            keySheet_->open();
        }
        break;
    case StatusAction::openAISettings:
        // The tab is chosen before the window is opened. open() returns a callable that can be
        // empty, hence the test before calling it.
        SettingsWindow::selectTab("ai");
        if (SettingsWindow::open()) SettingsWindow::open()();
        break;
    case StatusAction::showRecent:
        model_.setSidebarSelection(SidebarItem::of(SidebarItem::Kind::recent));
        break;
    }
}

} // namespace quillet
