/*
 * Measures and paints sidebar rows from the roles the model carries. Both sizeHint and paint
 * branch on headerRole: headers are drawn by hand in paintHeader, while other rows go through the
 * widget's style with a shortened title, and the count badge is painted on top afterwards. The
 * style's text rectangle and the badge's measured width together decide how much title fits.
 */
#include "Views/LibraryView/SidebarCount.hpp"

#include "Views/Color.hpp"
#include "Views/Symbol.hpp"

#include <QApplication>
#include <QLocale>
#include <QPainter>

namespace quillet {
namespace {

constexpr int rowHeight = 26;
constexpr int headerHeight = 28;
constexpr int badgeGap = 6;
constexpr int trailingPadding = 10;

QFont badgeFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.9);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QColor tertiary(const QPalette& palette) {
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.45);
    return colour;
}

} // namespace

// An empty result is also the signal to paint that no badge or gap is needed.
QString SidebarCount::text(std::int64_t count) {
    if (count < 1) return {};
    return QLocale().toString(static_cast<qlonglong>(count));
}

QSize SidebarCount::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Headers are exactly 28 high; other rows grow with their content but never drop below 26.
    size.setHeight(index.data(headerRole).toBool() ? headerHeight : std::max(size.height(), rowHeight));
    return size;
}

void SidebarCount::paintHeader(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    painter->save();
    QFont font = option.font;
    font.setPointSizeF(font.pointSizeF() * 0.85);
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(Color::secondary());
    QRect area = option.rect.adjusted(10, 6, -trailingPadding, 0);
    if (index.data(collapsibleRole).toBool()) {
        const QString chevron = index.data(expandedRole).toBool() ? "chevron.down" : "chevron.right";
        const int side = 10;
        // In a row spanning x 0 to 199 the padded area ends at 189, the chevron starts at 179 and
        // the title's area ends at 173.
        QRect mark(area.right() - side, area.center().y() - side / 2 + 1, side, side);
        painter->setOpacity(0.6);
        Symbol::icon(chevron).paint(painter, mark);
        painter->setOpacity(1);
        area.setRight(mark.left() - badgeGap);
    }
    painter->drawText(
        area, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, area.width()));
    painter->restore();
}

void SidebarCount::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    if (index.data(headerRole).toBool()) {
        paintHeader(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // A row without count data yields 0 here, and so gets no badge.
    const QString badge = text(index.data(countRole).toLongLong());
    const QFont font = badgeFont(opt.font);
    const int badgeWidth = badge.isEmpty() ? 0 : QFontMetrics(font).horizontalAdvance(badge) + badgeGap;
    const QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    // The title gives way to the badge: elided to the room left before it.
    QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
    // With a right edge of 199, text starting at 30 and a badge of 20 plus its gap of 6, the title
    // has 199 - 10 - 26 - 30 = 133 pixels.
    const int room = option.rect.right() - trailingPadding - badgeWidth - textRect.left();
    opt.text = opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, std::max(room, 0));
    // Draws background, selection, icon and title, so the badge has to come after it or be painted
    // over.
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    if (badge.isEmpty()) return;
    painter->save();
    painter->setFont(font);
    const bool selected = opt.state & QStyle::State_Selected;
    // The faint colour is meant for the normal background; on a selected row the badge takes the
    // highlight's text colour.
    painter->setPen(selected ? opt.palette.color(QPalette::HighlightedText) : tertiary(opt.palette));
    QRect area = option.rect.adjusted(0, 0, -trailingPadding, 0);
    painter->drawText(area, Qt::AlignRight | Qt::AlignVCenter, badge);
    painter->restore();
}

} // namespace quillet
