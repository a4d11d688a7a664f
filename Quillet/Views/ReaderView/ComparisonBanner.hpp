// Shown while the reader shows a comparison instead of the document: what is compared, and the
// way back to the document (also Escape, anywhere in the window).
#pragma once

#include "Model/AppModel.hpp"
#include "Views/ReaderView/FloatingCard.hpp"

class QPushButton;

namespace quillet {

class SymbolLabel;

class ComparisonBanner final : public FloatingCard {
    Q_OBJECT

public:
    ComparisonBanner(AppModel& model, const QString& title, QWidget* parent = nullptr);

    QString text() const;
    QPushButton* exitButton() const { return exit_; }

private:
    AppModel& model_;
    SymbolLabel* label_ = nullptr;
    QPushButton* exit_ = nullptr;
};

} // namespace quillet
