/*
 * Shows one of three stacked pages according to the recorder's state. Four recorder signals lead
 * to refresh, which picks the page and, for the transcript, rebuilds the whole text. The pages are
 * chosen by number, so the order in which the constructor adds them must match the indexes in
 * refresh. The widget paints its own rounded background, and the text view above it is kept
 * transparent to let that through.
 */
#include "Views/Recording/LiveTranscript.hpp"

#include "Recording/Recorder.hpp"
#include "Views/Color.hpp"
#include "Views/Symbol.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>

namespace quillet {

namespace {

constexpr int inset = 10;
constexpr double radius = 10;

// Scales the point size, so a 10 pt base gives 9.2 pt.
QFont calloutFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.92);
    return font;
}

// A label at the top left that wraps.
QLabel* topLeftLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// The recorder is kept by reference and has to outlive this widget.
LiveTranscript::LiveTranscript(Recorder& recorder, QWidget* parent) : QWidget(parent), recorder_(recorder) {
    setObjectName("liveTranscript");
    setFont(calloutFont(font()));
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(inset, inset, inset, inset);
    stack_ = new QStackedLayout();
    frame->addLayout(stack_);

    warning_ = new QWidget(this);
    auto* warningRow = new QHBoxLayout(warning_);
    warningRow->setContentsMargins(0, 0, 0, 0);
    warningRow->setSpacing(6);
    auto* icon = new QLabel(warning_);
    icon->setPixmap(Symbol::icon("mic.slash", Color::warning()).pixmap(14, 14));
    icon->setAlignment(Qt::AlignTop);
    warningText_ = topLeftLabel(silenceWarning, warning_);
    warningText_->setObjectName("silenceWarning");
    QPalette warningPalette = warningText_->palette();
    warningPalette.setColor(QPalette::WindowText, Color::warning());
    warningText_->setPalette(warningPalette);
    warningRow->addWidget(icon, 0, Qt::AlignTop);
    warningRow->addWidget(warningText_, 1, Qt::AlignTop);
    warningRow->addStretch();
    // The stack stretches its current page over the whole area. This wrapper and its trailing
    // stretch keep the warning at the top instead of letting it spread.
    auto* warningPage = new QWidget(this);
    auto* warningColumn = new QVBoxLayout(warningPage);
    warningColumn->setContentsMargins(0, 0, 0, 0);
    warningColumn->addWidget(warning_);
    warningColumn->addStretch();
    stack_->addWidget(warningPage);

    placeholder_ = topLeftLabel(placeholder, this);
    placeholder_->setObjectName("transcriptPlaceholder");
    QPalette secondary = placeholder_->palette();
    secondary.setColor(QPalette::WindowText, Color::secondary());
    placeholder_->setPalette(secondary);
    stack_->addWidget(placeholder_);

    transcript_ = new QTextBrowser(this);
    transcript_->setObjectName("transcriptText");
    transcript_->setFrameShape(QFrame::NoFrame);
    transcript_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    transcript_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport, the widget and the style sheet each have a background of their own; all are
    // turned off so that the one drawn in paintEvent stays visible.
    transcript_->viewport()->setAutoFillBackground(false);
    transcript_->setAttribute(Qt::WA_TranslucentBackground);
    transcript_->setStyleSheet("QTextBrowser { background: transparent; }");
    transcript_->document()->setDocumentMargin(0);
    transcript_->setFocusPolicy(Qt::NoFocus);
    // A drag on the text moves the window, as on the rest of the card.
    transcript_->setTextInteractionFlags(Qt::NoTextInteraction);
    // Growing text keeps the view at its end.
    connect(transcript_->verticalScrollBar(), &QScrollBar::rangeChanged, transcript_,
            [this](int, int maximum) { transcript_->verticalScrollBar()->setValue(maximum); });
    stack_->addWidget(transcript_);

    // The four signals can share one list because their member pointers have the same type; a
    // signal with other parameters would need its own connect.
    for (auto signal : {&Recorder::segmentsChanged, &Recorder::volatileTextChanged,
                        &Recorder::isSilentChanged, &Recorder::transcriptNoteChanged})
        connect(&recorder_, signal, this, &LiveTranscript::refresh);
    refresh();
}

std::string LiveTranscript::finalText(const std::vector<Recording::Segment>& segments) {
    // The comparison comes first because the sizes are unsigned and a plain subtraction would wrap
    // for short lists. With 45 segments first is 5 and segments 5 to 44 are joined; with 40 or
    // fewer it is 0.
    const std::size_t first = segments.size() > shownSegments ? segments.size() - shownSegments : 0;
    std::vector<std::string> texts;
    texts.reserve(segments.size() - first);
    for (std::size_t i = first; i < segments.size(); ++i)
        texts.push_back(segments[i].text);
    return Recording::joined(texts);
}

// Read from the widgets themselves, so a note shown in place of the placeholder is what comes
// back.
QString LiveTranscript::shownText() const {
    switch (content_) {
    case Content::silenceWarning:
        return warningText_->text();
    case Content::placeholder:
        return placeholder_->text();
    case Content::transcript:
        return transcript_->toPlainText();
    }
    return {};
}

void LiveTranscript::refresh() {
    // Silence is tested first and wins even when text has been recognised. The transcript page
    // keeps its old content meanwhile and is rebuilt by the first refresh after the silence ends.
    if (recorder_.isSilent()) {
        content_ = Content::silenceWarning;
        stack_->setCurrentIndex(0);
        return;
    }
    if (recorder_.segments().empty() && recorder_.volatileText().empty()) {
        content_ = Content::placeholder;
        const auto& note = recorder_.transcriptNote();
        // Set on each pass, since the label may still hold an earlier note.
        placeholder_->setText(note ? QString::fromStdString(*note) : QString(placeholder));
        stack_->setCurrentIndex(1);
        return;
    }
    content_ = Content::transcript;
    stack_->setCurrentIndex(2);

    QTextDocument* document = transcript_->document();
    // The unfinished sentence can be reworded as well as extended, so appending would leave stale
    // words behind. The limit on shown segments keeps the number of joined pieces bounded.
    document->clear();
    QTextCursor cursor(document);
    QTextBlockFormat block;
    block.setLineHeight(2, QTextBlockFormat::LineDistanceHeight);
    // Set on the empty first block before any text goes in; a line break in the inserted text
    // starts a block that takes over the same format.
    cursor.setBlockFormat(block);
    QTextCharFormat finals;
    finals.setForeground(palette().color(QPalette::WindowText));
    cursor.insertText(QString::fromStdString(finalText(recorder_.segments())), finals);
    QTextCharFormat pending;
    pending.setForeground(Color::secondary());
    // Follows the final text directly, with its own character format so that the two colours stay
    // apart.
    cursor.insertText(QString::fromStdString(recorder_.volatileText()), pending);
    // rangeChanged is emitted only when the range differs, so this covers a rebuild that ends at
    // the same height.
    transcript_->verticalScrollBar()->setValue(transcript_->verticalScrollBar()->maximum());
}

void LiveTranscript::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The text field colour, so the area stands out a little from the panel's own background.
    QColor background = palette().color(QPalette::Base);
    background.setAlphaF(0.6f);
    QPainterPath shape;
    // The radius equals the layout's inset, which keeps the text clear of the rounded corners.
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(shape, background);
}

} // namespace quillet
