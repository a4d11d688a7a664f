/*
 * One slot compares the model's request flag with the alert on screen and opens or closes the
 * alert to match.
 */
#include "Views/NotesAccessAlert.hpp"

#include "Support/FullDiskAccess.hpp"
#include "Views/Alert.hpp"

#include <QPushButton>

namespace quillet {

NotesAccessAlert::NotesAccessAlert(AppModel& model, QWidget* host)
    : QObject(host), model_(model), host_(host) {
    connect(&model_, &AppModel::isRequestingNotesAccessChanged, this, &NotesAccessAlert::follow);
    // Catches a flag raised before this object existed, for which no change signal will come.
    follow();
}

void NotesAccessAlert::follow() {
    if (!model_.isRequestingNotesAccess()) {
        if (box_) box_->close();
        return;
    }
    // A second raise while the alert exists must not stack another one.
    if (box_) return;
    box_ = Alert::make(host_, title, message);
    QPushButton* settings = box_->addButton("打开设置", QMessageBox::AcceptRole);
    box_->addButton("取消", QMessageBox::RejectRole);
    connect(settings, &QPushButton::clicked, [] { FullDiskAccess::openSystemSettings(); });
    connect(box_, &QMessageBox::finished, this, [this] { model_.setRequestingNotesAccess(false); });
    box_->open();
}

} // namespace quillet
