// Draws the document list's rows: a DocumentRow per document, a SearchResultRow per hit, and the
// trailing row (a small spinner while more can be loaded, the truncation note, or the link to the
// matches outside the library). Reads the rows through DocumentListModel; keeps no state beyond
// the spinner's phase, which advances only while the spinner is painted.
#pragma once

#include <QStyledItemDelegate>

namespace quillet {

class DocumentListModel;

class DocumentRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    DocumentRowDelegate(const DocumentListModel& rows, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintSpinner(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintNote(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                   bool chevron) const;

    const DocumentListModel& rows_;
};

} // namespace quillet
