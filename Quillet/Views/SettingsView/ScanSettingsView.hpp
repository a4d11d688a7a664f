// The "扫描" page: the scan roots, the three rule lists, "恢复默认规则" and "保存并重新扫描", and
// the last scan's report. Each time the page is shown it starts again from the saved
// configuration; nothing is saved until the save button is pressed. The access card of other
// platforms is absent here: every readable folder may be scanned.
#pragma once

#include "Model/AppModel.hpp"
#include "Views/SettingsView/ScanSettingsPresenter.hpp"

#include <QWidget>

class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace quillet {

class RootsEditor;
class ScanReportView;

class ScanSettingsView final : public QWidget {
    Q_OBJECT

public:
    explicit ScanSettingsView(AppModel& model, QWidget* parent = nullptr);

    ScanSettingsPresenter& presenter() { return presenter_; }
    RootsEditor* rootsEditor() const { return roots_; }
    QPlainTextEdit* excludedEditor() const { return excluded_; }
    QPlainTextEdit* includedEditor() const { return included_; }
    QPlainTextEdit* dependenciesEditor() const { return dependencies_; }
    QPushButton* restoreButton() const { return restore_; }
    QPushButton* saveButton() const { return save_; }
    ScanReportView* reportView() const { return report_; }

    // Starts again from the saved roots and rules.
    void reload();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPlainTextEdit* ruleEditor(QVBoxLayout* rows, const QString& title);
    void showTexts();
    void follow();

    AppModel& model_;
    ScanSettingsPresenter presenter_;
    RootsEditor* roots_;
    QPlainTextEdit* excluded_;
    QPlainTextEdit* included_;
    QPlainTextEdit* dependencies_;
    QPushButton* restore_;
    QPushButton* save_;
    ScanReportView* report_;
    bool loading_ = false;
};

} // namespace quillet
