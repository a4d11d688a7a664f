// The "AI 整理" page: the switch with its progress, the service (summary and editor with the key
// and a connection test), usage and limits, the folders AI leaves alone, and clearing every AI
// result. Its rules live in AISettingsPresenter; this shows them and presents the set-up sheets
// one after another.
#pragma once

#include "Model/AppModel.hpp"
#include "Views/AISettingsView/AISettingsPresenter.hpp"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

// Forward declarations are enough for widgets held as plain pointers. QDialog and QMessageBox are
// included instead, because the inline getters convert a QPointer to them, which needs the
// complete type.
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;

namespace quillet {

class ProgressRing;

// Owns its presenter as a member and its widgets through Qt's parent tree, so the getters hand out
// pointers that callers must not delete or keep beyond the page's life.
class AISettingsView final : public QWidget {
    Q_OBJECT

public:
    // The model is kept by reference and must outlive the page.
    explicit AISettingsView(AppModel& model, QWidget* parent = nullptr);

    AISettingsPresenter& presenter() { return presenter_; }
    // setChecked() on this box changes only its look; the setting follows `clicked`, which click()
    // emits.
    QCheckBox* enabledSwitch() const { return switch_; }
    QWidget* progressRow() const { return progressRow_; }
    ProgressRing* ring() const { return ring_; }
    QLabel* progressLabel() const { return progressText_; }
    QLabel* pauseLabel() const { return pauseText_; }
    QPushButton* progressButton() const { return progressButton_; }
    QLabel* providerLabel() const { return provider_; }
    QLabel* keyStatusLabel() const { return keyStatus_; }
    QPushButton* editServiceButton() const { return editService_; }
    QWidget* serviceEditor() const { return editor_; }
    QLineEdit* addressField() const { return address_; }
    QLineEdit* keyField() const { return keyField_; }
    QPushButton* saveKeyButton() const { return saveKey_; }
    QPushButton* deleteKeyButton() const { return deleteKey_; }
    QComboBox* modelPicker() const { return modelPicker_; }
    QPushButton* testButton() const { return test_; }
    QLabel* testMessageLabel() const { return testMessage_; }
    QLabel* usageLabel() const { return usage_; }
    QComboBox* limitPicker() const { return limit_; }
    QSlider* thresholdSlider() const { return threshold_; }
    QPlainTextEdit* excludedEditor() const { return excluded_; }
    QPushButton* clearButton() const { return clear_; }
    // The set-up sheet or clear confirmation shown now.
    QDialog* currentSheet() const { return sheet_; }
    // Null when no question is open. It is tracked apart from currentSheet(), which returns set-up
    // sheets only.
    QMessageBox* confirmation() const { return confirmation_; }
    void confirmClear();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildProgressRow(QWidget* parent);
    QWidget* buildServiceEditor(QWidget* parent);
    void presentSheet();
    // Model and presenter to widgets, never the other way.
    void refresh();

    AppModel& model_;
    // It also has the page as its QObject parent. That does not delete it twice: members are
    // destroyed before the QWidget base, and the presenter leaves the parent's child list as it
    // goes.
    AISettingsPresenter presenter_;
    // From here to `clear_` the pointers are assigned while the constructor runs and stay the same
    // afterwards.
    QCheckBox* switch_;
    QWidget* progressRow_;
    ProgressRing* ring_;
    QLabel* progressText_;
    QLabel* pauseText_;
    QPushButton* progressButton_;
    QLabel* provider_;
    QLabel* keyIcon_;
    QLabel* keyStatus_;
    QLabel* modelName_;
    QPushButton* editService_;
    QWidget* editor_;
    QLineEdit* address_;
    // This row and the next exclude each other: the first shows with a stored key, the second
    // without one.
    QWidget* storedKeyRow_;
    QWidget* newKeyRow_;
    QLineEdit* keyField_;
    QPushButton* saveKey_;
    QPushButton* deleteKey_;
    QComboBox* modelPicker_;
    QPushButton* test_;
    QLabel* testMessage_;
    QLabel* usage_;
    QComboBox* limit_;
    QCheckBox* battery_;
    // Holds the threshold times 20 as a whole number.
    QSlider* threshold_;
    QLabel* thresholdText_;
    QDoubleSpinBox* inputPrice_;
    QDoubleSpinBox* outputPrice_;
    QPlainTextEdit* excluded_;
    QPushButton* clear_;
    // Both dialogs delete themselves on closing; QPointer makes that visible here as null.
    QPointer<QDialog> sheet_;
    QPointer<QMessageBox> confirmation_;
};

} // namespace quillet
