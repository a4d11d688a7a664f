// How the sidebar draws its rows: a section header as a small secondary title (with a chevron
// when the section folds), and a row as its icon and title with the count badge at the trailing
// edge — the number in the locale's digit grouping, smaller and in a faint colour, and nothing
// for a count below 1. Titles are drawn as plain text and elided before the badge.
#pragma once

#include <QStyledItemDelegate>

namespace quillet {

class SidebarCount final : public QStyledItemDelegate {
    Q_OBJECT

public:
    // Item data the sidebar's model carries for the delegate.
    enum Role {
        countRole = Qt::UserRole + 10, // qlonglong
        headerRole,                    // bool: a section header
        collapsibleRole,               // bool: the header's section folds
        expandedRole,                  // bool: the header's section is open
    };

    using QStyledItemDelegate::QStyledItemDelegate;

    // The badge's text: "1,234" in a Chinese locale; empty for 0 or less.
    static QString text(std::int64_t count);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintHeader(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

} // namespace quillet
