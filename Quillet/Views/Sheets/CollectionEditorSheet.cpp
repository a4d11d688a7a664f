/*
 * Builds the folder editor on a private copy of the editor state and, for a smart folder, keeps a
 * delayed match count in step with its conditions. The query in that state is the source of truth:
 * widgets are filled from it, and each condition signal goes through one edit function that
 * changes it and restarts the count only when something differs. Tag, source and project rows are
 * deleted and rebuilt when the model's summary changes, and their ticks are read back from the
 * query. Counts finish asynchronously and are ordered by generation numbers. Saving passes the
 * whole state to the model, then accepts the dialog.
 */
#include "Views/Sheets/CollectionEditorSheet.hpp"

#include "LibraryCore/Service/LibraryService.hpp"
#include "Support/BackgroundCall.hpp"
#include "Views/Color.hpp"
#include "Views/Sheets/SheetText.hpp"
#include "Views/TagViews/CollectionIcon.hpp"
#include "Views/TagViews/EmojiIconButton.hpp"
#include "Views/TagViews/TagDot.hpp"
#include "Views/WhenFinished.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillet {
namespace {

// A plain folder never builds its condition sections, so their pointers stay null and the result
// is empty. Only direct children that are check boxes count, which leaves out the "no tags" label
// in the tag section. Children are listed in creation order, which is also the row order.
std::vector<QCheckBox*> togglesOf(const QGroupBox* section) {
    std::vector<QCheckBox*> toggles;
    if (!section) return toggles;
    for (auto* toggle : section->findChildren<QCheckBox*>(QString(), Qt::FindDirectChildrenOnly))
        toggles.push_back(toggle);
    return toggles;
}

// Deletes at once instead of using deleteLater: the rebuild looks for remaining toggles right
// afterwards, and pending ones would still be found as children. Deleting a widget also takes it
// out of its layout. The pointers are gathered into a vector first, so the child list can shrink
// during the loop.
void clearToggles(QGroupBox* section) {
    for (QCheckBox* toggle : togglesOf(section))
        delete toggle;
}

QString text(std::string_view utf8) {
    // A string_view need not end in a null byte, so the length is passed along with the pointer.
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

QLabel* explanation(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    descriptionStyle(label);
    return label;
}

} // namespace

// --- rules -------------------------------------------------------------------------------------

std::vector<TagSummary> CollectionEditorSheet::tagRows(const LibrarySummary& summary) {
    // Clamps the end so the iterator never passes the list: 55 tags give the first 40, 3 tags give
    // all 3.
    const auto end = summary.tags.begin() + std::ptrdiff_t(std::min(summary.tags.size(), tagRowLimit));
    return {summary.tags.begin(), end};
}

std::vector<DocumentSource> CollectionEditorSheet::sourceRows(const LibrarySummary& summary) {
    std::vector<DocumentSource> rows;
    // Walking the fixed list of sources, not the summary's map, sets the row order. A source that
    // is missing from the map or has a count of 0 gets no row.
    for (DocumentSource source : allDocumentSources) {
        auto found = summary.sources.find(source);
        if (found != summary.sources.end() && found->second >= 1) rows.push_back(source);
    }
    return rows;
}

// The root is the value a query stores for a project, so a project without one cannot be a
// condition. The row builder dereferences root without checking and depends on this filter.
std::vector<ProjectSummary> CollectionEditorSheet::projectRows(const LibrarySummary& summary) {
    std::vector<ProjectSummary> rows;
    for (const ProjectSummary& project : summary.projects)
        if (project.root) rows.push_back(project);
    return rows;
}

QString CollectionEditorSheet::countLine(std::int64_t count) {
    return "现在有 " + QLocale().toString(qlonglong(count)) + " 篇符合条件";
}

const std::vector<std::pair<QString, std::optional<std::int64_t>>>& CollectionEditorSheet::ageChoices() {
    // Built once on first use, so the returned reference stays valid. A position in this list is
    // also the row index in the age picker: row 2 means 7 days, and row 0 holds nullopt, no limit.
    // Reordering entries therefore changes both sides together.
    static const std::vector<std::pair<QString, std::optional<std::int64_t>>> choices = {
        {"不限", std::nullopt}, {"最近 1 天", 1}, {"最近 7 天", 7}, {"最近 30 天", 30}, {"最近 90 天", 90}};
    return choices;
}

CollectionEditorSheet::Counter CollectionEditorSheet::libraryCounter() {
    return [](const std::shared_ptr<LibraryService>& service, SmartQuery query) {
        // The query travels by value into the task, so later edits in the sheet cannot change it
        // while the read is running.
        return BackgroundCall::read(service, [query = std::move(query)](LibraryQueries& queries) {
            return queries.count(DocumentFilter::smart(query));
        });
    };
}

// --- the sheet ---------------------------------------------------------------------------------

CollectionEditorSheet::CollectionEditorSheet(AppModel& model, CollectionEditorState state, QWidget* parent,
                                             Counter counter)
    : QDialog(parent), model_(model), state_(std::move(state)), counter_(std::move(counter)) {
    // A state without a collection ID describes a folder that does not exist yet; this picks the
    // title and the label of the save button.
    const bool isNew = !state_.collectionID;
    setWindowTitle(state_.isSmart ? (isNew ? "新建智能文件夹" : "编辑智能文件夹")
                                  : (isNew ? "新建文件夹" : "编辑文件夹"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(520, state_.isSmart ? 600 : 260);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* form = new QWidget(scroll);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(20, 16, 20, 8);
    column->setSpacing(12);

    auto* basics = new QGroupBox(form);
    auto* basicsForm = new QFormLayout(basics);
    name_ = new QLineEdit(QString::fromStdString(state_.name), basics);
    name_->setAccessibleName("名称");
    basicsForm->addRow("名称", name_);
    emoji_ = new EmojiIconButton(CollectionIcon(state_.isSmart).icon(), QString::fromStdString(state_.emoji),
                                 basics);
    basicsForm->addRow("图标", emoji_);
    column->addWidget(basics);

    // For a plain folder the condition widgets are never created and their accessors return null.
    // This step also runs before count_ exists, so nothing in it may show a count; each widget
    // gets its initial value before its signal is connected, which keeps setup from starting one.
    if (state_.isSmart) {
        buildConditions(column);
    } else {
        column->addWidget(
            explanation("把文档从列表拖到侧栏的这个文件夹上，或在文档右键菜单里选“添加到文件夹”。只记在 "
                        "Quillet 里，不会移动文件。",
                        form));
    }
    column->addStretch(1);
    scroll->setWidget(form);
    outer->addWidget(scroll, 1);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 16, 16, 16);
    // Its own spacing: a nested layout takes the outer one's, which is none.
    bar->setSpacing(8);
    count_ = new QLabel(this);
    descriptionStyle(count_);
    count_->hide();
    bar->addWidget(count_);
    bar->addStretch(1);
    auto* cancel = new QPushButton("取消", this);
    // Push buttons in a dialog are auto-default unless told otherwise and take over the Enter key
    // when focused. Switching that off leaves Enter with the save button.
    cancel->setAutoDefault(false);
    bar->addWidget(cancel);
    save_ = new QPushButton(isNew ? "创建" : "保存", this);
    save_->setDefault(true);
    bar->addWidget(save_);
    outer->addLayout(bar);

    connect(name_, &QLineEdit::textChanged, this,
            [this](const QString& text) { state_.name = text.toStdString(); });
    connect(emoji_, &EmojiIconButton::emojiChanged, this,
            [this](const QString& emoji) { state_.emoji = emoji.toStdString(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &CollectionEditorSheet::save);
    name_->selectAll();
    // Starts the first count for the conditions the sheet opened with. It comes last because the
    // result is written to count_; for a plain folder it returns at once.
    countMatches();
}

CollectionEditorSheet::~CollectionEditorSheet() = default;

void CollectionEditorSheet::buildConditions(QVBoxLayout* column) {
    // The column must already be installed on the form, since the group boxes take their parent
    // from it.
    QWidget* form = column->parentWidget();
    auto* conditions = new QGroupBox("条件", form);
    auto* conditionForm = new QFormLayout(conditions);
    text_ = new QLineEdit(QString::fromStdString(state_.query.text), conditions);
    text_->setPlaceholderText("包含文字（可空）");
    text_->setAccessibleName("包含文字（可空）");
    conditionForm->addRow(text_);
    meaning_ = new QComboBox(conditions);
    meaning_->addItems({"关键词", "按意思"});
    // Index 0 is keyword matching and index 1 matching by meaning; the handler below decodes with
    // the same index == 1 test, so the two items must keep their order.
    meaning_->setCurrentIndex(state_.query.matchesMeaning ? 1 : 0);
    meaning_->setAccessibleName("文字怎么匹配");
    conditionForm->addRow("文字怎么匹配", meaning_);
    // The form layout created this label itself from the row text. It is fetched so that it can be
    // hidden together with the picker.
    meaningRow_ = conditionForm->labelForField(meaning_);
    age_ = new QComboBox(conditions);
    for (const auto& [label, days] : ageChoices()) {
        age_->addItem(label);
        // Selects the row whose days equal the stored value, so 30 selects index 3 and nullopt
        // selects index 0. The item just added is always at count() - 1.
        if (days == state_.query.modifiedWithinDays) age_->setCurrentIndex(age_->count() - 1);
    }
    age_->setAccessibleName("修改时间");
    conditionForm->addRow("修改时间", age_);
    unread_ = new QCheckBox("只看未读", conditions);
    unread_->setChecked(state_.query.onlyUnread);
    changed_ = new QCheckBox("只看已变更", conditions);
    changed_->setChecked(state_.query.onlyChanged);
    starred_ = new QCheckBox("只看已收藏", conditions);
    starred_->setChecked(state_.query.onlyStarred);
    conditionForm->addRow(unread_);
    conditionForm->addRow(changed_);
    conditionForm->addRow(starred_);
    column->addWidget(conditions);

    auto followText = [this] {
        // The picker goes while the text is blank; its choice stays in the query.
        const bool shown = SheetText::hasText(text_->text());
        meaning_->setVisible(shown);
        if (meaningRow_) meaningRow_->setVisible(shown);
    };
    // Sets the first visibility by hand, because the text was filled in before the signal is
    // connected.
    followText();
    // The query takes the text as typed, without trimming. Two spaces hide the picker but still
    // change the query and restart the count.
    connect(text_, &QLineEdit::textChanged, this, [this, followText](const QString& text) {
        followText();
        editQuery([&](SmartQuery& query) { query.text = text.toStdString(); });
    });
    connect(meaning_, &QComboBox::currentIndexChanged, this,
            [this](int index) { editQuery([&](SmartQuery& query) { query.matchesMeaning = index == 1; }); });
    connect(age_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // A combo box reports -1 when it has no current item, and the index goes straight into the
        // choices vector below.
        if (index < 0 || std::size_t(index) >= ageChoices().size()) return;
        editQuery(
            [&](SmartQuery& query) { query.modifiedWithinDays = ageChoices()[std::size_t(index)].second; });
    });
    connect(unread_, &QCheckBox::toggled, this,
            [this](bool on) { editQuery([&](SmartQuery& query) { query.onlyUnread = on; }); });
    connect(changed_, &QCheckBox::toggled, this,
            [this](bool on) { editQuery([&](SmartQuery& query) { query.onlyChanged = on; }); });
    connect(starred_, &QCheckBox::toggled, this,
            [this](bool on) { editQuery([&](SmartQuery& query) { query.onlyStarred = on; }); });

    tagSection_ = new QGroupBox("标签（任一）", form);
    auto* tagColumn = new QVBoxLayout(tagSection_);
    noTags_ = explanation("还没有标签", tagSection_);
    tagColumn->addWidget(noTags_);
    column->addWidget(tagSection_);
    sourceSection_ = new QGroupBox("来源（任一）", form);
    // Constructing a layout with the group box as parent installs it there; rows are added later
    // through the section's layout().
    new QVBoxLayout(sourceSection_);
    column->addWidget(sourceSection_);
    kindSection_ = new QGroupBox("类型（任一）", form);
    new QVBoxLayout(kindSection_);
    // The kinds are a fixed list, so these rows are built once here and take no part in the
    // summary rebuild.
    for (DocumentKind kind : allDocumentKinds) {
        auto* toggle = new QCheckBox(text(displayName(kind)), kindSection_);
        toggle->setProperty("member", text(storedName(kind)));
        // Ticked before the signal is connected, so restoring a stored choice does not count as an
        // edit.
        toggle->setChecked(std::find(state_.query.kinds.begin(), state_.query.kinds.end(), kind) !=
                           state_.query.kinds.end());
        connect(toggle, &QCheckBox::toggled, this, [this, kind](bool on) {
            editQuery([&](SmartQuery& query) { setMember(query.kinds, kind, on); });
        });
        kindSection_->layout()->addWidget(toggle);
    }
    column->addWidget(kindSection_);
    projectSection_ = new QGroupBox("项目（任一）", form);
    new QVBoxLayout(projectSection_);
    column->addWidget(projectSection_);

    // Fills the rows once now; the connection below only covers later summary changes.
    rebuildSummaryRows();
    connect(&model_, &AppModel::summaryChanged, this, &CollectionEditorSheet::rebuildSummaryRows);
}

// The tag, source and project rows follow the summary while the sheet is open; members the
// query holds without a row stay in it.
void CollectionEditorSheet::rebuildSummaryRows() {
    const LibrarySummary& summary = model_.summary();
    // Each section is emptied before it is refilled, otherwise every summary change would add a
    // second set of rows. No choice is lost, because the ticks come from the query and not from
    // the old toggles.
    clearToggles(tagSection_);
    noTags_->setVisible(summary.tags.empty());
    for (const TagSummary& tag : tagRows(summary)) {
        auto* toggle = new QCheckBox(QString::fromStdString(tag.name), tagSection_);
        std::optional<QString> emoji;
        if (tag.emoji) emoji = QString::fromStdString(*tag.emoji);
        toggle->setIcon(TagDot(tag.color, emoji, 10).icon());
        toggle->setProperty("member", qlonglong(tag.id));
        const auto& ids = state_.query.tagIDs;
        toggle->setChecked(std::find(ids.begin(), ids.end(), tag.id) != ids.end());
        // Captures the ID by value: the tag belongs to a temporary list that is gone when the loop
        // ends, while the toggle lives on.
        connect(toggle, &QCheckBox::toggled, this, [this, id = tag.id](bool on) {
            editQuery([&](SmartQuery& query) { setMember(query.tagIDs, id, on); });
        });
        tagSection_->layout()->addWidget(toggle);
    }

    clearToggles(sourceSection_);
    for (DocumentSource source : sourceRows(summary)) {
        auto* toggle = new QCheckBox(text(displayName(source)), sourceSection_);
        toggle->setProperty("member", text(storedName(source)));
        const auto& sources = state_.query.sources;
        toggle->setChecked(std::find(sources.begin(), sources.end(), source) != sources.end());
        connect(toggle, &QCheckBox::toggled, this, [this, source](bool on) {
            editQuery([&](SmartQuery& query) { setMember(query.sources, source, on); });
        });
        sourceSection_->layout()->addWidget(toggle);
    }
    // With no rows left the whole group is hidden, title included. This relies on the old toggles
    // having been deleted already.
    sourceSection_->setVisible(!togglesOf(sourceSection_).empty());

    clearToggles(projectSection_);
    projectSection_->setVisible(!summary.projects.empty());
    for (const ProjectSummary& project : projectRows(summary)) {
        auto* toggle = new QCheckBox(QString::fromStdString(project.name), projectSection_);
        toggle->setToolTip(QString::fromStdString(*project.root));
        // The root identifies a project here, not its name, so two projects with the same name
        // remain separate conditions.
        toggle->setProperty("member", QString::fromStdString(*project.root));
        const auto& roots = state_.query.projectRoots;
        toggle->setChecked(std::find(roots.begin(), roots.end(), *project.root) != roots.end());
        connect(toggle, &QCheckBox::toggled, this, [this, root = *project.root](bool on) {
            editQuery([&](SmartQuery& query) { setMember(query.projectRoots, root, on); });
        });
        projectSection_->layout()->addWidget(toggle);
    }
}

std::vector<QCheckBox*> CollectionEditorSheet::tagToggles() const {
    return togglesOf(tagSection_);
}
std::vector<QCheckBox*> CollectionEditorSheet::sourceToggles() const {
    return togglesOf(sourceSection_);
}
std::vector<QCheckBox*> CollectionEditorSheet::kindToggles() const {
    return togglesOf(kindSection_);
}
std::vector<QCheckBox*> CollectionEditorSheet::projectToggles() const {
    return togglesOf(projectSection_);
}

// Applies the edit to a copy and compares, so an edit that changes nothing neither touches the
// state nor restarts the count. Condition handlers should go through here; writing to the query
// directly would leave the shown figure behind.
void CollectionEditorSheet::editQuery(const std::function<void(SmartQuery&)>& edit) {
    SmartQuery edited = state_.query;
    edit(edited);
    if (edited == state_.query) return;
    state_.query = std::move(edited);
    countMatches();
}

void CollectionEditorSheet::countMatches() {
    // Plain folders have no conditions to count, and without an open service there is nothing to
    // ask.
    if (!state_.isSmart || !model_.service()) return;
    // The running count skips the rest of its wait and counts the conditions as they are now.
    cancellation_.cancel();
    // A fresh token is needed because the old one stays cancelled and would end the next wait
    // immediately.
    cancellation_ = TaskCancellation();
    const std::uint64_t generation = ++generation_;
    whenFinished(model_.timers().sleep(countDelay, cancellation_), this, [this, generation] {
        // The service is fetched again after the wait, since it may have gone away in the
        // meantime.
        auto service = model_.service();
        if (!service) return;
        // Reads the query now instead of capturing it when the wait began, so a superseded count
        // also uses the latest conditions.
        whenFinished(counter_(service, state_.query), this,
                     [this, generation](const Outcome<std::int64_t>& outcome) {
                         // Results may arrive out of order. If generation 3 has been shown and
                         // generation 2 comes in late, 2 < 3 drops it; if 2 arrives first it is
                         // shown and 3 then replaces it. The mark moves on for failures too, so an
                         // older success cannot bring back a figure after a newer failure.
                         if (generation < shownGeneration_) return;
                         shownGeneration_ = generation;
                         matchCount_ = outcome.ok() ? std::optional(*outcome.value) : std::nullopt;
                         showCount();
                     });
    });
}

// Without a count the label is only hidden and keeps its old text, which is replaced before it
// matters again.
void CollectionEditorSheet::showCount() {
    count_->setVisible(state_.isSmart && matchCount_.has_value());
    if (matchCount_) count_->setText(countLine(*matchCount_));
}

// Takes name and emoji from the widgets once more, so the state matches what is on screen at this
// moment. The name goes out as typed, without trimming.
void CollectionEditorSheet::save() {
    state_.name = name_->text().toStdString();
    state_.emoji = emoji_->emoji().toStdString();
    model_.saveCollection(state_);
    accept();
}

} // namespace quillet
