/*
 * Presents a recording's segments through a model that keeps its own copy of them and of the
 * marks, and compares that copy with the document whenever the recording changes. Different
 * segments reset the rows, different marks repaint them, and playback signals move only the
 * highlight. The view draws through SegmentRow, whose extra roles the model answers, and turns a
 * click back into a seek on the document. Model and view each hold the document through a QPointer
 * and test it before use.
 */
#include "Views/Recording/TranscriptList.hpp"

#include "LibraryCore/Recordings/RecordingTime.hpp"
#include "Views/Recording/SegmentRow.hpp"

#include <QAbstractListModel>
#include <QResizeEvent>
#include <vector>

namespace quillet {
namespace {

// The segments and marks as last shown, so that a title typed in the header (which also changes
// the recording) neither rebuilds the rows nor loses the scroll position.
class TranscriptModel final : public QAbstractListModel {
public:
    explicit TranscriptModel(RecordingDocument& document, QObject* parent)
        : QAbstractListModel(parent), document_(&document) {
        // Filled before the connections are made, because the signals report only later changes.
        take();
        connect(&document, &RecordingDocument::recordingChanged, this, &TranscriptModel::take);
        connect(&document, &RecordingDocument::isPlayingChanged, this, &TranscriptModel::follow);
        connect(&document, &RecordingDocument::currentTimeChanged, this, &TranscriptModel::follow);
    }

    int rowCount(const QModelIndex& parent) const override {
        // The list is flat: a row has no children, so only the invalid root index has a count.
        return parent.isValid() ? 0 : static_cast<int>(shown_.segments.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount({})) return {};
        const auto& segment = shown_.segments[static_cast<std::size_t>(index.row())];
        switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(segment.text);
        case Qt::ToolTipRole:
            return QString::fromUtf8(SegmentRow::helpText);
        case Qt::AccessibleTextRole:
            return QString::fromStdString(RecordingTime::format(segment.start) + " " + segment.text);
        // A mark shows as weight as well as through MarkedRole, and the bolder text can be wider.
        case Qt::FontRole: {
            QFont font;
            font.setWeight(marked(segment) ? QFont::DemiBold : QFont::Normal);
            return font;
        }
        case SegmentRow::TimeRole:
            return QString::fromStdString(RecordingTime::format(segment.start));
        case SegmentRow::MarkedRole:
            return marked(segment);
        case SegmentRow::CurrentRole:
            return current(segment);
        default:
            return {};
        }
    }

    double start(int row) const { return shown_.segments.at(static_cast<std::size_t>(row)).start; }

private:
    bool marked(const Recording::Segment& segment) const { return SegmentRow::isMarked(shown_, segment); }
    bool current(const Recording::Segment& segment) const {
        return document_ && SegmentRow::isCurrent(segment, document_->isPlaying(), document_->currentTime());
    }

    void take() {
        if (!document_) return;
        const Recording& recording = document_->recording();
        // The marks are copied inside the same reset, so a view never sees new segments with old
        // marks; the branch below handles a change of marks alone.
        if (recording.segments != shown_.segments) {
            beginResetModel();
            shown_.segments = recording.segments;
            shown_.marks = recording.marks;
            endResetModel();
        } else if (recording.marks != shown_.marks) {
            shown_.marks = recording.marks;
            // No role list is given, so every role counts as changed, the font included. Three
            // rows give the range 0 to 2; an empty list has no valid range and sends nothing.
            if (rowCount({}) > 0) Q_EMIT dataChanged(index(0), index(rowCount({}) - 1));
        }
        // New segments can put the playing position in another row.
        follow();
    }

    // Repaints the rows that gained or lost the highlight.
    void follow() {
        std::vector<int> now;
        for (int row = 0; row < rowCount({}); ++row)
            if (current(shown_.segments[static_cast<std::size_t>(row)])) now.push_back(row);
        // A tick that stays within the same row ends here. The comparison works because both lists
        // are in ascending row order.
        if (now == highlighted_) return;
        std::vector<int> changed = now;
        // Moving from row 4 to row 5 gives {5, 4}: one row gains the highlight and the other loses
        // it.
        changed.insert(changed.end(), highlighted_.begin(), highlighted_.end());
        highlighted_ = std::move(now);
        for (const int row : changed)
            Q_EMIT dataChanged(index(row), index(row), {SegmentRow::CurrentRole});
    }

    QPointer<RecordingDocument> document_;
    // Only the segments and the marks are kept.
    Recording shown_;
    std::vector<int> highlighted_;
};

} // namespace

TranscriptList::TranscriptList(RecordingDocument& document, QWidget* parent)
    : QListView(parent), document_(&document) {
    setObjectName("transcriptList");
    setAccessibleName(QStringLiteral("原文"));
    // The view is the parent of both model and delegate, since setModel and setItemDelegate do not
    // take ownership.
    auto* model = new TranscriptModel(document, this);
    setModel(model);
    setItemDelegate(new SegmentRow(this));
    // Clicks are still reported without selection, and that is all the seek needs.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setWordWrap(true);
    setSpacing(4);
    // Long transcripts are laid out a batch at a time, so the tab answers at once.
    setLayoutMode(QListView::Batched);
    // A transcript of 1000 segments takes five passes, with events handled in between.
    setBatchSize(200);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::PointingHandCursor);
    connect(this, &QListView::clicked, this, [this, model](const QModelIndex& index) {
        if (document_ && index.isValid())
            document_->seek(model->start(index.row()), RecordingDocument::Playback::play);
    });
}

void TranscriptList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Rows wrap to the width: a new width means new heights.
    if (event->oldSize().width() != event->size().width()) scheduleDelayedItemsLayout();
}

} // namespace quillet
