// The mark of a drop target while files are dragged over it: a rounded frame in the accent
// colour, inset 4 points and 2 points wide, that lets every mouse event through. Hidden until
// shown by the target.
#pragma once

#include <QWidget>

namespace quillet {

class DropFrame final : public QWidget {
public:
    DropFrame(const QString& name, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quillet
