/*
 * Lists the library's tags with their counts in a dialog and lets the user filter, select, merge,
 * open or edit them. A changed summary or filter text runs rebuild, which recreates the rows from
 * the model and reselects them from selection_. That set of ids, not the list widget, is the
 * lasting record of the selection: clicks are copied into it by followListSelection, and
 * followSelection then updates the row colours and the merge button. The rebuilding_ flag keeps
 * the sheet's own changes to the list from being taken for clicks.
 */
#include "Views/Sheets/AllTagsSheet.hpp"

#include "Views/Color.hpp"
#include "Views/EmptyState/EmptyState.hpp"
#include "Views/Sheets/SheetText.hpp"
#include "Views/Symbol.hpp"
#include "Views/TagViews/TagDotLabel.hpp"
#include "Views/TagViews/TagMenu.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace quillet {

// Copies the matching tags in their given order, so the result stays valid when the model's
// summary changes later.
std::vector<TagSummary> AllTagsSheet::shownTags(const std::vector<TagSummary>& tags, const QString& filter) {
    const std::string query = SheetText::query(filter);
    std::vector<TagSummary> shown;
    for (const TagSummary& tag : tags)
        if (SheetText::matches(tag.name, query)) shown.push_back(tag);
    return shown;
}

// Walks the tags rather than the selection, so ids without a tag drop out and the result follows
// library order. A single chosen tag gives a plan with nothing to merge.
std::optional<AllTagsSheet::Merge> AllTagsSheet::mergePlan(const std::vector<TagSummary>& tags,
                                                           const std::set<std::int64_t>& selection) {
    std::vector<const TagSummary*> chosen;
    for (const TagSummary& tag : tags)
        if (selection.count(tag.id)) chosen.push_back(&tag);
    if (chosen.empty()) return std::nullopt;
    // Only a strictly larger count replaces the survivor, which keeps the first of equals. With
    // tags 1, 2 and 3 selected at counts 5, 9 and 9, tag 2 replaces tag 1, tag 3 does not replace
    // tag 2, and the plan is survivor 2 with 1 and 3 merged.
    const TagSummary* survivor = chosen.front();
    for (const TagSummary* tag : chosen)
        if (tag->count > survivor->count) survivor = tag;
    Merge plan{survivor->id, {}};
    for (const TagSummary* tag : chosen)
        if (tag != survivor) plan.merged.push_back(tag->id);
    return plan;
}

QString AllTagsSheet::mergeTitle(std::size_t count) {
    return QString("合并 %1 个标签").arg(qulonglong(count));
}

AllTagsSheet::AllTagsSheet(AppModel& model, QWidget* parent) : QDialog(parent), model_(model) {
    setWindowTitle("所有标签");
    setWindowModality(Qt::WindowModal);
    setFixedSize(460, 520);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 14, 14, 14);
    auto* title = new QLabel("所有标签", this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    header->addWidget(title);
    header->addStretch(1);
    filter_ = new QLineEdit(this);
    filter_->setPlaceholderText("筛选");
    filter_->setAccessibleName("筛选");
    filter_->setFixedWidth(180);
    header->addWidget(filter_);
    column->addLayout(header);

    auto* body = new QWidget(this);
    auto* stack = new QStackedLayout(body);
    // StackAll keeps both widgets showing at once instead of only the current one, so rebuild
    // decides by setVisible which of them is seen.
    stack->setStackingMode(QStackedLayout::StackAll);
    list_ = new QListWidget(body);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    empty_ = new EmptyState("还没有标签", EmptyIllustration::records,
                            "给文档加标签，或开启 AI 整理自动打标签。", nullptr, body);
    stack->addWidget(empty_);
    stack->addWidget(list_);
    column->addWidget(body, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(14, 14, 14, 14);
    // Its own spacing: a nested layout takes the column's, which is none.
    footer->setSpacing(8);
    auto* hint = new QLabel("双击打开标签；右键编辑名称与图标、换颜色、固定到侧栏。", this);
    hint->setWordWrap(true);
    descriptionStyle(hint);
    footer->addWidget(hint, 1);
    merge_ = new QPushButton(this);
    merge_->setToolTip("都并入数量最多的那个");
    // A push button in a dialog is auto-default and would take over Return once focused; this
    // leaves Return to the done button.
    merge_->setAutoDefault(false);
    footer->addWidget(merge_);
    done_ = new QPushButton("完成", this);
    done_->setDefault(true);
    footer->addWidget(done_);
    column->addLayout(footer);

    connect(filter_, &QLineEdit::textChanged, this, &AllTagsSheet::rebuild);
    connect(&model_, &AppModel::summaryChanged, this, &AllTagsSheet::rebuild);
    connect(list_, &QListWidget::itemSelectionChanged, this, &AllTagsSheet::followListSelection);
    // Rows carry their tag id in UserRole, and this is how clicks, menus and selection find the
    // tag again. Row numbers would not do, since they shift with the filter.
    connect(list_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { open(item->data(Qt::UserRole).toLongLong()); });
    connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QListWidgetItem* item = list_->itemAt(at);
        if (!item) return;
        const auto id = item->data(Qt::UserRole).toLongLong();
        // Looks the tag up afresh by id, so the menu gets the model's current data and not what
        // the row was built from. If the tag has gone meanwhile, no menu opens.
        for (const TagSummary& tag : model_.summary().tags) {
            if (tag.id != id) continue;
            auto* menu = new TagMenu(
                model_, tag, [this](NameIconSheet::Target target) { edit(std::move(target)); }, this);
            // Each right click makes a new menu; without this, closed ones would pile up as
            // children of the sheet until it is destroyed.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(list_->viewport()->mapToGlobal(at));
            return;
        }
    });
    connect(merge_, &QPushButton::clicked, this, &AllTagsSheet::mergeSelected);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    rebuild();
}

std::vector<std::int64_t> AllTagsSheet::shownIDs() const {
    std::vector<std::int64_t> ids;
    for (int row = 0; row < list_->count(); ++row)
        ids.push_back(list_->item(row)->data(Qt::UserRole).toLongLong());
    return ids;
}

// Builds the widget shown for one tag: dot, name, a pin if pinned, and the count at the right
// edge. It has no parent yet; rebuild hands it to the list, which then owns it.
QWidget* AllTagsSheet::row(const TagSummary& tag) {
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(6, 2, 10, 2);
    layout->setSpacing(8);
    std::optional<QString> emoji;
    if (tag.emoji) emoji = QString::fromStdString(*tag.emoji);
    layout->addWidget(new TagDotLabel(TagDot(tag.color, emoji, 10), line));
    auto* name = new QLabel(QString::fromStdString(tag.name), line);
    // Tag names are free text, so a name such as <b>x</b> must appear as typed and not as
    // formatting.
    name->setTextFormat(Qt::PlainText);
    layout->addWidget(name);
    if (tag.pinned) {
        auto* pin = new QLabel(line);
        pin->setPixmap(Symbol::icon("pin.fill", Color::secondary()).pixmap(11, 11));
        pin->setToolTip("已固定到侧栏");
        pin->setObjectName("pinned");
        layout->addWidget(pin);
    }
    layout->addStretch(1);
    auto* count = new QLabel(QString::number(tag.count), line);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(count->font().pointSizeF());
    count->setFont(digits);
    QPalette secondary = count->palette();
    secondary.setColor(QPalette::WindowText, Color::secondary());
    count->setPalette(secondary);
    // followSelection recognises the count label by this name and gives it back the secondary
    // colour when the row is deselected.
    count->setObjectName("count");
    layout->addWidget(count);
    // Lets mouse events fall through to the list beneath; otherwise the labels would lie between
    // the pointer and the list's selection, double click and context menu.
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    return line;
}

void AllTagsSheet::rebuild() {
    // Clearing and reselecting rows emits itemSelectionChanged. Without the flag,
    // followListSelection would run on half-built rows and erase the ids of those not yet
    // reselected.
    rebuilding_ = true;
    list_->clear();
    for (const TagSummary& tag : shownTags(model_.summary().tags, filter_->text())) {
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, qlonglong(tag.id));
        // The item has no text of its own because a widget draws it, so the name and count are
        // given to screen readers here.
        item->setData(Qt::AccessibleTextRole,
                      QString::fromStdString(tag.name) + "，" + QString::number(tag.count));
        QWidget* line = row(tag);
        // The list takes the row height from the item, not from its widget. A line that wants 24
        // pixels gets 28, and one that wants 34 gets 34; the width of 0 asks for no horizontal
        // room.
        item->setSizeHint(QSize(0, std::max(28, line->sizeHint().height())));
        list_->setItemWidget(item, line);
        item->setSelected(selection_.count(tag.id) > 0);
    }
    rebuilding_ = false;
    // Over the list only when the library has no tag at all, not merely none that matches.
    empty_->setVisible(model_.summary().tags.empty());
    list_->setVisible(!model_.summary().tags.empty());
    // Needed even when the selection is unchanged, since the new row widgets start with unselected
    // colours.
    followSelection();
}

// The rows the user (de)selected; selected tags hidden by the filter stay selected.
void AllTagsSheet::followListSelection() {
    if (rebuilding_) return;
    for (int row = 0; row < list_->count(); ++row) {
        const auto id = list_->item(row)->data(Qt::UserRole).toLongLong();
        if (list_->item(row)->isSelected())
            selection_.insert(id);
        else
            selection_.erase(id);
    }
    followSelection();
}

// Replaces the selection from code and mirrors it onto the rows. Ids without a row are kept too,
// and show as selected once a rebuild lists them.
void AllTagsSheet::setSelection(std::set<std::int64_t> selection) {
    selection_ = std::move(selection);
    rebuilding_ = true;
    for (int row = 0; row < list_->count(); ++row)
        list_->item(row)->setSelected(selection_.count(list_->item(row)->data(Qt::UserRole).toLongLong()) >
                                      0);
    rebuilding_ = false;
    followSelection();
}

// Brings the colours and the merge button into line with the selection; to be called after each
// change to the rows or to selection_.
void AllTagsSheet::followSelection() {
    // The row's own labels take the selection's text colour, as the list's plain rows do.
    for (int row = 0; row < list_->count(); ++row) {
        QWidget* line = list_->itemWidget(list_->item(row));
        if (!line) continue;
        const bool selected = list_->item(row)->isSelected();
        for (QLabel* label : line->findChildren<QLabel*>()) {
            QPalette palette = label->palette();
            // The normal colour is worked out anew each time, because the label's own palette may
            // still hold the highlight colour from an earlier pass.
            const QColor normal = label->objectName() == "count"
                                      ? Color::secondary()
                                      : QApplication::palette().color(QPalette::WindowText);
            const QColor shown = selected ? QApplication::palette().color(QPalette::HighlightedText) : normal;
            // Inside the list the labels draw in the Text role, elsewhere in WindowText.
            palette.setColor(QPalette::WindowText, shown);
            palette.setColor(QPalette::Text, shown);
            label->setPalette(palette);
        }
    }
    // Counts ids, not highlighted rows: with two tags selected and one hidden by the filter, the
    // button still offers to merge 2.
    merge_->setVisible(selection_.size() >= 2);
    merge_->setText(mergeTitle(selection_.size()));
}

void AllTagsSheet::mergeSelected() {
    // The plan holds ids by value and is complete before the first merge, so a summary that
    // changes during the loop cannot disturb it.
    const auto plan = mergePlan(model_.summary().tags, selection_);
    if (!plan) return;
    for (std::int64_t id : plan->merged)
        model_.mergeTag(id, plan->survivor);
    // The merged ids are dropped and the survivor stays selected, which also hides the merge
    // button.
    setSelection({plan->survivor});
}

// Empties the search before selecting the tag, so that earlier search text is not left standing
// beside the new selection.
void AllTagsSheet::open(std::int64_t tagID) {
    model_.setSearchText("");
    model_.setSidebarSelection(SidebarItem::tag(tagID));
    accept();
}

// Keeps at most one editing sheet: an open one is cut off from this dialog and closed before the
// next is made. editing_ is a QPointer, so it turns null by itself when the closed sheet is
// deleted.
void AllTagsSheet::edit(NameIconSheet::Target target) {
    if (editing_) {
        editing_->disconnect(this);
        editing_->close();
    }
    auto* sheet = new NameIconSheet(model_, std::move(target), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    editing_ = sheet;
    sheet->open();
}

} // namespace quillet
