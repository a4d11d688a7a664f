/*
 * Binds the scan page's widgets to a presenter that holds the unsaved edits. User input goes from
 * the editors into the presenter, then follow() works out whether saving is possible. In the other
 * direction reload() and showTexts() push the presenter's values into the editors, with loading_
 * set while the texts are written. The report section is separate and follows the model's last
 * report.
 */
#include "Views/SettingsView/ScanSettingsView.hpp"

#include "Views/RootsEditor.hpp"
#include "Views/SettingsView/FormSection.hpp"
#include "Views/SettingsView/ScanReportView.hpp"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace quillet {
namespace {

QStringList toStrings(const std::vector<std::string>& paths) {
    QStringList list;
    for (const auto& path : paths)
        list << QString::fromStdString(path);
    return list;
}

} // namespace

ScanSettingsView::ScanSettingsView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), presenter_(model) {
    QVBoxLayout* column = FormSection::scrollingColumn(this);

    QVBoxLayout* scope = FormSection::add(column, QStringLiteral("扫描范围"));
    roots_ = new RootsEditor({}, scope->parentWidget());
    scope->addWidget(roots_);
    // The editor reports its whole list, so the presenter's copy is replaced, not merged.
    connect(roots_, &RootsEditor::rootsEdited, this, [this](const QStringList& roots) {
        presenter_.roots.clear();
        for (const QString& root : roots)
            presenter_.roots.push_back(root.toStdString());
        follow();
    });

    QVBoxLayout* rules = FormSection::add(column, QStringLiteral("规则"));
    excluded_ = ruleEditor(rules, QStringLiteral("不扫描"));
    included_ = ruleEditor(rules, QStringLiteral("白名单（隐藏目录或被排除的路径里，照样扫描）"));
    dependencies_ = ruleEditor(rules, QStringLiteral("依赖文档（收录但默认不显示）"));
    FormSection::footer(column,
                        QStringLiteral("每行一条。写名字（如 node_modules）匹配任意位置的同名目录，支持 * "
                                       "通配；写路径（如 ~/.cache）匹配这个路径；写多级（如 "
                                       ".cursor/extensions）匹配连续的几级目录。隐藏目录默认不扫，"
                                       "需要的放进白名单。"));

    QVBoxLayout* actions = FormSection::add(column, QString());
    auto* buttons = new QHBoxLayout;
    restore_ = new QPushButton(QStringLiteral("恢复默认规则"), actions->parentWidget());
    restore_->setAutoDefault(false);
    save_ = new QPushButton(QStringLiteral("保存并重新扫描"), actions->parentWidget());
    // In a dialog, Enter presses this button when no auto-default button has the focus.
    save_->setDefault(true);
    buttons->addWidget(restore_);
    buttons->addStretch(1);
    buttons->addWidget(save_);
    actions->addLayout(buttons);
    // The presenter changes first, then the editors are filled from it. The roots stay as edited,
    // and nothing is saved yet.
    connect(restore_, &QPushButton::clicked, this, [this] {
        presenter_.restoreDefaults();
        showTexts();
    });
    connect(save_, &QPushButton::clicked, this, [this] {
        // Checked at the moment of the click too, so apply() is not reached with an empty root
        // list or without changes.
        if (!presenter_.canSave()) return;
        presenter_.apply();
        follow();
    });

    QVBoxLayout* last = FormSection::add(column, QStringLiteral("上次扫描"));
    report_ = new ScanReportView(last->parentWidget());
    last->addWidget(report_);
    column->addStretch(1);
    // Shown once by hand, since the signal below only reports later changes.
    report_->show(model_.lastReport());
    connect(&model_, &AppModel::lastReportChanged, this, [this] { report_->show(model_.lastReport()); });
    // A configuration change only re-evaluates the save button; the edits on the page stay.
    connect(&model_, &AppModel::configurationChanged, this, &ScanSettingsView::follow);
    // Comes last because it fills the editors and sets the save button, which must exist by then.
    reload();
}

// Appends a caption and its editor to the section. One handler serves the three editors and finds
// its target by comparing pointers, so the caller must store the returned editor in its member
// before the text can change.
QPlainTextEdit* ScanSettingsView::ruleEditor(QVBoxLayout* rows, const QString& title) {
    rows->addWidget(FormSection::plain(title, rows->parentWidget()));
    auto* editor = new QPlainTextEdit(rows->parentWidget());
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Scaled from the editor's normal font: 10 pt gives 9.2 pt.
    mono.setPointSizeF(editor->font().pointSizeF() * 0.92);
    editor->setFont(mono);
    editor->setFixedHeight(96);
    // Tab moves on to the next control instead of entering a tab character.
    editor->setTabChangesFocus(true);
    editor->setAccessibleName(title);
    rows->addWidget(editor);
    connect(editor, &QPlainTextEdit::textChanged, this, [this, editor] {
        // Text set by showTexts() came from the presenter and must not be written back.
        if (loading_) return;
        const QString text = editor->toPlainText();
        if (editor == excluded_) presenter_.excluded = text;
        if (editor == included_) presenter_.included = text;
        if (editor == dependencies_) presenter_.dependencies = text;
        follow();
    });
    return editor;
}

void ScanSettingsView::reload() {
    presenter_.load();
    // load() has just replaced the presenter's roots and texts, so both kinds of editor are
    // refilled and unsaved edits go.
    roots_->setRoots(toStrings(presenter_.roots));
    showTexts();
}

void ScanSettingsView::showTexts() {
    // setPlainText() emits textChanged. The flag silences the handler through all three calls, and
    // follow() then runs once for the final state.
    loading_ = true;
    excluded_->setPlainText(presenter_.excluded);
    included_->setPlainText(presenter_.included);
    dependencies_->setPlainText(presenter_.dependencies);
    loading_ = false;
    follow();
}

void ScanSettingsView::follow() {
    // Judged from the presenter's copy, not the widgets, so the copy must be up to date before
    // this is called.
    save_->setEnabled(presenter_.canSave());
}

void ScanSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window coming back from the task bar keeps the edits; a page brought into view starts
    // from what is saved.
    if (!event->spontaneous()) reload();
}

} // namespace quillet
