// An indeterminate spinner: an arc in the secondary text colour that turns while the widget is
// shown, `side` pixels square.
#pragma once

#include <QTimer>
#include <QWidget>

namespace quillet {

class Spinner final : public QWidget {
    Q_OBJECT

public:
    explicit Spinner(int side, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    int angle_ = 0;
};

} // namespace quillet
