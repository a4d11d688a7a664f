#include "Views/Sheets/NameIconSheet.hpp"

#include "Platform/Unicode.hpp"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillet {

std::string NameIconSheet::Target::id() const {
    if (auto* tag = std::get_if<TagSummary>(&value)) return "tag-" + std::to_string(tag->id);
    return "collection-" + std::to_string(std::get<DocumentCollection>(value).id);
}

NameIconSheet::NameIconSheet(AppModel& model, Target target, QWidget* parent)
    : QDialog(parent), model_(model), target_(std::move(target)) {
    const bool isTag = std::holds_alternative<TagSummary>(target_.value);
    setWindowTitle(isTag ? "编辑标签" : "编辑文件夹");
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(380);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    name_ = new QLineEdit(this);
    emoji_ = new QLineEdit(this);
    emoji_->setPlaceholderText("一个表情，可不填");
    form->addRow("名称", name_);
    form->addRow("图标", emoji_);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(this);
    save_ = buttons->addButton("保存", QDialogButtonBox::AcceptRole);
    buttons->addButton("取消", QDialogButtonBox::RejectRole);
    save_->setDefault(true);
    layout->addWidget(buttons);

    std::visit(
        [this](const auto& shown) {
            name_->setText(QString::fromStdString(shown.name));
            emoji_->setText(QString::fromStdString(shown.emoji.value_or("")));
        },
        target_.value);
    auto follow = [this] { save_->setEnabled(!name_->text().trimmed().isEmpty()); };
    connect(name_, &QLineEdit::textChanged, this, follow);
    follow();
    connect(buttons, &QDialogButtonBox::accepted, this, &NameIconSheet::saveAndClose);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void NameIconSheet::saveAndClose() {
    const std::string name = name_->text().trimmed().toStdString();
    if (name.empty()) return;
    const std::string typed = emoji_->text().trimmed().toStdString();
    std::optional<std::string> emoji;
    if (!typed.empty()) emoji = std::string(unicode::prefixGraphemes(typed, 1));
    if (auto* tag = std::get_if<TagSummary>(&target_.value)) {
        model_.editTag(*tag, name, emoji);
    } else {
        model_.editCollection(std::get<DocumentCollection>(target_.value), name, emoji);
    }
    accept();
}

} // namespace quillet
