// How one row of the transcript looks and behaves: the start time, then the text, semibold when
// the user marked a moment within a second of the segment, on a soft rounded background while
// playback is inside it. Painted by the transcript list for the rows in view only, so a
// transcript of thousands of segments opens without building a widget per row.
#pragma once

#include "LibraryCore/Recordings/Recording.hpp"

#include <QStyledItemDelegate>

namespace quillet {

class SegmentRow final : public QStyledItemDelegate {
    Q_OBJECT

public:
    // What the transcript's model gives a row beside its text (Qt::DisplayRole), its font
    // (Qt::FontRole, semibold when marked) and its tooltip.
    enum Role { TimeRole = Qt::UserRole + 1, MarkedRole, CurrentRole };

    static constexpr int minimumTimeWidth = 40;
    static constexpr int spacing = 10;
    static constexpr int horizontalPadding = 6;
    static constexpr int verticalPadding = 2;
    static constexpr int cornerRadius = 6;
    static constexpr const char* helpText = "从这里播放";

    // A mark lies from a second before the segment's start to a second after its end.
    static bool isMarked(const Recording& recording, const Recording::Segment& segment);
    // Playback is running and its position lies in [start, end): at a segment's exact end the
    // next segment, which starts there, is the current one.
    static bool isCurrent(const Recording::Segment& segment, bool isPlaying, double currentTime);

    explicit SegmentRow(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    struct Geometry {
        QRect time;
        QRect text;
    };
    Geometry geometry(const QStyleOptionViewItem& option, const QModelIndex& index, int width) const;
};

} // namespace quillet
