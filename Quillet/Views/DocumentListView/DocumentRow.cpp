/*
 * Turns a document record into positioned pieces and draws them. layout() places the status dot,
 * trailing markers, title and tag dots, and paint() runs it afresh on each call, choosing how to
 * draw by the piece's kind. height() sums the same paddings and line heights without needing a
 * record, so it has to change together with layout(). The record is held by reference and must
 * outlive the row.
 */
#include "Views/DocumentListView/DocumentRow.hpp"

#include "Support/Format.hpp"
#include "Views/Color.hpp"
#include "Views/DocumentListView/StatusDot.hpp"
#include "Views/Symbol.hpp"
#include "Views/TagViews/TagDots.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QStringList>

namespace quillet {
namespace {

constexpr qreal badgeHorizontalInset = 5;
constexpr qreal badgeVerticalInset = 1;

QString keeperText() {
    return QStringLiteral("保留");
}

// Works on a copy of the success colour, so the badge's fill is translucent while its text can
// still use the solid colour.
QColor successLight() {
    QColor light = Color::success();
    light.setAlphaF(0.16f);
    return light;
}

} // namespace

DocumentRow::DocumentRow(const DocumentRecord& record, bool isKeeper)
    : record_(record), isKeeper_(isKeeper) {}

// States come first and appear only when set, so an unread, starred document reads "未读，已收藏，" and
// then its title. Title, location and date are added unconditionally; the tag phrase is dropped
// when there are no tags.
QString DocumentRow::accessibilityText() const {
    QStringList phrases;
    if (record_.isUnread) phrases << QStringLiteral("未读");
    if (record_.isChanged) phrases << QStringLiteral("已变更");
    if (record_.isStarred) phrases << QStringLiteral("已收藏");
    if (isKeeper_) phrases << QStringLiteral("清理重复副本时保留这一份");
    if (record_.isPlaceholder) phrases << QStringLiteral("尚未下载到本机");
    phrases << QString::fromStdString(record_.title);
    phrases << Format::location(record_);
    phrases << QStringLiteral("修改于 ") + Format::date(record_.modifiedAt);
    if (!record_.tags.empty()) {
        QStringList names;
        for (const TagRef& tag : record_.tags)
            names << QString::fromStdString(tag.name);
        phrases << QStringLiteral("标签 ") + names.join(QStringLiteral("、"));
    }
    return phrases.join(QStringLiteral("，"));
}

// Padding and inset count twice, for top and bottom, around one headline line and one description
// line. Nothing here depends on the record, so document rows of one style share a height.
qreal DocumentRow::height(const RowStyle& style) {
    return 2 * (RowStyle::verticalPadding + RowStyle::inset) + style.headlineHeight() +
           RowStyle::lineSpacing + style.descriptionHeight();
}

std::vector<RowPiece> DocumentRow::layout(const QRectF& rect, const RowStyle& style) const {
    std::vector<RowPiece> pieces;
    const qreal left = rect.left() + RowStyle::horizontalPadding;
    const qreal right = rect.right() - RowStyle::horizontalPadding;
    const qreal top = rect.top() + RowStyle::verticalPadding + RowStyle::inset;
    const qreal titleHeight = style.headlineHeight();
    // The dot sits 5 points down, beside the first line.
    pieces.push_back(
        {RowPiece::Kind::statusDot, QRectF(left, top + 5, StatusDot::size, StatusDot::size), {}, {}});
    const qreal textLeft = left + StatusDot::size + 8;

    // The markers at the trailing edge, laid out from the right: cloud, star, then the badge.
    const QFontMetricsF captionMetrics(style.caption);
    const qreal symbol = captionMetrics.height();
    // Moves left as markers are placed. With right at 300 and symbols 14 wide, the cloud spans 286
    // to 300 and the star 268 to 282, leaving the cursor at 264. Without markers it stays at the
    // right padding and the title gets the whole line.
    qreal markersLeft = right;
    const auto placeMarker = [&](RowPiece::Kind kind, qreal width, qreal height, const QString& text) {
        markersLeft -= width;
        // Centres the marker on the title line: a height of 14 in a line of 20 starts 3 below the
        // top.
        pieces.push_back(
            {kind, QRectF(markersLeft, top + (titleHeight - height) / 2, width, height), text, {}});
        markersLeft -= 4;
    };
    if (record_.isPlaceholder) placeMarker(RowPiece::Kind::cloud, symbol, symbol, {});
    if (record_.isStarred) placeMarker(RowPiece::Kind::star, symbol, symbol, {});
    if (isKeeper_)
        placeMarker(RowPiece::Kind::keeperBadge,
                    captionMetrics.horizontalAdvance(keeperText()) + 2 * badgeHorizontalInset,
                    captionMetrics.height() + 2 * badgeVerticalInset, keeperText());

    // The title takes what is left after its tag dots and a gap of at least 4 points.
    const TagDots dots(record_.tags);
    const QSizeF dotsSize = dots.sizeHint(style.headline);
    // The 4 point gap is reserved only when there are dots, so an untagged title loses no room.
    const qreal dotsWidth = dots.isEmpty() ? 0 : dotsSize.width() + 4;
    // With text starting at 30, markers at 264 and 24 taken by the dots, the title gets 210. The
    // clamp keeps a very narrow row from passing a negative width on to the elision.
    const qreal titleRoom = std::max<qreal>(0, markersLeft - textLeft - dotsWidth);
    const QFontMetricsF headlineMetrics(style.headline);
    const QString title = headlineMetrics.elidedText(
        RowStyle::flattened(QString::fromStdString(record_.title)), Qt::ElideRight, titleRoom);
    // A short title takes just its own width, so the tag dots follow the text instead of standing
    // at the markers. An elided title is held to the room computed above.
    const qreal titleWidth = std::min(titleRoom, headlineMetrics.horizontalAdvance(title));
    pieces.push_back({RowPiece::Kind::title, QRectF(textLeft, top, titleWidth, titleHeight), title, {}});
    if (!dots.isEmpty())
        pieces.push_back({RowPiece::Kind::tagDots,
                          QRectF(textLeft + titleWidth + 4, top + (titleHeight - dotsSize.height()) / 2,
                                 dotsSize.width(), dotsSize.height()),
                          {},
                          {}});

    // The second line may run to the right padding rather than stop at markersLeft, because the
    // markers occupy the title line alone.
    style.layoutDetail(pieces, record_, textLeft, top + titleHeight + RowStyle::lineSpacing,
                       std::max<qreal>(0, right - textLeft));
    return pieces;
}

void DocumentRow::paint(QPainter* painter, const QRectF& rect, const RowStyle& style, const QPalette& palette,
                        bool selected) const {
    const QColor primary = RowStyle::primary(palette, selected);
    const QColor secondary = RowStyle::secondary(palette, selected);
    for (const RowPiece& piece : layout(rect, style)) {
        switch (piece.kind) {
        case RowPiece::Kind::statusDot:
            StatusDot(record_).paint(painter, piece.rect, secondary);
            break;
        case RowPiece::Kind::title:
            RowStyle::paintText(painter, piece, style.headline, primary, primary);
            break;
        case RowPiece::Kind::tagDots:
            TagDots(record_.tags).paint(painter, piece.rect, style.headline, secondary);
            break;
        case RowPiece::Kind::keeperBadge: {
            // The badge changes the render hint, pen, brush and font; restoring them keeps those
            // settings from leaking into the pieces painted after it.
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(successLight());
            // Half the height as corner radius gives the badge fully round ends.
            const qreal radius = piece.rect.height() / 2;
            painter->drawRoundedRect(piece.rect, radius, radius);
            // The fill was drawn with no pen to avoid an outline, so a pen must be set again
            // before the text. A selected row uses its primary text colour here in place of the
            // success colour.
            painter->setPen(selected ? primary : Color::success());
            painter->setFont(style.caption);
            painter->drawText(piece.rect, Qt::AlignCenter, piece.text);
            painter->restore();
            break;
        }
        case RowPiece::Kind::star:
            // The layout works in fractions, while the icon is painted into whole coordinates;
            // toAlignedRect() rounds outwards, so 268.5 to 282.5 becomes 268 to 283.
            Symbol::icon("star.fill", QColor(0xff, 0xcc, 0x00)).paint(painter, piece.rect.toAlignedRect());
            break;
        case RowPiece::Kind::cloud:
            Symbol::icon("icloud.and.arrow.down", secondary).paint(painter, piece.rect.toAlignedRect());
            break;
        case RowPiece::Kind::snippet:
        case RowPiece::Kind::date:
        case RowPiece::Kind::location:
            RowStyle::paintText(painter, piece, style.description, secondary, primary);
            break;
        }
    }
}

} // namespace quillet
