// The look the reader's floating cards share (the banners over the page and the find bar): a
// row on the window's colour in a rounded rectangle with a soft shadow under it, as wide as the
// reading area allows up to the card's own maximum, and centred in it. The card holds one
// horizontal row; its owner fills it.
#pragma once

#include <QFrame>

class QHBoxLayout;

namespace quillet {

class FloatingCard : public QFrame {
    Q_OBJECT

public:
    static constexpr int radius = 10;
    static constexpr double shadowOpacity = 0.12;
    static constexpr int shadowBlur = 8;
    static constexpr int shadowOffset = 2;
    // Maximum widths: the conflict banner, the other banners, the find bar.
    static constexpr int wideWidth = 680;
    static constexpr int narrowWidth = 560;
    static constexpr int findBarWidth = 520;

    // `horizontal` and `vertical` pad the row inside the card; `spacing` separates its items
    // (negative for the style's default).
    FloatingCard(int maximumWidth, int horizontal, int vertical, int spacing, QWidget* parent = nullptr);

    QHBoxLayout* row() const { return row_; }
    // The card's place in an area `width` wide, its top at `top`: as wide as the area allows up
    // to the maximum, centred.
    QRect placement(int width, int top) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* row_ = nullptr;
};

} // namespace quillet
