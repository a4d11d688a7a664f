// "填写云端模型": the address of the chat service and the key for it, checked against the
// service before anything is stored. Window-modal; Escape cancels, Return confirms while the
// confirm button is enabled. Presented by the AI settings page, the library window's status foot
// and the recordings, each with its own confirm title and follow-up.
#pragma once

#include "Views/Sheets/CloudKeyPresenter.hpp"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quillet {

class Spinner;

class CloudKeySheet final : public QDialog {
    Q_OBJECT

public:
    CloudKeySheet(AppModel* model, const QString& confirmTitle, std::function<void()> onSaved,
                  QWidget* parent = nullptr);

    CloudKeyPresenter& presenter() { return *presenter_; }
    QLineEdit* addressField() const { return address_; }
    QLineEdit* keyField() const { return key_; }
    QLabel* errorLabel() const { return error_; }
    QLabel* progressLabel() const { return progress_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }

    void reject() override;

private:
    void refresh();

    CloudKeyPresenter* presenter_;
    QLineEdit* address_;
    QLineEdit* key_;
    QWidget* errorRow_;
    QLabel* error_;
    Spinner* spinner_;
    QLabel* progress_;
    QPushButton* cancel_;
    QPushButton* confirm_;
};

} // namespace quillet
