// The transcript tab's rows: one per segment in the stored order, painted by SegmentRow. A click
// on a row plays from its start. The list follows the document: its segments and marks, and
// while playing, which row holds the position (only the rows whose highlight changes are
// repainted on each tick of the position).
#pragma once

#include "Recording/RecordingDocument.hpp"

#include <QListView>
#include <QPointer>

namespace quillet {

class TranscriptList final : public QListView {
    Q_OBJECT

public:
    explicit TranscriptList(RecordingDocument& document, QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<RecordingDocument> document_;
};

} // namespace quillet
