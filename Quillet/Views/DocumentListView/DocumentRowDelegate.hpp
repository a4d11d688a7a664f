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
    // A note row: centred text (the truncation note), or a link that starts at the leading edge
    // and ends in a chevron (the link to unimported matches).
    enum class NoteShape : bool { centred, link };
    void paintNote(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                   NoteShape shape) const;

    const DocumentListModel& rows_;
};

} // namespace quillet
