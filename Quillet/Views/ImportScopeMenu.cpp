/*
 * Rebuilds a menu of checkable group actions and an age submenu from the model. listedGroups()
 * decides what a section offers, label() turns the model's counts and the notes report into one
 * line of text, and the actions write back through the model, whose signals trigger the next
 * rebuild().
 */
#include "Views/ImportScopeMenu.hpp"

#include "LibraryCore/LibraryLocation.hpp"

#include <QActionGroup>
#include <QLocale>

namespace quillet {
namespace {

// Uses the default locale's digit grouping: 1234 becomes "1,234" in an English one.
QString grouped(std::int64_t number) {
    return QLocale().toString(static_cast<qlonglong>(number));
}

} // namespace

ImportScopeMenu::ImportScopeMenu(AppModel& model, QWidget* parent) : QMenu(parent), model_(model) {
    connect(this, &QMenu::aboutToShow, this, &ImportScopeMenu::rebuild);
    for (auto changed : {&AppModel::configurationChanged, &AppModel::summaryChanged,
                         &AppModel::lastReportChanged, &AppModel::appleNotesReportChanged})
        connect(&model_, changed, this, &ImportScopeMenu::rebuild);
    // Filled once here so that the menu has its actions before it is first shown.
    rebuild();
}

std::vector<ImportScopeGroup> ImportScopeMenu::listedGroups(ImportScopeSection section) const {
    return model_.presentGroups(groups(section), LibraryLocation::homeFolder());
}

// Picks the first suffix that applies. A group that is switched off shows only its skipped count,
// if above zero; an unknown count is treated as zero. For Apple Notes a failure replaces the
// count, and locked notes are added to it: 1234 notes with 3 locked read "（1,234，3 篇加锁未收录）", even
// when the first number is 0.
QString ImportScopeMenu::label(ImportScopeGroup group) const {
    QString title = QString::fromUtf8(displayName(group));
    if (!model_.importsGroup(group)) {
        auto skipped = model_.skippedCount(group).value_or(0);
        if (skipped > 0) return title + "（未收录 " + grouped(skipped) + " 篇）";
        return title + "（未收录）";
    }
    auto count = model_.libraryCount(group);
    if (group == ImportScopeGroup::appleNotes && model_.appleNotesReport()) {
        const auto& report = *model_.appleNotesReport();
        if (report.failure == AppleNotesReport::Failure::noAccess) return title + "（需要完全磁盘访问）";
        if (report.failure == AppleNotesReport::Failure::unavailable) return title + "（读取失败）";
        if (report.locked > 0)
            return title + "（" + grouped(count) + "，" + QString::number(report.locked) + " 篇加锁未收录）";
    }
    if (count > 0) return title + "（" + grouped(count) + "）";
    return title;
}

void ImportScopeMenu::rebuild() {
    clear();
    for (auto section : allImportScopeSections) {
        auto listed = listedGroups(section);
        if (listed.empty()) continue;
        // Qualified because QMenu::title() would otherwise be found first.
        auto sectionTitle = quillet::title(section);
        addSection(QString::fromUtf8(sectionTitle));
        for (auto group : listed) {
            QAction* toggle = addAction(label(group));
            toggle->setCheckable(true);
            toggle->setChecked(model_.importsGroup(group));
            // triggered comes from the user's activation, not from setChecked() above. The new
            // value is the opposite of what the model holds at that moment, not the action's own
            // check state.
            connect(toggle, &QAction::triggered, this,
                    [this, group] { model_.setImports(group, !model_.importsGroup(group)); });
        }
    }
    addAgePicker();
}

void ImportScopeMenu::addAgePicker() {
    QMenu* picker = addMenu(agePickerTitle);
    auto* choices = new QActionGroup(picker);
    // Exactly one age can be checked at a time, so choosing one unchecks the previous one.
    choices->setExclusive(true);
    for (auto age : allMaximumAges) {
        auto name = displayName(age);
        QAction* choice = picker->addAction(QString::fromUtf8(name));
        choice->setCheckable(true);
        choice->setChecked(model_.importMaximumAge() == age);
        choices->addAction(choice);
        connect(choice, &QAction::triggered, this, [this, age] { model_.setImportMaximumAge(age); });
    }
}

} // namespace quillet
