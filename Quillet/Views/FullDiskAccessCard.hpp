// Whether the library may read every place it scans, with what to do when it may not. On
// Linux access is always granted, so the card shows its granted state; the other state is kept
// for the access layer's sake and follows the model's last probe.
#pragma once

#include "Model/AppModel.hpp"

#include <QWidget>

class QLabel;
class QPushButton;

namespace quillet {

class FullDiskAccessCard final : public QWidget {
    Q_OBJECT

public:
    explicit FullDiskAccessCard(AppModel& model, QWidget* parent = nullptr);

    QString heading() const;
    QString explanation() const;

private:
    void refresh();

    AppModel& model_;
    QLabel* icon_;
    QLabel* heading_;
    QLabel* explanation_;
    QWidget* buttons_;
};

} // namespace quillet
