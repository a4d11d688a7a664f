// A block of text drawn in at most a given number of lines: it wraps at word boundaries (or
// anywhere in a word too long for the line), and when more lines would be needed the last one
// shown ends in "…". Marked ranges (search-term highlights) are drawn over it. Its height
// follows its width, so it fits rows of a column that the user resizes. Plain text only.
#pragma once

#include <QColor>
#include <QList>
#include <QTextLayout>
#include <QWidget>

namespace quillet {

class ClampedText final : public QWidget {
    Q_OBJECT

public:
    explicit ClampedText(QString text = {}, int maximumLines = 1, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    // Ranges drawn with their own format (in UTF-16 units of the text).
    void setMarks(QList<QTextLayout::FormatRange> marks);
    int maximumLines() const { return maximumLines_; }
    void setMaximumLines(int lines);
    // The text colour; the palette's text colour when none is set.
    void setColor(const QColor& color);
    QColor color() const;
    // The text as drawn at a width: at most `maximumLines` lines, the last elided when cut.
    QStringList shownLines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Laid {
        QString text; // what is drawn: the text itself, or its start and an elided last line
        int lines = 0;
    };
    Laid lay(int width) const;

    QString text_;
    QList<QTextLayout::FormatRange> marks_;
    int maximumLines_ = 1;
    QColor color_;
};

} // namespace quillet
