// The mark of one tag: its emoji when it has one, else a dot in the tag's colour, else an empty
// ring. A value that draws what it is given; the names beside it speak for it to screen readers.
#pragma once

#include "LibraryCore/Models/TagColor.hpp"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QRectF>
#include <QString>
#include <optional>

class QPainter;

namespace quillet {

class TagDot {
public:
    // `size` is the dot's width: 10 in the sidebar and menus, 7 among a document's tags.
    TagDot(TagColor color, std::optional<QString> emoji, qreal size);

    // The display colour of a stored tag colour; none for `none`.
    static std::optional<QColor> color(TagColor color);
    // "无颜色", "红色", … as menus name the colour.
    static QString colorName(TagColor color);

    // The square frame of a dot, which the circle fills (size + 4), or the emoji's natural size
    // at size + 3 points.
    QSizeF sizeHint(const QFont& font) const;
    // The glyph as a 16-point icon for buttons and menu items.
    QIcon icon() const;
    // Draws centred in `frame`; `ring` colours the ring of a tag without colour.
    void paint(QPainter* painter, const QRectF& frame, const QFont& font, const QColor& ring) const;

    TagColor tagColor() const { return color_; }
    const std::optional<QString>& emoji() const { return emoji_; }
    bool showsEmoji() const { return emoji_ && !emoji_->isEmpty(); }
    // The point size the emoji is drawn at.
    qreal emojiPointSize() const { return size_ + 3; }

private:
    QFont emojiFont(const QFont& font) const;

    TagColor color_;
    std::optional<QString> emoji_;
    qreal size_;
};

} // namespace quillet
