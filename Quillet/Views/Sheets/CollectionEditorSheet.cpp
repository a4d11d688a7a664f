#include "Views/Sheets/CollectionEditorSheet.hpp"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillet {

CollectionEditorSheet::CollectionEditorSheet(AppModel& model, CollectionEditorState state, QWidget* parent)
    : QDialog(parent), model_(model), state_(std::move(state)) {
    const bool isNew = !state_.collectionID;
    setWindowTitle(state_.isSmart ? (isNew ? "新建智能文件夹" : "编辑智能文件夹")
                                  : (isNew ? "新建文件夹" : "编辑文件夹"));
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(380);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    name_ = new QLineEdit(QString::fromStdString(state_.name), this);
    emoji_ = new QLineEdit(QString::fromStdString(state_.emoji), this);
    emoji_->setPlaceholderText("一个表情，可不填");
    form->addRow("名称", name_);
    form->addRow("图标", emoji_);
    layout->addLayout(form);
    auto* explanation = new QLabel(state_.isSmart ? "按条件自动收集文档，只记在 Quillet 里，不移动文件。"
                                                  : "手动拖文档进去，只记在 Quillet 里，不移动文件。",
                                   this);
    explanation->setWordWrap(true);
    explanation->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(explanation);
    auto* buttons = new QDialogButtonBox(this);
    save_ = buttons->addButton(isNew ? "创建" : "保存", QDialogButtonBox::AcceptRole);
    buttons->addButton("取消", QDialogButtonBox::RejectRole);
    save_->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CollectionEditorSheet::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    name_->selectAll();
}

void CollectionEditorSheet::save() {
    state_.name = name_->text().toStdString();
    state_.emoji = emoji_->text().trimmed().toStdString();
    model_.saveCollection(state_);
    accept();
}

} // namespace quillet
