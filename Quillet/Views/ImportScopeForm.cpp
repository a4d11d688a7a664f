/*
 * Fills the form by replacing one content widget as a whole. rebuild() makes content_, adds a
 * block for each section that has groups to offer, then a divider and the age menu. The helpers
 * read the current choices from model_ and parent what they create to content_, so it has to exist
 * before they run. A checkbox or menu choice is written to the model, and the model's change
 * signals lead back to rebuild().
 */
#include "Views/ImportScopeForm.hpp"

#include "LibraryCore/LibraryLocation.hpp"
#include "Views/Color.hpp"
#include "Views/Symbol.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quillet {
namespace {

// Plain text is forced because a QLabel otherwise guesses the format, and text that looks like
// markup would be rendered instead of shown as it is.
QLabel* plainLabel(const QString& value, QWidget* parent) {
    auto* label = new QLabel(value, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

ImportScopeForm::ImportScopeForm(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The three signals have the same signature, so one loop can connect them all to the same
    // slot.
    for (auto changed :
         {&AppModel::configurationChanged, &AppModel::summaryChanged, &AppModel::lastReportChanged})
        connect(&model_, changed, this, &ImportScopeForm::rebuild);
    rebuild();
}

QString ImportScopeForm::note(ImportScopeGroup group) {
    switch (group) {
    case ImportScopeGroup::appleNotes:
        return "只读同步系统备忘录，不发给 AI";
    case ImportScopeGroup::codeRepo:
        return "桌面、文稿以外的 Git 仓库";
    case ImportScopeGroup::downloads:
        return "常有解压的技能包、项目备份，副本较多";
    case ImportScopeGroup::other:
        return "自己建的文件夹、外接硬盘等";
    case ImportScopeGroup::appWorkspace:
        return "应用每次运行建的时间戳文件夹、AI 工具为任务开的代码副本，几乎全是重复文件";
    // The groups without a note are listed instead of being caught by a default, so a compiler
    // that checks switches over enums can point out a new group that has no decision here.
    case ImportScopeGroup::claudeCode:
    case ImportScopeGroup::codex:
    case ImportScopeGroup::cursor:
    case ImportScopeGroup::gemini:
    case ImportScopeGroup::otherAgent:
    case ImportScopeGroup::agentsMD:
    case ImportScopeGroup::obsidian:
    case ImportScopeGroup::documents:
    case ImportScopeGroup::desktop:
    case ImportScopeGroup::cloud:
        return {}; // their names say it
    }
    // Reached only with a value that is none of the enumerators; the function still has to return
    // something then.
    return {};
}

void ImportScopeForm::rebuild() {
    // The checkbox that was clicked may be the one calling here: delete the old content later.
    if (content_) {
        // deleteLater() takes effect only once control is back in the event loop. Until then the
        // old content must neither show nor take up room beside the new one, so it is hidden and
        // taken out of the layout at once.
        content_->hide();
        layout()->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    // This local hides QWidget::layout(), which is why the outer layout is reached through this->
    // at the end. The cast there holds because the constructor installs a QVBoxLayout.
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (auto section : allImportScopeSections)
        addSection(layout, section);
    auto* divider = new QFrame(content_);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    addAgePicker(layout);
    static_cast<QVBoxLayout*>(this->layout())->addWidget(content_);
}

// Adds a heading and the checkboxes of one section, or nothing at all when none of its groups is
// present, so no heading stands alone.
void ImportScopeForm::addSection(QVBoxLayout* layout, ImportScopeSection section) {
    auto present = model_.presentGroups(groups(section), LibraryLocation::homeFolder());
    if (present.empty()) return;
    auto* heading = new QWidget(content_);
    auto* headingLayout = new QVBoxLayout(heading);
    headingLayout->setContentsMargins(0, 0, 0, 0);
    headingLayout->setSpacing(2);
    // The function needs its namespace here: the variable being declared has the same name and
    // would hide it.
    auto* title = plainLabel(QString::fromUtf8(quillet::title(section)), heading);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    headingLayout->addWidget(title);
    if (section == ImportScopeSection::aiTools) {
        auto* line = plainLabel("它们写的计划、规格、日志与规则", heading);
        descriptionStyle(line);
        headingLayout->addWidget(line);
    }
    layout->addWidget(heading);
    if (section == ImportScopeSection::aiTools) {
        auto* grid = new QGridLayout();
        grid->setVerticalSpacing(10);
        // Fills two columns row by row: n = 0 goes to row 0, column 0, n = 1 to row 0, column 1,
        // and n = 2 to row 1, column 0. With five groups the last one stands alone in row 2.
        for (std::size_t n = 0; n < present.size(); ++n)
            grid->addWidget(checkbox(present[n]), static_cast<int>(n / 2), static_cast<int>(n % 2),
                            Qt::AlignLeft);
        layout->addLayout(grid);
    } else {
        for (auto group : present)
            layout->addWidget(checkbox(group));
    }
}

// Builds a row of box, icon and texts. The row belongs to content_ and goes away with it at the
// next rebuild; the caller only places it.
QWidget* ImportScopeForm::checkbox(ImportScopeGroup group) {
    auto* row = new QWidget(content_);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(6);
    auto* box = new QCheckBox(row);
    box->setObjectName(QString("group-%1").arg(static_cast<int>(group)));
    // Set before toggled is connected below, so showing the stored choice does not write it back
    // to the model.
    box->setChecked(model_.importsGroup(group));
    // The box has no text of its own, since the title is a separate label, so assistive tools need
    // the name given here.
    box->setAccessibleName(QString::fromStdString(displayName(group)));
    rowLayout->addWidget(box, 0, Qt::AlignTop);
    auto* icon = new QLabel(row);
    icon->setObjectName(QString("icon-%1").arg(static_cast<int>(group)));
    icon->setPixmap(Symbol::icon(QString::fromStdString(symbolName(group))).pixmap(16, 16));
    rowLayout->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* title = plainLabel(QString::fromStdString(displayName(group)), row);
    title->setBuddy(box);
    texts->addWidget(title);
    if (auto extra = note(group); !extra.isEmpty()) {
        auto* line = plainLabel(extra, row);
        line->setWordWrap(true);
        descriptionStyle(line);
        texts->addWidget(line);
    }
    rowLayout->addLayout(texts, 1);
    connect(box, &QCheckBox::toggled, this, [this, group](bool on) { model_.setImports(group, on); });
    return row;
}

// Each entry carries its age as an integer in the item data, so the entries' positions need not
// match the enum's values.
void ImportScopeForm::addAgePicker(QVBoxLayout* layout) {
    auto* row = new QHBoxLayout();
    row->addWidget(plainLabel(agePickerTitle, content_));
    auto* picker = new QComboBox(content_);
    picker->setObjectName("agePicker");
    for (auto age : allMaximumAges)
        picker->addItem(QString::fromUtf8(displayName(age)), static_cast<int>(age));
    // findData() gives -1 for an age that is not in the list, which leaves the menu without a
    // selection.
    picker->setCurrentIndex(picker->findData(static_cast<int>(model_.importMaximumAge())));
    // activated is emitted for a choice by the user and not for setCurrentIndex(), so the
    // preselection above never reaches the model.
    connect(picker, &QComboBox::activated, this, [this, picker](int index) {
        model_.setImportMaximumAge(static_cast<ImportFilter::MaximumAge>(picker->itemData(index).toInt()));
    });
    row->addWidget(picker);
    row->addStretch(1);
    layout->addLayout(row);
}

} // namespace quillet
