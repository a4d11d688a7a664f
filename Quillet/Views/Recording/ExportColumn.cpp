/*
 * Builds the export form once, then keeps it in step with a RecordingDocument. Input goes from a
 * widget's signal into a document setter or action, and the document's change signals come back
 * into the show methods, which copy its state into the widgets. The checkboxes, their pending
 * marks and the section table share one index. The status line is torn down and rebuilt on each
 * change of the job or its result. The document is held weakly, so the handlers and show methods
 * first test that it still exists.
 */
#include "Views/Recording/ExportColumn.hpp"

#include "Recording/RecordingLibrary.hpp"
#include "Support/TildePath.hpp"
#include "Views/Color.hpp"
#include "Views/Recording/RecordingStyle.hpp"
#include "Views/Spinner.hpp"
#include "Views/Symbol.hpp"
#include "Views/WidgetDesktop.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QVBoxLayout>

namespace quillet {
namespace {

using Options = RecordingMarkdown::Options;
using Job = RecordingDocument::Job;

constexpr int iconSide = 14;

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// Plain text format keeps a "<" in a job's text from being read as markup, which a label's
// automatic format detection could do.
QLabel* caption(const QString& value, QWidget* parent) {
    auto* label = new QLabel(value, parent);
    label->setTextFormat(Qt::PlainText);
    descriptionStyle(label);
    return label;
}

// The pixmap is rendered at the parent's device pixel ratio, so at a ratio of 2 the 14-unit icon
// gets 28 real pixels and stays sharp.
QLabel* icon(const QString& symbol, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(
        Symbol::icon(symbol, colour).pixmap(QSize(iconSide, iconSide), parent->devicePixelRatioF()));
    return label;
}

// One line that shortens the folder in its middle to the width it gets; the tooltip and the
// accessible name keep the whole path.
class FolderPath final : public QLabel {
public:
    // The Ignored width policy makes the layout disregard the text's size hint. Without it a long
    // path would ask for its full width and squeeze the button beside it in the fixed-width
    // column.
    explicit FolderPath(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(40);
    }
    // The unshortened text has to be kept in shown_, because the label's own text is the elided
    // form and cannot be widened again after a resize.
    void setPath(const QString& shown, const QString& full) {
        shown_ = shown;
        setToolTip(full);
        setAccessibleName(full);
        elide();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    // The floor of 40 equals the minimum width, so a label that is momentarily narrower is still
    // elided to a usable length.
    void elide() { setText(fontMetrics().elidedText(shown_, Qt::ElideMiddle, std::max(width(), 40))); }
    QString shown_;
};

} // namespace

// The order here is the order on screen and also the index into checkBoxes_ and pendingMarks_.
// Adding a section means changing the 6 of this array and of both member arrays together. The
// table is created on the first call and shared afterwards, so references into it stay valid.
const std::array<ExportColumn::Section, 6>& ExportColumn::sections() {
    static const std::array<Section, 6> all{{
        {Options::abstract, "摘要", Section::Needs::summary},
        {Options::points, "要点（带时间）", Section::Needs::summary},
        {Options::todos, "待办", Section::Needs::summary},
        {Options::polished, "润色后的全文", Section::Needs::polished},
        {Options::transcript, "原始转写（带时间戳）", Section::Needs::nothing},
        {Options::properties, "文件属性（日期、时长、音频位置）", Section::Needs::nothing},
    }};
    return all;
}

bool ExportColumn::isPending(const Recording& recording, const Section& section) {
    switch (section.needs) {
    case Section::Needs::summary:
        return !recording.summary;
    case Section::Needs::polished:
        return !recording.polished;
    case Section::Needs::nothing:
        return false;
    }
    // Reached only by a value outside the enumerators, which then counts as nothing to generate.
    return false;
}

bool ExportColumn::canExport(Options options, const std::string& fileName) {
    // The properties bit is left out of the mask, so ticking the file properties alone does not
    // enable the export: a note needs some content.
    if ((options.rawValue & (Options::summary | Options::polished | Options::transcript)) == 0) return false;
    // Only spaces and tabs count as blank here; a line break is left for the name's cleaning.
    return fileName.find_first_not_of(" \t") != std::string::npos;
}

ExportColumn::ExportColumn(RecordingDocument& document, bool inPanel, QWidget* parent)
    : QWidget(parent), document_(&document), inPanel_(inPanel) {
    setObjectName("exportColumn");
    setFixedWidth(columnWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* heading = new QLabel(QStringLiteral("导出为 Markdown"), this);
    heading->setFont(RecordingStyle::groupHeading(font()));
    column->addWidget(heading);

    // The checkboxes live in a container of their own so that showJob can disable them all with
    // one call.
    boxes_ = new QWidget(this);
    boxes_->setObjectName("exportSections");
    auto* boxList = new QVBoxLayout(boxes_);
    boxList->setContentsMargins(0, 0, 0, 0);
    boxList->setSpacing(8);
    for (std::size_t i = 0; i < sections().size(); ++i) {
        const Section& section = sections()[i];
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        auto* box = new QCheckBox(QString::fromUtf8(section.label), boxes_);
        // The signal is clicked, not toggled: setChecked in showOptions does not emit it, so
        // showing the document's options never writes them back.
        connect(box, &QCheckBox::clicked, this, [this, option = section.option](bool checked) {
            if (!document_) return;
            Options options = document_->options();
            // Sets or clears one bit and leaves the others alone. With bits 101 chosen, ticking
            // 010 gives 111, and unticking 100 gives 001.
            options.rawValue = checked ? options.rawValue | option : options.rawValue & ~option;
            document_->setOptions(options);
        });
        row->addWidget(box);
        auto* mark = caption(QStringLiteral("导出时生成"), boxes_);
        row->addWidget(mark);
        row->addStretch(1);
        boxList->addLayout(row);
        checkBoxes_[i] = box;
        pendingMarks_[i] = mark;
    }
    column->addWidget(boxes_);

    auto* nameGroup = new QVBoxLayout;
    nameGroup->setSpacing(4);
    nameGroup->addWidget(caption(QStringLiteral("文件名"), this));
    fileName_ = new QLineEdit(this);
    fileName_->setObjectName("exportFileName");
    fileName_->setPlaceholderText(QStringLiteral("文件名"));
    fileName_->setAccessibleName(QStringLiteral("文件名"));
    // textEdited fires for the user's typing but not for setText, so showFileName can fill the
    // field without calling the setter again.
    connect(fileName_, &QLineEdit::textEdited, this, [this](const QString& name) {
        if (document_) document_->setFileName(name.toStdString());
    });
    nameGroup->addWidget(fileName_);
    column->addLayout(nameGroup);

    auto* folderGroup = new QVBoxLayout;
    folderGroup->setSpacing(4);
    folderGroup->addWidget(caption(QStringLiteral("位置"), this));
    auto* folderRow = new QHBoxLayout;
    folderRow->setSpacing(6);
    auto* path = new FolderPath(this);
    path->setObjectName("exportFolder");
    // showFolder casts folder_ back to FolderPath, so no other kind of label may be stored here.
    folder_ = path;
    folderRow->addWidget(folder_, 1);
    choose_ = new QPushButton(QStringLiteral("选择…"), this);
    choose_->setObjectName("exportChooseFolder");
    // In a QDialog an auto-default button answers Return when it has the focus. That is switched
    // off for the buttons here, which leaves the key to the shortcuts set up below.
    choose_->setAutoDefault(false);
    connect(choose_, &QPushButton::clicked, this, [this] {
        if (document_) document_->chooseFolder();
    });
    folderRow->addWidget(choose_);
    folderGroup->addLayout(folderRow);
    column->addLayout(folderGroup);

    auto* note = caption(QStringLiteral("导出后自动收录、可搜索，并在阅读区打开。"), this);
    note->setWordWrap(true);
    column->addWidget(note);
    column->addStretch(1);

    status_ = new QWidget(this);
    status_->setObjectName("exportStatus");
    auto* statusRow = new QHBoxLayout(status_);
    statusRow->setContentsMargins(0, 0, 0, 0);
    column->addWidget(status_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Outside the panel close_ stays null, and so does what closeButton() returns.
    if (inPanel_) {
        close_ = new QPushButton(QStringLiteral("关闭"), this);
        close_->setObjectName("panelCloseButton");
        close_->setAutoDefault(false);
        connect(close_, &QPushButton::clicked, this, [this] {
            if (document_ && document_->library()) document_->library()->closePanel();
        });
        buttons->addWidget(close_);
        // Escape clicks the button instead of closing the panel itself, so both ways run the same
        // handler.
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        escape->setContext(Qt::WindowShortcut);
        connect(escape, &QShortcut::activated, close_, &QPushButton::click);
    }
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setObjectName("exportCancelButton");
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (document_) document_->cancelExport();
    });
    buttons->addWidget(cancel_);
    export_ = new QPushButton(QStringLiteral("导出"), this);
    export_->setObjectName("exportButton");
    export_->setAutoDefault(false);
    RecordingStyle::prominent(export_);
    connect(export_, &QPushButton::clicked, this, [this] {
        if (document_) document_->exportNote();
    });
    buttons->addWidget(export_);
    column->addLayout(buttons);
    // Return is the export's key: anywhere in the panel, and in the library window while the
    // keyboard is inside this column (the window's other views keep their own Return).
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Qt treats the main Return key and the keypad's Enter as different keys, so each needs
        // its own shortcut.
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(inPanel_ ? Qt::WindowShortcut : Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &ExportColumn::exportIfReady);
    }

    connect(&document, &RecordingDocument::optionsChanged, this, &ExportColumn::showOptions);
    // A new summary or polished text changes which sections are still pending, so a change of the
    // recording refreshes the marks too.
    connect(&document, &RecordingDocument::recordingChanged, this, &ExportColumn::showOptions);
    connect(&document, &RecordingDocument::fileNameChanged, this, &ExportColumn::showFileName);
    connect(&document, &RecordingDocument::folderChanged, this, &ExportColumn::showFolder);
    connect(&document, &RecordingDocument::exportJobChanged, this, &ExportColumn::showJob);
    connect(&document, &RecordingDocument::exportedURLChanged, this, &ExportColumn::showStatus);
    // These three calls fill in all the state, since showFileName also runs showOptions and
    // showJob also runs showStatus. They must come after every widget has been created.
    showFileName();
    showFolder();
    showJob();
}

// Compares for equality, not for a shared bit, so the argument must be exactly one section's
// option; anything else gives null.
QCheckBox* ExportColumn::checkBox(int option) const {
    for (std::size_t i = 0; i < sections().size(); ++i)
        if (sections()[i].option == option) return checkBoxes_[i];
    return nullptr;
}

QLabel* ExportColumn::pendingMark(int option) const {
    for (std::size_t i = 0; i < sections().size(); ++i)
        if (sections()[i].option == option) return pendingMarks_[i];
    return nullptr;
}

// isHidden looks at the label's own flag, so the lookup also works while the column itself is not
// on screen, where isVisible would be false.
QLabel* ExportColumn::statusText() const {
    // Lines replaced a moment ago wait hidden for their deletion.
    for (auto* label : status_->findChildren<QLabel*>("exportStatusText"))
        if (!label->isHidden()) return label;
    return nullptr;
}

// Null unless the status line shows a finished export, the one state that creates this button.
QPushButton* ExportColumn::revealButton() const {
    for (auto* button : status_->findChildren<QPushButton*>("revealButton"))
        if (!button->isHidden()) return button;
    return nullptr;
}

void ExportColumn::showOptions() {
    if (!document_) return;
    const Options options = document_->options();
    for (std::size_t i = 0; i < sections().size(); ++i) {
        const Section& section = sections()[i];
        const bool chosen = options.contains(section.option);
        checkBoxes_[i]->setChecked(chosen);
        // The mark needs both conditions: "润色后的全文" shows it when ticked without a polished text,
        // and loses it once unticked or once the text exists.
        pendingMarks_[i]->setVisible(chosen && isPending(document_->recording(), section));
    }
    export_->setEnabled(canExport(options, document_->fileName()));
}

void ExportColumn::showFileName() {
    if (!document_) return;
    const QString name = text(document_->fileName());
    // When the change came from typing, the field already holds this text. Setting it again would
    // throw the cursor to the end in the middle of an edit.
    if (fileName_->text() != name) fileName_->setText(name);
    // The export button depends on the name as well, so it is worked out again even if the field
    // was left alone.
    showOptions();
}

void ExportColumn::showFolder() {
    if (!document_) return;
    const QString full = text(document_->folder());
    static_cast<FolderPath*>(folder_)->setPath(TildePath::abbreviated(full, TildePath::home()), full);
}

void ExportColumn::showJob() {
    if (!document_) return;
    const bool running = document_->exportJob().isRunning();
    boxes_->setEnabled(!running);
    // Cancel and export take turns in the button row. Hiding the export button also turns off the
    // Return key, because exportIfReady checks for it.
    cancel_->setVisible(running);
    export_->setVisible(!running);
    showStatus();
}

void ExportColumn::showStatus() {
    if (!document_) return;
    auto* row = static_cast<QHBoxLayout*>(status_->layout());
    // takeAt hands over the layout item but not its widget, so the two are disposed of separately.
    // A stretch has no widget and only its item is deleted.
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // The reveal button may be the sender of the click that led here.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const Job& job = document_->exportJob();
    const QFont callout = RecordingStyle::callout(font());
    // The order of the branches is the priority: a running job hides an earlier failure or result,
    // and a failure hides an earlier exported file.
    if (job.isRunning()) {
        row->setSpacing(8);
        row->addWidget(new Spinner(iconSide, status_));
        auto* label = caption(text(job.text) + QStringLiteral("…"), status_);
        label->setObjectName("exportStatusText");
        row->addWidget(label, 1);
    } else if (job.kind == Job::Kind::failed || job.kind == Job::Kind::needsKey) {
        row->setSpacing(6);
        row->addWidget(icon("exclamationmark.triangle", Color::error(), status_), 0, Qt::AlignTop);
        auto* label = new QLabel(text(job.text), status_);
        label->setObjectName("exportStatusText");
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(callout);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Color::error());
        label->setPalette(palette);
        row->addWidget(label, 1);
    } else if (const auto& exported = document_->exportedURL()) {
        row->setSpacing(6);
        row->addWidget(icon("checkmark.circle.fill", Color::success(), status_));
        auto* label = new QLabel(QStringLiteral("已导出"), status_);
        label->setObjectName("exportStatusText");
        label->setFont(callout);
        row->addWidget(label);
        auto* reveal = new QPushButton(QStringLiteral("在文件管理器中显示"), status_);
        reveal->setObjectName("revealButton");
        reveal->setAutoDefault(false);
        RecordingStyle::link(reveal);
        reveal->setFont(callout);
        // The path is copied into the handler, so the button goes on revealing the file it was
        // made for, whatever the document holds later.
        connect(reveal, &QPushButton::clicked, this,
                [path = *exported] { WidgetDesktop().revealFile(path); });
        row->addWidget(reveal);
        row->addStretch(1);
    }
    // Children added to a parent that is already visible start out hidden, and the layout shows
    // them only later from the event loop. Showing them now lets statusText and revealButton find
    // them at once.
    for (int i = 0; i < row->count(); ++i)
        if (QWidget* widget = row->itemAt(i)->widget()) widget->show();
    // With no running job, failure or exported file the row has no items, and hiding it also
    // removes its spacing from the column.
    status_->setVisible(row->count() > 0);
}

void ExportColumn::exportIfReady() {
    // A shortcut would fire regardless of the button's state, so a running export, a blank name or
    // a missing section has to be ruled out here.
    if (!export_->isHidden() && export_->isEnabled()) export_->click();
}

} // namespace quillet
