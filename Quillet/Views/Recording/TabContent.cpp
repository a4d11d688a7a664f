/*
 * Shows one tab of a recording's document as a single child widget, which is swapped when the kind
 * of thing to show changes. The connected signals all lead to refresh(), which reduces the current
 * state to a small shape and compares it with the one on display. An equal shape goes to update(),
 * which patches the existing widget; a different one goes to build(), and the old widget is
 * deleted later. The buttons act on the document through pointers that become null with it, so a
 * late click does nothing.
 */
#include "Views/Recording/TabContent.hpp"

#include "Views/Color.hpp"
#include "Views/Recording/JobProgressView.hpp"
#include "Views/Recording/RecordingStyle.hpp"
#include "Views/Recording/SegmentRow.hpp"
#include "Views/Recording/TranscriptList.hpp"
#include "Views/Symbol.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <charconv>
#include <cmath>

namespace quillet {
namespace {

using Job = RecordingDocument::Job;
using Kind = Job::Kind;

constexpr int trailingPadding = 8;
// Extra pixels between lines, on top of the font's own line height.
constexpr double polishedLineSpacing = 5;

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// Selectable wrapped text that asks for the width of its whole line, so a short point keeps
// its time right behind it and a long one wraps at the width it is given.
class FlowText final : public QLabel {
public:
    FlowText(const QString& value, QWidget* parent) : QLabel(value, parent) {
        // Plain text keeps a < or & in the content from being read as markup, which QLabel would
        // otherwise try to detect.
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override {
        const QMargins margins = contentsMargins();
        // text() is QLabel's own method here, not the helper above. The width is that of the whole
        // text on one line, with two pixels of slack and the margins.
        const int line = fontMetrics().horizontalAdvance(text()) + 2 + margins.left() + margins.right();
        return {line, heightForWidth(line)};
    }
    QSize minimumSizeHint() const override { return {40, fontMetrics().height()}; }
};

QLabel* selectableText(const QString& value, QWidget* parent) {
    return new FlowText(value, parent);
}

// A frameless vertical scroller whose content keeps the width of the view.
QScrollArea* scroller(QWidget* content, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, which is what makes the labels in it wrap. With
    // the horizontal bar off, text wider than the view could not be scrolled to.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    area->setWidget(content);
    return area;
}

void setPolishedText(QTextEdit* view, const QString& value) {
    view->setPlainText(value);
    // setPlainText() replaces the document's blocks, so the line distance has to be applied after
    // it, and over the whole document.
    QTextCursor cursor(view->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(polishedLineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(format);
}

} // namespace

// Reads the numbers from the left, multiplying by 60 at each step: 1:02:03 gives 1, then 62, then
// 3723. Empty or unreadable pieces are dropped before the count, and fewer than two or more than
// three numbers left give no time, so a bare 90 is refused. The parts are not held below 60: 1:75
// gives 135.
std::optional<double> TabContent::seconds(const QString& value) {
    std::vector<double> numbers;
    for (const QString& piece : value.split(':', Qt::SkipEmptyParts)) {
        const std::string bytes = piece.toStdString();
        double number = 0;
        const auto [end, error] =
            std::from_chars(bytes.data(), bytes.data() + bytes.size(), number, std::chars_format::general);
        // Infinity and NaN parse as numbers but name no moment of a recording.
        if (error == std::errc() && end == bytes.data() + bytes.size() && std::isfinite(number))
            numbers.push_back(number);
    }
    if (numbers.size() < 2 || numbers.size() > 3) return std::nullopt;
    double total = 0;
    for (const double number : numbers)
        total = total * 60 + number;
    return total;
}

EmptyState* TabContent::placeholder(const QString& detail, EmptyIllustration illustration,
                                    const QString& action, std::function<void()> perform, QWidget* parent) {
    auto* button = new QPushButton(action);
    button->setObjectName("placeholderAction");
    button->setAutoDefault(false);
    RecordingStyle::prominent(button);
    // The button is the connection's context as well as its sender, so the callback goes away with
    // it. An empty callback makes the click do nothing.
    QObject::connect(button, &QPushButton::clicked, button, [perform = std::move(perform)] {
        if (perform) perform();
    });
    auto* state = new EmptyState(std::nullopt, illustration, detail, button, parent);
    state->setObjectName("tabPlaceholder");
    state->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return state;
}

TabContent::TabContent(RecordingDocument& document, QWidget* parent) : QWidget(parent), document_(&document) {
    setObjectName("tabContent");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The braced list deduces one type, so a signal added here needs the same signature as the
    // others. They can share a slot because refresh() works out for itself what changed.
    for (auto changed : {&RecordingDocument::tabChanged, &RecordingDocument::transcribeJobChanged,
                         &RecordingDocument::polishJobChanged, &RecordingDocument::summaryJobChanged,
                         &RecordingDocument::recordingChanged})
        connect(&document, changed, this, &TabContent::refresh);
    refresh();
}

// Names what the tab has to look like. A job that is not idle takes precedence over the
// recording's content, so a rerun hides the old text until the job is idle again. A running job's
// text is left out, so that progress does not rebuild the view; the message of a failed job or a
// missing key is kept in, so that a new message does. The content variants mirror the branches in
// transcript(), polished() and summary() and have to change with them.
TabContent::Shape TabContent::shape() const {
    const Tab tab = document_->tab();
    const Job& job = document_->job(tab);
    if (job.kind != Kind::idle) return {tab, job.kind, job.isRunning() ? std::string() : job.text};
    const Recording& recording = document_->recording();
    switch (tab) {
    case Tab::transcript:
        if (!recording.segments.empty()) return {tab, Kind::idle, "rows"};
        return {tab, Kind::idle, recording.state == Recording::State::needsTranscription ? "start" : "again"};
    case Tab::polished:
        return {tab, Kind::idle, recording.polished && !recording.polished->empty() ? "text" : "none"};
    case Tab::summary:
        return {tab, Kind::idle, recording.summary ? "sections" : "none"};
    }
    return {};
}

void TabContent::refresh() {
    if (!document_) return;
    const Shape now = shape();
    if (shown_ && now == shownShape_) {
        update(now);
        return;
    }
    QWidget* next = build(now);
    next->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (shown_) {
        // The old widget may be the sender of the click that brought this change.
        layout()->removeWidget(shown_);
        shown_->hide();
        shown_->deleteLater();
    }
    layout()->addWidget(next);
    // Shown now rather than at the next turn of the event loop, so what follows reads it.
    next->show();
    shown_ = next;
    shownShape_ = now;
}

// Makes the widget for a shape as a child of this one; refresh() puts it into the layout. The
// job's kind is settled first, and only an idle job goes on to the tab's content.
QWidget* TabContent::build(const Shape& shape) {
    const Job& job = document_->job(shape.tab);
    switch (shape.kind) {
    case Kind::running: {
        QPointer<RecordingDocument> document = document_;
        // The tab is copied, so the button cancels the job it was shown for, whichever tab is open
        // by then.
        const Tab tab = shape.tab;
        return new JobProgressView(
            text(job.text), job.fraction,
            [document, tab] {
                if (document) document->cancel(tab);
            },
            this);
    }
    case Kind::failed:
        return failure(shape.tab, text(job.text));
    case Kind::needsKey:
        return keyPlaceholder(shape.tab, text(job.text));
    case Kind::idle:
        break;
    }
    switch (shape.tab) {
    case Tab::transcript:
        return transcript();
    case Tab::polished:
        return polished();
    case Tab::summary:
        return summary();
    }
    return new QWidget(this);
}

// Patches the widget on display while its shape stays the same. Failure and key messages need
// nothing here, as their text is part of the shape, and neither do the variants that show a
// placeholder. The transcript's rows are left to TranscriptList, which was given the document;
// only the warning above them is set here.
void TabContent::update(const Shape& shape) {
    const Recording& recording = document_->recording();
    if (shape.kind == Kind::running) {
        if (auto* progress = qobject_cast<JobProgressView*>(shown_)) {
            const Job& job = document_->job(shape.tab);
            progress->setJob(text(job.text), job.fraction);
        }
        return;
    }
    if (shape.kind != Kind::idle) return;
    if (shape.variant == "rows") {
        if (auto* warning = shown_->findChild<QWidget*>("incompleteWarning"))
            warning->setVisible(recording.state == Recording::State::needsTranscription);
    } else if (shape.variant == "text") {
        // The variant is "text" only while polished holds a non-empty value, so it can be
        // dereferenced. Setting the text again would drop the user's selection, so equal text is
        // left alone.
        auto* view = shown_->findChild<QTextEdit*>("polishedText");
        if (view && view->toPlainText() != text(*recording.polished))
            setPolishedText(view, text(*recording.polished));
    } else if (shape.variant == "sections" && recording.summary != shownSummary_) {
        // A new summary is laid out anew.
        shownShape_ = {};
        // The cleared shape no longer matches, so this call rebuilds instead of coming back here.
        // summary() then stores the new value in shownSummary_, which ends the recursion.
        refresh();
    }
}

QWidget* TabContent::transcript() {
    const Recording& recording = document_->recording();
    QPointer<RecordingDocument> document = document_;
    auto start = [document] {
        if (document) (void)document->start(Tab::transcript);
    };
    if (recording.segments.empty()) {
        if (recording.state == Recording::State::needsTranscription)
            return placeholder(QStringLiteral("还没有转写。在本机把整段音频转成文字，不联网。"),
                               EmptyIllustration::records, QStringLiteral("开始转写"), start, this);
        return placeholder(QStringLiteral("这段录音里没有识别到说话。"), EmptyIllustration::records,
                           QStringLiteral("重新转写"), start, this);
    }
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, trailingPadding, 0);
    column->setSpacing(8);

    auto* warning = new QWidget(page);
    warning->setObjectName("incompleteWarning");
    auto* row = new QHBoxLayout(warning);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new QLabel(warning);
    icon->setPixmap(Symbol::icon("exclamationmark.triangle", Color::warning()).pixmap(QSize(14, 14)));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* message = new QLabel(QString::fromUtf8(incompleteWarning), warning);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setFont(RecordingStyle::callout(font()));
    QPalette palette = message->palette();
    palette.setColor(QPalette::WindowText, Color::warning());
    message->setPalette(palette);
    row->addWidget(message, 1);
    // Segments can exist while the state still asks for transcription. The warning is built in
    // either case and merely hidden, so that update() can find and toggle it.
    warning->setVisible(recording.state == Recording::State::needsTranscription);
    column->addWidget(warning);

    column->addWidget(new TranscriptList(*document_, page), 1);
    return page;
}

QWidget* TabContent::polished() {
    const Recording& recording = document_->recording();
    if (!recording.polished || recording.polished->empty()) {
        QPointer<RecordingDocument> document = document_;
        return placeholder(
            QStringLiteral("补标点、去掉口头禅和重复、按意思分段，不改原意。"), EmptyIllustration::chats,
            QStringLiteral("生成润色"),
            [document] {
                if (document) (void)document->start(Tab::polished);
            },
            this);
    }
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, trailingPadding, 0);
    auto* view = new QTextEdit(page);
    view->setObjectName("polishedText");
    view->setReadOnly(true);
    view->setFrameShape(QFrame::NoFrame);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->viewport()->setAutoFillBackground(false);
    view->setAccessibleName(QStringLiteral("润色"));
    setPolishedText(view, text(*recording.polished));
    column->addWidget(view);
    return page;
}

QWidget* TabContent::summary() {
    const Recording& recording = document_->recording();
    // Stored before the check for a missing summary, so that update() compares with what was last
    // laid out.
    shownSummary_ = recording.summary;
    if (!recording.summary) {
        QPointer<RecordingDocument> document = document_;
        return placeholder(
            QStringLiteral("生成摘要、要点（带时间）和待办。"), EmptyIllustration::chats,
            QStringLiteral("生成总结"),
            [document] {
                if (document) (void)document->start(Tab::summary);
            },
            this);
    }
    const RecordingSummary& content = *recording.summary;
    // Made without a parent; scroller() hands it to the scroll area, which then owns it.
    auto* sections = new QWidget;
    sections->setObjectName("summarySections");
    auto* column = new QVBoxLayout(sections);
    column->setContentsMargins(0, 0, trailingPadding, 0);
    column->setSpacing(16);
    if (!content.abstract.empty()) {
        std::vector<QWidget*> lines;
        for (const auto& line : content.abstract)
            lines.push_back(selectableText(text(line), sections));
        column->addWidget(section(QStringLiteral("摘要"), lines, sections));
    }
    if (!content.points.empty()) {
        std::vector<QWidget*> rows;
        for (const auto& entry : content.points)
            rows.push_back(point(entry, sections));
        column->addWidget(section(QStringLiteral("要点"), rows, sections));
    }
    if (!content.todos.empty()) {
        std::vector<QWidget*> lines;
        for (const auto& todo : content.todos)
            lines.push_back(selectableText(text(todo), sections));
        column->addWidget(section(QStringLiteral("待办"), lines, sections));
    }
    column->addStretch(1);
    auto* area = scroller(sections, this);
    area->setObjectName("summaryView");
    return area;
}

// Takes the items over: they are created as children of the caller's container and moved into the
// box here, so they live as long as the section does.
QWidget* TabContent::section(const QString& title, const std::vector<QWidget*>& items, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName("summarySection");
    box->setAccessibleName(title);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* heading = new QLabel(title, box);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(RecordingStyle::groupHeading(font()));
    column->addWidget(heading);
    for (QWidget* item : items) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* bullet = new QLabel(QStringLiteral("•"), box);
        QPalette palette = bullet->palette();
        palette.setColor(QPalette::WindowText, Color::secondary());
        bullet->setPalette(palette);
        row->addWidget(bullet, 0, Qt::AlignTop);
        item->setParent(box);
        row->addWidget(item, 1, Qt::AlignTop);
        column->addLayout(row);
    }
    return box;
}

// Puts a point's text and its time side by side. A time of 1:30 becomes a link that plays from
// second 90; a time that seconds() refuses gets no button and is not shown.
QWidget* TabContent::point(const RecordingSummary::Point& point, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(selectableText(text(point.text), row), 0, Qt::AlignTop);
    const std::optional<double> at = point.time ? seconds(text(*point.time)) : std::nullopt;
    if (at) {
        auto* button = new QPushButton(text(*point.time), row);
        button->setObjectName("pointTime");
        button->setAutoDefault(false);
        RecordingStyle::link(button);
        button->setFont(RecordingStyle::timeLabel(font()));
        button->setToolTip(QString::fromUtf8(SegmentRow::helpText));
        QPointer<RecordingDocument> document = document_;
        connect(button, &QPushButton::clicked, row, [document, at] {
            if (document) document->seek(*at, RecordingDocument::Playback::play);
        });
        layout->addWidget(button, 0, Qt::AlignTop);
    }
    // The stretch takes the spare width, so the text keeps to its size hint and the time stays
    // right behind it.
    layout->addStretch(1);
    return row;
}

// Shows the job's message with a button that starts the job of the same tab again, not of the tab
// open at the click.
QWidget* TabContent::failure(Tab tab, const QString& message) {
    QPointer<RecordingDocument> document = document_;
    auto again = [document, tab] {
        if (document) (void)document->start(tab);
    };
    if (tab == Tab::transcript)
        return placeholder(message, EmptyIllustration::records, QStringLiteral("重新转写"), again, this);
    return placeholder(message, EmptyIllustration::chats, QStringLiteral("重试"), again, this);
}

// The click starts no job itself; it sets a request on the document that names the tab to generate
// for.
QWidget* TabContent::keyPlaceholder(Tab tab, const QString& message) {
    QPointer<RecordingDocument> document = document_;
    return placeholder(
        message, EmptyIllustration::chats, QString::fromUtf8(keyButton),
        [document, tab] {
            // A request only while the tab still waits for a key: a job started meanwhile needs none.
            if (document && document->job(tab).kind == Kind::needsKey)
                document->setKeyRequest(RecordingDocument::KeyRequest::generate(tab));
        },
        this);
}

} // namespace quillet
