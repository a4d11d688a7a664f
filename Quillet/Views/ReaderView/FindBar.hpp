// The find bar over the rendered page. It keeps no find state of its own: the text and whether
// it was found live in the reader, so the bar shows the last search again when it reopens.
// Typing finds forwards at once; Return and the down button find the next match, the up button
// the previous one; "完成" and Escape (with the focus in the bar) close it. The field takes the
// focus whenever the bar is shown.
#pragma once

#include "Reader/ReaderViewState.hpp"
#include "Views/ReaderView/FloatingCard.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace quillet {

class FindBar final : public FloatingCard {
    Q_OBJECT

public:
    explicit FindBar(ReaderViewState& reader, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    // "无结果", shown only for a text that was not found.
    QLabel* noResults() const { return noResults_; }
    QToolButton* previousButton() const { return previous_; }
    QToolButton* nextButton() const { return next_; }
    QPushButton* doneButton() const { return done_; }

public slots:
    // Follows the reader's find text and match state.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void closeBar();

    ReaderViewState& reader_;
    QLineEdit* field_ = nullptr;
    QLabel* noResults_ = nullptr;
    QToolButton* previous_ = nullptr;
    QToolButton* next_ = nullptr;
    QPushButton* done_ = nullptr;
};

} // namespace quillet
