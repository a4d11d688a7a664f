// The bar that holds the status foot under the sidebar's list: a divider, then the foot, on the
// window's background, so the list ends above it and its last rows scroll clear of the foot.
#pragma once

#include "Model/AppModel.hpp"

#include <QFrame>

namespace quillet {

class SyncStatusView;

class SyncBar final : public QFrame {
    Q_OBJECT

public:
    explicit SyncBar(AppModel& model, QWidget* parent = nullptr);

    SyncStatusView* status() const { return status_; }

private:
    SyncStatusView* status_ = nullptr;
};

} // namespace quillet
