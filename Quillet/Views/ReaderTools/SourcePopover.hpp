// The block source popover: the raw Markdown of one block in a small monospaced editor that
// pops up under the block, with "取消" and "完成". It closes on a click outside, Escape or
// either button; only "完成" with a changed text calls back. Main thread only.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QPlainTextEdit;

namespace quillet {

class SourcePopover final : public QWidget {
    Q_OBJECT

public:
    static constexpr int editorWidth = 440;
    static constexpr int editorHeight = 170;

    // A popover holding `source`, not yet shown; it deletes itself once closed.
    static SourcePopover* popover(const QString& source, std::function<void(const QString&)> onDone,
                                  QWidget* parent = nullptr);

    QPlainTextEdit* editor() const { return editor_; }
    QString source() const { return source_; }
    // Shows it below the rectangle (in the coordinates of `view`), kept on the screen.
    void showBelow(const QRect& anchor, QWidget* view);

public slots:
    void done();
    void cancel();

private:
    SourcePopover(const QString& source, std::function<void(const QString&)> onDone, QWidget* parent);

    QString source_;
    std::function<void(const QString&)> onDone_;
    QPlainTextEdit* editor_ = nullptr;
};

} // namespace quillet
