// The "隐私与数据" page: the five privacy statements, where the index lives and how large it is,
// a way to show it in the file manager and "清除索引…" with its confirmation.
#pragma once

#include "Model/AppModel.hpp"
#include "Views/SettingsView/PrivacyPresenter.hpp"

#include <QWidget>

class QLabel;
class QMessageBox;
class QPushButton;

namespace quillet {

class PrivacySettingsView final : public QWidget {
    Q_OBJECT

public:
    struct Statement {
        const char* symbol;
        const char* text;
    };
    static const std::vector<Statement>& statements();

    explicit PrivacySettingsView(AppModel& model, QWidget* parent = nullptr);

    PrivacyPresenter& presenter() { return presenter_; }
    QLabel* folderLabel() const { return folder_; }
    QLabel* sizeLabel() const { return size_; }
    QPushButton* revealButton() const { return reveal_; }
    QPushButton* clearButton() const { return clear_; }
    // The confirmation while it is shown.
    QMessageBox* confirmation() const { return confirmation_; }
    void confirmClear();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    PrivacyPresenter presenter_;
    QLabel* folder_;
    QLabel* size_;
    QPushButton* reveal_;
    QPushButton* clear_;
    QMessageBox* confirmation_ = nullptr;
};

} // namespace quillet
