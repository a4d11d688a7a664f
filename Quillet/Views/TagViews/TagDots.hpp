// The tags of a document as a compact row of overlapping 7-point marks: the first four tags in
// their order, nothing for the rest, and no space at all without tags.
#pragma once

#include "LibraryCore/Models/TagRecords.hpp"
#include "Views/TagViews/TagDot.hpp"

#include <vector>

namespace quillet {

class TagDots {
public:
    static constexpr std::size_t shownCount = 4;

    explicit TagDots(const std::vector<TagRef>& tags);

    bool isEmpty() const { return dots_.empty(); }
    const std::vector<TagDot>& dots() const { return dots_; }
    QSizeF sizeHint(const QFont& font) const;
    // Draws the row from the left edge of `frame`, centred vertically.
    void paint(QPainter* painter, const QRectF& frame, const QFont& font, const QColor& ring) const;

private:
    static constexpr qreal overlap = 3;
    std::vector<TagDot> dots_;
};

} // namespace quillet
