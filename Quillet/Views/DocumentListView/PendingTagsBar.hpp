// The bar of the "AI 待确认" list: what to do with the AI's uncertain tags, and "全部确认",
// which confirms every pending tag of the library, shown or not.
#pragma once

#include "Model/AppModel.hpp"

#include <QWidget>

class QPushButton;

namespace quillet {

class PendingTagsBar final : public QWidget {
    Q_OBJECT

public:
    explicit PendingTagsBar(AppModel& model, QWidget* parent = nullptr);

    QPushButton* confirmButton() const { return confirm_; }

private:
    QPushButton* confirm_ = nullptr;
};

} // namespace quillet
