/*
 * Builds the view of one open recording and keeps it in step with its document. The constructor
 * lays out the widgets, connects the document's signals and then calls showTitle and showTab once,
 * since the signals announce later changes only. Title edits, tab clicks and the regenerate button
 * go to the document, and the show methods read the result back from it. A key request opens a
 * sheet that is tied to it by id, so closing the sheet cannot clear a newer request. The document
 * is held through a QPointer, and the show methods return at once when it is gone.
 */
#include "Views/Recording/RecordingDetailView.hpp"

#include "LibraryCore/Recordings/RecordingTime.hpp"
#include "Recording/RecordingLibrary.hpp"
#include "Support/Format.hpp"
#include "Views/Color.hpp"
#include "Views/Recording/ExportColumn.hpp"
#include "Views/Recording/PlayerBar.hpp"
#include "Views/Recording/RecordingStyle.hpp"
#include "Views/Recording/TabContent.hpp"
#include "Views/Recording/WindowDrag.hpp"
#include "Views/Sheets/CloudKeySheet.hpp"
#include "Views/Symbol.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QResizeEvent>
#include <QTabBar>
#include <QVBoxLayout>

namespace quillet {
namespace {

using Job = RecordingDocument::Job;
using KeyRequest = RecordingDocument::KeyRequest;

QString caption(RecordingDocument::Tab tab) {
    return QString::fromStdString(RecordingDocument::caption(tab));
}

// Tab bar positions are the enum's values, while the currentChanged handler looks up allTabs by
// position. The two directions agree only if allTabs lists the tabs in enum order, so a new tab
// needs the same place in both.
int indexOf(RecordingDocument::Tab tab) {
    return static_cast<int>(tab);
}

} // namespace

bool RecordingDetailView::hasContent(const Recording& recording, Tab tab) {
    switch (tab) {
    case Tab::transcript:
        return !recording.segments.empty();
    case Tab::polished:
        return recording.polished && !recording.polished->empty();
    case Tab::summary:
        return recording.summary.has_value();
    }
    return false;
}

// The export resume is tested first, so the request's tab plays no part there. Otherwise a tab
// that is not the summary gets the polish caption, the transcript included.
QString RecordingDetailView::saveTitle(const KeyRequest& request) {
    if (request.resume == KeyRequest::Resume::exportNote) return QStringLiteral("保存并导出");
    return QStringLiteral("保存并") +
           (request.tab == Tab::summary ? caption(Tab::summary) : caption(Tab::polished));
}

QString RecordingDetailView::facts(const Recording& recording) {
    QStringList parts{Format::mediumDateTime(recording.createdAt),
                      QString::fromStdString(RecordingTime::format(recording.duration))};
    if (const auto characters = recording.characterCount(); characters > 0)
        parts << QLocale().toString(static_cast<qlonglong>(characters)) + QStringLiteral(" 字");
    return parts.join(QStringLiteral(" · "));
}

bool RecordingDetailView::showsRegenerate(const Recording& recording, Tab tab, const Job& job) {
    return hasContent(recording, tab) && !job.isRunning();
}

std::optional<QString> RecordingDetailView::aiNote(const Recording& recording, Tab tab) {
    if (tab == Tab::transcript || !hasContent(recording, tab)) return std::nullopt;
    return caption(tab) + QStringLiteral("由 AI 生成");
}

RecordingDetailView::RecordingDetailView(RecordingDocument& document, bool inPanel, QWidget* parent)
    : QWidget(parent), document_(&document), inPanel_(inPanel) {
    setObjectName("recordingDetail");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* main = new QWidget(this);
    main->setObjectName("recordingMain");
    auto* column = new QVBoxLayout(main);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    column->addWidget(header());
    player_ = new PlayerBar(document, main);
    column->addWidget(player_);
    column->addWidget(tabRow());
    content_ = new TabContent(document, main);
    column->addWidget(content_, 1);
    note_ = new QLabel(main);
    note_->setObjectName("aiNote");
    note_->setTextFormat(Qt::PlainText);
    descriptionStyle(note_);
    column->addWidget(note_);
    row->addWidget(main, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    row->addWidget(divider);
    export_ = new ExportColumn(document, inPanel, this);
    row->addWidget(export_);

    // The strip is in no layout, so its geometry is set here and again in resizeEvent. Its height
    // of 14 stays within the main column's top margin of 20, so it does not cover the title field.
    if (inPanel_) {
        // Above everything else, so the borderless panel can be taken by its top edge.
        dragStrip_ = new QWidget(this);
        dragStrip_->setObjectName("dragStrip");
        dragStrip_->setAttribute(Qt::WA_NoSystemBackground);
        dragStrip_->setGeometry(0, 0, width(), dragStripHeight);
        WindowDrag::install(dragStrip_);
        dragStrip_->raise();
    }

    connect(&document, &RecordingDocument::recordingChanged, this, &RecordingDetailView::showTitle);
    // recordingChanged is in this list too, because the recording decides whether the tab has
    // content, and with it whether the button and the note show. The job signals matter for the
    // button, which hides while the tab's job runs.
    for (auto changed : {&RecordingDocument::recordingChanged, &RecordingDocument::tabChanged,
                         &RecordingDocument::transcribeJobChanged, &RecordingDocument::polishJobChanged,
                         &RecordingDocument::summaryJobChanged})
        connect(&document, changed, this, &RecordingDetailView::showTab);
    connect(&document, &RecordingDocument::keyRequestChanged, this, &RecordingDetailView::showKeyRequest);
    showTitle();
    showTab();
}

CloudKeySheet* RecordingDetailView::keySheet() const {
    return sheet_;
}

QWidget* RecordingDetailView::header() {
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    title_ = new QLineEdit(box);
    title_->setObjectName("titleField");
    title_->setPlaceholderText(QStringLiteral("标题"));
    title_->setAccessibleName(QStringLiteral("标题"));
    title_->setFrame(false);
    title_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    title_->setFont(RecordingStyle::title(font()));
    // textEdited fires for typing but not for setText, so showTitle can fill the field without
    // writing the title back to the document.
    connect(title_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (document_) document_->setTitle(text.toStdString());
    });
    column->addWidget(title_);
    facts_ = new QLabel(box);
    facts_->setObjectName("factsLine");
    facts_->setTextFormat(Qt::PlainText);
    facts_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    descriptionStyle(facts_);
    WindowDrag::install(facts_);
    column->addWidget(facts_);
    return box;
}

QWidget* RecordingDetailView::tabRow() {
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    tabs_ = new QTabBar(box);
    tabs_->setObjectName("tabPicker");
    tabs_->setAccessibleName(QStringLiteral("内容"));
    tabs_->setExpanding(false);
    tabs_->setDrawBase(false);
    tabs_->setDocumentMode(true);
    for (const Tab tab : RecordingDocument::allTabs)
        tabs_->addTab(caption(tab));
    tabs_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Drawn as one segmented control: joined segments, the chosen one filled.
    const QColor brand = Color::brand();
    // The chosen segment's text colour follows the brand colour's HSL lightness, which runs from 0
    // to 255: at 171 the text is black, at 170 still white.
    tabs_->setStyleSheet(
        QStringLiteral(
            "QTabBar::tab { padding: 3px 14px; margin: 0; border: 1px solid palette(mid);"
            " border-left: none; background: palette(button); color: palette(button-text); }"
            "QTabBar::tab:first { border-left: 1px solid palette(mid); border-top-left-radius: 6px;"
            " border-bottom-left-radius: 6px; }"
            "QTabBar::tab:last { border-top-right-radius: 6px; border-bottom-right-radius: 6px; }"
            "QTabBar::tab:selected { background: %1; color: %2; border-color: %1; }")
            .arg(brand.name(), (brand.lightness() > 170 ? QColor(Qt::black) : QColor(Qt::white)).name()));
    // Connected after the tabs are added: a QTabBar makes its first tab current and signals that,
    // which would switch the document to the first tab before the view has read its real one. The
    // range check also covers -1, the index for no current tab.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        if (document_ && index >= 0 && index < static_cast<int>(std::size(RecordingDocument::allTabs)))
            document_->setTab(RecordingDocument::allTabs[index]);
    });
    row->addWidget(tabs_);
    regenerate_ = new QPushButton(Symbol::icon("arrow.clockwise"), QString(), box);
    regenerate_->setObjectName("regenerateButton");
    regenerate_->setAutoDefault(false);
    connect(regenerate_, &QPushButton::clicked, this, [this] {
        if (document_) (void)document_->start(document_->tab());
    });
    row->addWidget(regenerate_);
    row->addStretch(1);
    return box;
}

void RecordingDetailView::showTitle() {
    if (!document_) return;
    const Recording& recording = document_->recording();
    const QString title = QString::fromStdString(recording.title);
    // Setting a QLineEdit's text moves the cursor to its end. When an edit in the field comes back
    // as recordingChanged, the texts are equal and the cursor stays where the user is typing.
    if (title_->text() != title) title_->setText(title);
    facts_->setText(facts(recording));
}

void RecordingDetailView::showTab() {
    if (!document_) return;
    const Recording& recording = document_->recording();
    const Tab tab = document_->tab();
    tabs_->setCurrentIndex(indexOf(tab));
    const bool transcript = tab == Tab::transcript;
    regenerate_->setVisible(showsRegenerate(recording, tab, document_->job(tab)));
    regenerate_->setText(transcript ? QStringLiteral("重新转写") : QStringLiteral("重新生成"));
    regenerate_->setToolTip(transcript
                                ? QStringLiteral("用本机转写把整段音频重新转一遍")
                                : QStringLiteral("让 AI 重新") + caption(tab) + QStringLiteral("一遍"));
    const auto note = aiNote(recording, tab);
    note_->setVisible(note.has_value());
    note_->setText(note.value_or(QString()));
}

void RecordingDetailView::showKeyRequest() {
    if (!document_) return;
    const auto& request = document_->keyRequest();
    if (sheet_ && (!request || request->id != sheetRequest_)) {
        // The sheet belongs to a request that is gone or replaced.
        CloudKeySheet* old = sheet_;
        // Cleared before reject(), since a sheet set to delete on close lives on until control is
        // back in the event loop. With sheet_ still set, a replacing request would find it
        // non-null below and get no sheet.
        sheet_ = nullptr;
        old->reject();
    }
    // Off screen nothing opens, and the request waits in the document until showEvent calls this
    // again. A sheet already open for the same request is left alone.
    if (request && !sheet_ && isVisible()) present(*request);
}

void RecordingDetailView::present(const KeyRequest& request) {
    QPointer<RecordingDocument> document = document_;
    // Holds its own copy of the request and a guarded pointer to the document, so it still works
    // after the finished handler has cleared the request, and does nothing once the document is
    // gone.
    auto resume = [document, request] {
        if (!document) return;
        if (request.resume == KeyRequest::Resume::exportNote)
            document->exportNote();
        else
            (void)document->start(request.tab);
    };
    AppModel* model = document_->library() ? document_->library()->appModel() : nullptr;
    sheet_ = new CloudKeySheet(model, saveTitle(request), resume, this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheetRequest_ = request.id;
    // The id is compared because a sheet can close after its request was replaced: if request B
    // has taken the place of A, closing A's sheet leaves B in place.
    connect(sheet_, &QDialog::finished, this, [this, id = request.id] {
        if (document_ && document_->keyRequest() && document_->keyRequest()->id == id)
            document_->setKeyRequest(std::nullopt);
    });
    sheet_->open();
}

void RecordingDetailView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (dragStrip_) dragStrip_->setGeometry(0, 0, width(), dragStripHeight);
}

// isVisible() is already true when Qt delivers the show event, which the test in showKeyRequest
// relies on.
void RecordingDetailView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A request raised while the view was off screen is answered now.
    showKeyRequest();
}

} // namespace quillet
