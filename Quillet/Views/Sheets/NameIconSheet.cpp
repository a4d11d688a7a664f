/*
 * Edits the name and emoji of either a tag or a folder, held together in one variant that decides
 * the title, the starting values and the model call made on saving. One update function runs at
 * opening, on each change of the name and on each summary change; it enables the save button and
 * shows or hides the merge hint. Saving reads the fields, passes the original target along with
 * the new texts and closes.
 */
#include "Views/Sheets/NameIconSheet.hpp"

#include "Platform/Unicode.hpp"
#include "Views/Color.hpp"
#include "Views/Sheets/SheetText.hpp"
#include "Views/TagViews/CollectionIcon.hpp"
#include "Views/TagViews/EmojiIconButton.hpp"
#include "Views/TagViews/TagDot.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillet {

// The prefix keeps the two kinds apart, since a tag and a collection may share the number 3.
std::string NameIconSheet::Target::id() const {
    if (auto* tag = std::get_if<TagSummary>(&value)) return "tag-" + std::to_string(tag->id);
    return "collection-" + std::to_string(std::get<DocumentCollection>(value).id);
}

QString NameIconSheet::title(const Target& target) {
    if (std::holds_alternative<TagSummary>(target.value)) return "编辑标签";
    return std::get<DocumentCollection>(target.value).isSmart() ? "编辑智能文件夹" : "编辑文件夹";
}

std::optional<TagSummary> NameIconSheet::mergeCandidate(const std::vector<TagSummary>& tags,
                                                        std::int64_t editedID, const QString& typed) {
    const std::string wanted = SheetText::query(typed);
    for (const TagSummary& tag : tags) {
        // Skipping the edited tag means that keeping its name, or changing only the case, gives no
        // warning.
        if (tag.id == editedID) continue;
        // Only the typed text is trimmed; the stored name is just lower-cased. Typing " WORK"
        // gives "work", which matches a tag named "Work".
        if (unicode::lowercased(tag.name) == wanted) return tag;
    }
    return std::nullopt;
}

QString NameIconSheet::mergeHint(const std::string& name) {
    return "已经有“" + QString::fromStdString(name) + "”了，保存后两个标签会合并成一个。";
}

NameIconSheet::NameIconSheet(AppModel& model, Target target, QWidget* parent)
    : QDialog(parent), model_(model), target_(std::move(target)) {
    const QString heading = title(target_);
    setWindowTitle(heading);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(340);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    // Makes the dialog follow its layout's size hint, so it grows and shrinks as the merge hint
    // appears and disappears.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* titleLabel = new QLabel(heading, this);
    QFont headline = titleLabel->font();
    headline.setBold(true);
    titleLabel->setFont(headline);
    column->addWidget(titleLabel);

    QIcon defaultIcon;
    QString emoji;
    std::string name;
    if (auto* tag = std::get_if<TagSummary>(&target_.value)) {
        // Built without the tag's emoji, so the default icon is the plain coloured dot even when
        // the tag has one.
        defaultIcon = TagDot(tag->color, std::nullopt, 10).icon();
        emoji = QString::fromStdString(tag->emoji.value_or(""));
        name = tag->name;
    } else {
        const auto& folder = std::get<DocumentCollection>(target_.value);
        defaultIcon = CollectionIcon(folder.isSmart()).icon();
        emoji = QString::fromStdString(folder.emoji.value_or(""));
        name = folder.name;
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    emoji_ = new EmojiIconButton(defaultIcon, emoji, this);
    row->addWidget(emoji_);
    name_ = new QLineEdit(QString::fromStdString(name), this);
    name_->setPlaceholderText("名称");
    name_->setAccessibleName("名称");
    row->addWidget(name_, 1);
    column->addLayout(row);

    hint_ = new QLabel(this);
    // A label guesses the format by default and could render a tag name containing markup; plain
    // text shows it literally.
    hint_->setTextFormat(Qt::PlainText);
    hint_->setWordWrap(true);
    descriptionStyle(hint_);
    // The 340 sheet width less the two margins of 20.
    hint_->setFixedWidth(300);
    column->addWidget(hint_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton("取消", this);
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    save_ = new QPushButton("保存", this);
    save_->setDefault(true);
    buttons->addWidget(save_);
    column->addLayout(buttons);

    connect(name_, &QLineEdit::textChanged, this, &NameIconSheet::follow);
    connect(&model_, &AppModel::summaryChanged, this, &NameIconSheet::follow);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &NameIconSheet::saveAndClose);
    follow();
    name_->selectAll();
}

// Folders never get a hint, because only a tag target looks for a merge candidate. The summary is
// read anew each time, so a tag added or renamed while the sheet is open counts too.
void NameIconSheet::follow() {
    save_->setEnabled(SheetText::hasText(name_->text()));
    std::optional<TagSummary> other;
    if (auto* tag = std::get_if<TagSummary>(&target_.value))
        other = mergeCandidate(model_.summary().tags, tag->id, name_->text());
    hint_->setText(other ? mergeHint(other->name) : QString());
    hint_->setVisible(bool(other));
}

void NameIconSheet::saveAndClose() {
    // The button's enabled state stands for the rule that the name is not blank.
    if (!save_->isEnabled()) return;
    const std::string name = SheetText::trimmedSpacesAndTabs(name_->text());
    std::optional<std::string> emoji;
    // No emoji is passed on as nullopt, not as an empty string.
    if (!emoji_->emoji().isEmpty()) emoji = emoji_->emoji().toStdString();
    if (auto* tag = std::get_if<TagSummary>(&target_.value)) {
        model_.editTag(*tag, name, emoji);
    } else {
        model_.editCollection(std::get<DocumentCollection>(target_.value), name, emoji);
    }
    accept();
}

} // namespace quillet
