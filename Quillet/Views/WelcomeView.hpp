// The first-run page, shown while the library runs but has neither a finished scan nor the
// user's choice to start without one. It sums up what a scan would take in (the groups
// imported and left out, the age limit, the scan roots unless they are just the home folder),
// offers to adjust that, and leads on by a full scan or by a start with nothing imported.
// Everything it shows is recomputed from the model whenever the model changes.
#pragma once

#include "Model/AppModel.hpp"

#include <QStringList>
#include <QWidget>

class QPushButton;

namespace quillet {

class SettingRow;

class WelcomeView final : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* title = "Quillet";
    static constexpr const char* subtitle = "散落的 Markdown，一处管好";
    static constexpr const char* footnote = "只读不改动 · 数据只留在本机 · 自动跳过依赖和缓存文档";

    // The scope row's texts: the one-line detail and the lines of its full text.
    struct ScopeSummary {
        QString detail;
        QStringList lines;
    };
    static ScopeSummary scopeSummary(const AppModel& model, const QString& home);
    // Whether a full scan can be asked for: some root, and something imported.
    static bool canScan(const AppModel& model);

    explicit WelcomeView(AppModel& model, QWidget* parent = nullptr);

    QPushButton* scanButton() const { return scan_; }
    QPushButton* startButton() const { return start_; }
    SettingRow* accessRow() const { return accessRow_; }
    SettingRow* scopeRow() const { return scopeRow_; }

public slots:
    void refresh();
    // "调整…": the import scope sheet, modal.
    void editScope();

private:
    QWidget* makeContent();

    AppModel& model_;
    QPushButton* scan_ = nullptr;
    QPushButton* start_ = nullptr;
    SettingRow* accessRow_ = nullptr;
    SettingRow* scopeRow_ = nullptr;
};

} // namespace quillet
