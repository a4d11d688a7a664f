/*
 * Shows a document's tags, summary and file facts in one scrolling column. The facts come straight
 * from document_ and are filled in at once by showFacts(); the tags are read in the background by
 * load() and handed to the editor by showTags(). A new document or a model revision starts a load
 * through reload(), and loads_ issues the tickets by which a result that is no longer current is
 * dropped.
 */
#include "Views/Inspector/InfoPanel.hpp"

#include "LibraryCore/Queries/LibraryQueries.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "Support/BackgroundCall.hpp"
#include "Support/Format.hpp"
#include "Support/TildePath.hpp"
#include "Views/Color.hpp"
#include "Views/DocumentActions.hpp"
#include "Views/Inspector/InspectorStyle.hpp"
#include "Views/PlatformText.hpp"
#include "Views/TagViews/TagEditor.hpp"

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <qcoro/qcorofuture.h>

namespace quillet {
namespace {

// One slot for all panels, created on first use.
InfoPanel::TagEditorSlot& tagEditorSlot() {
    static InfoPanel::TagEditorSlot slot;
    return slot;
}

QString qt(std::string_view text) {
    // A string_view need not end in a zero byte, so the length is passed along.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QLabel* valueLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// Set this before creating a panel: make is read once in the constructor, while show is read at
// each showTags().
void InfoPanel::setTagEditorSlot(TagEditorSlot slot) {
    tagEditorSlot() = std::move(slot);
}

QString InfoPanel::folderText(const std::string& path, const QString& home) {
    const QString full = QString::fromStdString(path);
    const qsizetype slash = full.lastIndexOf(QLatin1Char('/'));
    // "/a/b.md" gives "/a", "/b.md" gives "/" instead of an empty string, and a name without a
    // slash gives an empty folder.
    const QString folder = slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : full.left(slash);
    return TildePath::abbreviated(folder, home);
}

InfoPanel::InfoPanel(AppModel& model, DocumentRecord document, QWidget* parent)
    : QWidget(parent), model_(model), document_(std::move(document)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Has to come before the sections, which are all added to column_.
    outer->addWidget(InspectorStyle::scrollingColumn(column_));

    column_->addWidget(InspectorStyle::sectionTitle(QStringLiteral("标签")));
    const auto& slot = tagEditorSlot();
    tagEditor_ = slot.make ? slot.make(model_) : new TagEditor(model_);
    column_->addWidget(tagEditor_);

    summaryTitle_ = InspectorStyle::sectionTitle(QStringLiteral("AI 摘要"));
    column_->addWidget(summaryTitle_);
    summary_ = valueLabel({});
    column_->addWidget(summary_);

    column_->addWidget(InspectorStyle::sectionTitle(QStringLiteral("文件")));
    fileForm_ = new QFormLayout;
    fileForm_->setLabelAlignment(Qt::AlignLeft);
    fileForm_->setHorizontalSpacing(12);
    fileForm_->setVerticalSpacing(6);
    fileForm_->setRowWrapPolicy(QFormLayout::DontWrapRows);
    fileForm_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    column_->addLayout(fileForm_);
    column_->addStretch(1);

    // Both calls use widgets created above, so they come last. The tags are still empty here;
    // reload() brings them.
    showFacts();
    showTags();
    connect(&model_, &AppModel::revisionChanged, this, [this] { reload(); });
    reload();
}

InfoPanel::~InfoPanel() {
    // Withdraws the outstanding tickets; a load still waiting finds the panel gone through its
    // QPointer.
    loads_.cancel();
}

// For the same document only the facts are refreshed and the shown tags stay. Another id clears
// the tags and loads its own.
void InfoPanel::showDocument(const DocumentRecord& document) {
    const bool sameID = document.id == document_.id;
    document_ = document;
    showFacts();
    if (!sameID) {
        // The previous document's tags must not stand under this one while its own load.
        tags_.clear();
        showTags();
        reload();
    }
}

void InfoPanel::reload() {
    // The request is keyed by document and revision, and nothing starts unless it yields a ticket.
    // The task is discarded because load() delivers its result itself.
    if (auto ticket = loads_.request({document_.id, model_.revision(), 0})) (void)load(*ticket);
}

QCoro::Task<> InfoPanel::load(std::uint64_t ticket) {
    // The panel can be destroyed while the read is pending, and only this pointer shows that after
    // the wait.
    QPointer<InfoPanel> self(this);
    auto service = model_.service();
    if (!service) {
        tags_.clear();
        showTags();
        ++finishedLoads_;
        co_return;
    }
    // Copied because document_ may be replaced while the read runs.
    const auto id = document_.id;
    // Made before it is awaited, outside any nested block: this compiler may destroy the
    // temporaries of a co_await expression twice.
    auto call =
        BackgroundCall::read(service, [id](LibraryQueries& queries) { return queries.documentTags(id); });
    auto result = co_await call;
    // The order matters: loads_ is a member, so self has to be tested before it is touched.
    if (!self || !loads_.isCurrent(ticket)) co_return;
    // A failed read shows no tags and still counts as finished; a superseded one returns above
    // without being counted.
    tags_ = result.ok() ? *result.value : std::vector<DocumentTag>{};
    showTags();
    ++finishedLoads_;
}

// A show function in the slot takes precedence. Without one, only a real TagEditor is filled, and
// an editor of another type is left alone.
void InfoPanel::showTags() {
    if (const auto& slot = tagEditorSlot(); slot.show)
        slot.show(tagEditor_, document_, tags_);
    else if (auto* editor = dynamic_cast<TagEditor*>(tagEditor_))
        editor->setDocument(document_, tags_);
}

void InfoPanel::showFacts() {
    const bool hasSummary = document_.summary.has_value();
    summaryTitle_->setVisible(hasSummary);
    summary_->setVisible(hasSummary);
    summary_->setText(hasSummary ? QString::fromStdString(*document_.summary) : QString());

    // removeRow() also deletes the row's widgets, the folder button among them, so the button, its
    // event filter and its connection are made anew below.
    while (fileForm_->rowCount() > 0)
        fileForm_->removeRow(0);
    auto row = [this](const QString& label, QWidget* value) {
        auto* name = new QLabel(label);
        descriptionStyle(name);
        fileForm_->addRow(name, value);
    };
    row(QStringLiteral("类型"), valueLabel(qt(displayName(document_.kind))));
    row(QStringLiteral("来源"), valueLabel(qt(displayName(document_.source))));
    if (document_.projectName)
        row(QStringLiteral("项目"), valueLabel(QString::fromStdString(*document_.projectName)));
    row(QStringLiteral("修改"), valueLabel(Format::mediumDateTime(document_.modifiedAt)));
    row(QStringLiteral("大小"), valueLabel(Format::byteCount(document_.size)));
    const QString folder = folderText(document_.path, TildePath::home());
    folder_ = InspectorStyle::linkButton(folder);
    folder_->setToolTip(PlatformText::localized(QStringLiteral("在 Finder 中显示")));
    // Holds the full folder, as the visible text may be shortened. eventFilter() elides from it
    // and fileRows() reports it.
    folder_->setAccessibleName(folder);
    // Ignoring the text's width keeps a long path from widening the panel, and lets the text
    // change during a resize without asking for another width.
    folder_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    folder_->installEventFilter(this);
    connect(folder_, &QPushButton::clicked, this, [this] { DocumentActions::revealInFinder({document_}); });
    row(QStringLiteral("位置"), folder_);
}

bool InfoPanel::eventFilter(QObject* watched, QEvent* event) {
    // A long folder keeps its start and its end: the middle gives way.
    if (watched == folder_ && event->type() == QEvent::Resize) {
        const QString full = folder_->accessibleName();
        // Elides the full text again each time, so a wider button regains what was cut. A width of
        // 200 leaves 196 for the text; very narrow ones are treated as 24.
        folder_->setText(
            folder_->fontMetrics().elidedText(full, Qt::ElideMiddle, std::max(folder_->width() - 4, 24)));
    }
    // The event is passed on, so the button still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

QStringList InfoPanel::sectionTitles() const {
    QStringList titles;
    for (int index = 0; index < column_->count(); ++index) {
        auto* label = qobject_cast<QLabel*>(column_->itemAt(index)->widget());
        // The summary is a label in the same column but not a title, so it is skipped, as are
        // hidden titles. Layouts and the stretch have no widget and drop out through the null
        // cast.
        if (label && label != summary_ && !label->isHidden()) titles.append(label->text());
    }
    return titles;
}

std::vector<std::pair<QString, QString>> InfoPanel::fileRows() const {
    std::vector<std::pair<QString, QString>> rows;
    for (int index = 0; index < fileForm_->rowCount(); ++index) {
        auto* label = qobject_cast<QLabel*>(fileForm_->itemAt(index, QFormLayout::LabelRole)->widget());
        auto* field = fileForm_->itemAt(index, QFormLayout::FieldRole)->widget();
        QString value;
        if (auto* text = qobject_cast<QLabel*>(field)) value = text->text();
        // The button's visible text may be elided, so its full folder is taken instead.
        if (auto* button = qobject_cast<QPushButton*>(field)) value = button->accessibleName();
        rows.push_back({label ? label->text() : QString(), value});
    }
    return rows;
}

} // namespace quillet
