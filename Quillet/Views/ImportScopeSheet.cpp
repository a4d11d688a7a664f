/*
 * Wraps the import form in a dialog with a title and a default button that accepts it. The form
 * gets the model directly, so accepting carries no data back to the caller.
 */
#include "Views/ImportScopeSheet.hpp"

#include "Views/ImportScopeForm.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillet {

ImportScopeSheet::ImportScopeSheet(AppModel& model, QWidget* parent) : QDialog(parent) {
    setWindowTitle("收录范围");
    auto* layout = new QVBoxLayout(this);
    // Wrapped notes need their full height: the sheet follows its content's size.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    auto* title = new QLabel("收录范围", this);
    QFont font = title->font();
    // Scales the inherited size, so 13 pt becomes 14.95 pt.
    font.setPointSizeF(font.pointSizeF() * 1.15);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    layout->addWidget(title);
    form_ = new ImportScopeForm(model, this);
    // 420 wide: a sheet of 460 less the left and right margins of 20 set above. Change them
    // together.
    form_->setFixedWidth(460 - 2 * 20);
    layout->addWidget(form_);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* done = new QPushButton("完成", this);
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(done);
    layout->addLayout(buttons);
}

} // namespace quillet
