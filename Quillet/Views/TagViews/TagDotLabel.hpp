// A tag's glyph as a widget of its own, for rows built from layouts (chips, sheet rows). It
// draws the `TagDot` it was given at its size hint and is hidden from screen readers: the name
// beside it speaks for the tag.
#pragma once

#include "Views/TagViews/TagDot.hpp"

#include <QWidget>

namespace quillet {

class TagDotLabel final : public QWidget {
public:
    explicit TagDotLabel(TagDot dot, QWidget* parent = nullptr);

    void setDot(TagDot dot);
    const TagDot& dot() const { return dot_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TagDot dot_;
};

} // namespace quillet
