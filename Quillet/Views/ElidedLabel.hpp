// One line of plain text cut with an ellipsis where the label ends, at whatever width the
// layout gives it: `text()` stays the whole text, only the painting is cut. Its minimum width is
// none, so a long text never widens the row that holds it.
#pragma once

#include <QLabel>

namespace quillet {

class ElidedLabel final : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr, Qt::TextElideMode mode = Qt::ElideRight);
    ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent);

    // The text as painted at the label's width now.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode mode_;
};

} // namespace quillet
