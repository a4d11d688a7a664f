// The alert that asks for access to the Apple Notes database when Notes are switched on without
// it, attached by the library window to its content. It follows the model's request flag:
// shown while the flag is raised, and closing it in any way lowers the flag.
#pragma once

#include "Model/AppModel.hpp"

#include <QMessageBox>
#include <QPointer>

namespace quillet {

class NotesAccessAlert final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* title = "需要完全磁盘访问";
    static constexpr const char* message = "开启后回到 Quillet，备忘录会自动同步。";

    NotesAccessAlert(AppModel& model, QWidget* host);
    // The alert while it is shown.
    QMessageBox* box() const { return box_; }

private slots:
    void follow();

private:
    AppModel& model_;
    QWidget* host_;
    QPointer<QMessageBox> box_;
};

} // namespace quillet
