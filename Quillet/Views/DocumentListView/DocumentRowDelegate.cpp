/*
 * Sizes and paints list rows by asking the list model what kind of row an index stands for.
 * sizeHint() and paint() switch over the same kinds and must stay in step, since the height
 * reserved by one is the space the other draws in. Document and hit rows are handed to short-lived
 * row objects built for the call, while the spinner and notes are drawn here. The model is held by
 * reference and must outlive the delegate.
 */
#include "Views/DocumentListView/DocumentRowDelegate.hpp"

#include "Views/Color.hpp"
#include "Views/DocumentListView/DocumentListModel.hpp"
#include "Views/DocumentListView/DocumentRow.hpp"
#include "Views/DocumentListView/SearchResultRow.hpp"
#include "Views/Symbol.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace quillet {
namespace {

constexpr qreal trailingPadding = 8;
constexpr qreal unimportedPadding = 6;
constexpr qreal spinnerSize = 16;
constexpr int spinnerFrame = 80; // ms

// Null when the option carries no widget or one that isn't an item view, so callers need a
// fallback.
QWidget* viewport(const QStyleOptionViewItem& option) {
    if (auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) return view->viewport();
    return nullptr;
}

// Prefers the viewport's width because a hit row's height is computed from the width it is given;
// the option's rectangle serves only when there is no view.
qreal rowWidth(const QStyleOptionViewItem& option) {
    if (QWidget* port = viewport(option)) return port->width();
    return option.rect.width();
}

} // namespace

DocumentRowDelegate::DocumentRowDelegate(const DocumentListModel& rows, QObject* parent)
    : QStyledItemDelegate(parent), rows_(rows) {}

QSize DocumentRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const RowStyle style(option.font);
    const int width = int(rowWidth(option));
    switch (rows_.kind(index.row())) {
    case DocumentListModel::RowKind::document:
        // Rounds up so that a fractional height such as 43.2 becomes 44 and the last line isn't
        // cut.
        return {width, int(std::ceil(DocumentRow::height(style)))};
    case DocumentListModel::RowKind::hit:
        if (const SearchHit* hit = rows_.hit(index.row()))
            return {width, int(std::ceil(SearchResultRow(*hit).height(width, style)))};
        // A hit the model can't supply collapses to zero height instead of leaving a blank row.
        return {width, 0};
    case DocumentListModel::RowKind::loadMore:
        // 16 for the spinner plus 8 above and below makes 32.
        return {width, int(spinnerSize + 2 * trailingPadding)};
    case DocumentListModel::RowKind::truncated:
        return {width, int(std::ceil(style.descriptionHeight() + 2 * trailingPadding))};
    case DocumentListModel::RowKind::unimportedMatches:
        return {width, int(std::ceil(style.descriptionHeight() + 2 * unimportedPadding))};
    }
    return {width, 0};
}

void DocumentRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    // The option is const, so a copy is filled from the index. Its text and icon are then cleared
    // to leave the panel with nothing but background to draw.
    QStyleOptionViewItem panel = option;
    initStyleOption(&panel, index);
    panel.text.clear();
    panel.icon = QIcon();
    // The style draws the selection and hover background; the row draws its own text.
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // Has to come before the switch, or the background would cover the row's content.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);

    const bool selected = option.state & QStyle::State_Selected;
    const RowStyle rowStyle(option.font);
    const int row = index.row();
    switch (rows_.kind(row)) {
    case DocumentListModel::RowKind::document:
        // If the model has no record for the row, just the background painted above remains.
        if (const DocumentRecord* record = rows_.record(row))
            DocumentRow(*record, rows_.isKeeper(row))
                .paint(painter, option.rect, rowStyle, option.palette, selected);
        break;
    case DocumentListModel::RowKind::hit:
        if (const SearchHit* hit = rows_.hit(row))
            SearchResultRow(*hit).paint(painter, option.rect, rowStyle, option.palette, selected);
        break;
    case DocumentListModel::RowKind::loadMore:
        paintSpinner(painter, option, index);
        break;
    case DocumentListModel::RowKind::truncated:
        paintNote(painter, option, index, NoteShape::centred);
        break;
    case DocumentListModel::RowKind::unimportedMatches:
        paintNote(painter, option, index, NoteShape::link);
        break;
    }
}

// Twelve spokes fading behind the leading one; each paint asks for the next frame, so the
// spinner turns only while it is on screen.
void DocumentRowDelegate::paintSpinner(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex&) const {
    const QPointF centre = QRectF(option.rect).center();
    // The phase comes from the clock, not from a stored counter. A step lasts 80 ms and a turn 12
    // steps, or 960 ms; at 1040 ms the phase is 13 % 12 = 1.
    const int phase = int((QDateTime::currentMSecsSinceEpoch() / spinnerFrame) % 12);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(centre);
    QColor spoke = Color::secondary();
    for (int i = 0; i < 12; ++i) {
        // Adding 12 keeps the remainder from going negative. With phase 3, spoke 2 yields 11 and
        // full opacity, spoke 1 yields 10 and about 0.92, and spoke 3 yields 0 and the faintest
        // 0.15.
        spoke.setAlphaF(float(0.15 + 0.85 * double((i - phase + 12) % 12) / 11.0));
        painter->setPen(QPen(spoke, 1.6, Qt::SolidLine, Qt::RoundCap));
        // Drawn upwards from 4 to 8 points off the centre; the rotation below accumulates, so the
        // same line serves for the twelve spokes, 30 degrees apart.
        painter->drawLine(QPointF(0, -spinnerSize / 4), QPointF(0, -spinnerSize / 2));
        painter->rotate(30);
    }
    painter->restore();
    // Without a view there is nothing to update and the animation stops after this frame. The
    // viewport is also the timer's context object, so destroying it cancels the pending call.
    if (QWidget* port = viewport(option)) {
        QPointer<QWidget> target = port;
        const QRect area = option.rect;
        QTimer::singleShot(spinnerFrame, port, [target, area] {
            if (target) target->update(area);
        });
    }
}

void DocumentRowDelegate::paintNote(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex&,
                                    NoteShape shape) const {
    const bool chevron = shape == NoteShape::link;
    const RowStyle style(option.font);
    const QString text = rows_.trailingText();
    const QFontMetricsF metrics(style.description);
    const qreal symbol = metrics.height() * 0.9;
    const QRectF area =
        QRectF(option.rect).adjusted(RowStyle::horizontalPadding, 0, -RowStyle::horizontalPadding, 0);
    const qreal room = std::max<qreal>(0, area.width() - (chevron ? symbol + 4 : 0));
    const QString shown = metrics.elidedText(text, Qt::ElideRight, room);
    // Includes the gap and chevron, which lets the chevron be placed back from the right end. For
    // text 100 wide and a symbol of 18 the total is 122, and the chevron starts at 104, 4 after
    // the text.
    const qreal width = metrics.horizontalAdvance(shown) + (chevron ? symbol + 4 : 0);
    // The truncation note is centred; the link to unimported matches starts at the leading edge.
    const qreal left = chevron ? area.left() + SearchResultRow::leadingInset : area.center().x() - width / 2;
    const qreal top = area.center().y() - metrics.height() / 2;
    painter->save();
    painter->setFont(style.description);
    painter->setPen(Color::secondary());
    // The extra point keeps rounding from clipping the last glyph.
    painter->drawText(QRectF(left, top, metrics.horizontalAdvance(shown) + 1, metrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    painter->restore();
    if (chevron)
        Symbol::icon("chevron.right", Color::secondary())
            .paint(painter, QRectF(left + width - symbol, area.center().y() - symbol / 2, symbol, symbol)
                                .toAlignedRect());
}

} // namespace quillet
