/*
 * Checks the menu that chooses which sources are imported, and the alert that asks for access to
 * Apple Notes. Each test puts configuration, scan report or summary into a model and reads the
 * menu back through its actions' texts. Triggering an action changes the model's configuration,
 * the stored preferences follow, and the menu shows the new state. Actions are therefore looked up
 * again after a change instead of being kept.
 */
#include "ViewTestSupport.hpp"
#include "Views/ImportScopeMenu.hpp"
#include "Views/NotesAccessAlert.hpp"

namespace quillet::testing {
namespace {

// Reads a menu as plain texts and finds its actions by label, so that the tests compare what a
// user would see.
class ImportScopeMenuTest : public ChineseViewTest {
protected:
    // The texts of the menu's entries in order; a section reads "[title]", a check mark "✓ ".
    static std::vector<QString> entries(const QMenu& menu) {
        std::vector<QString> texts;
        for (QAction* action : menu.actions()) {
            // A section header made by QMenu is a separator that carries a text, so this test
            // comes first; a plain separator would read "[]".
            if (action->isSeparator()) {
                texts.push_back("[" + action->text() + "]");
            } else if (action->menu()) {
                texts.push_back(action->text() + " ▸");
            } else {
                texts.push_back((action->isChecked() ? "✓ " : "") + action->text());
            }
        }
        return texts;
    }

    // The whole text must match, counts and remarks included. A null result is how the tests see
    // that an entry is absent.
    static QAction* find(const QMenu& menu, const QString& text) {
        for (QAction* action : menu.actions())
            if (action->text() == text) return action;
        return nullptr;
    }
    // A group's toggle, whatever its label adds after the name.
    static QAction* group(const QMenu& menu, const QString& name) {
        // The full-width bracket keeps the match to whole names: "文稿" finds "文稿" and "文稿（1,234）",
        // but not a longer name that merely begins the same way.
        for (QAction* action : menu.actions())
            if (action->text() == name || action->text().startsWith(name + "（")) return action;
        return nullptr;
    }
};

// Before a scan report exists, folders on disk decide which agents are listed; afterwards the
// counts do.
TEST_F(ImportScopeMenuTest, AgentGroupsFollowTheirFoldersUntilAScanCanTell) {
    auto& created = makeModel();
    {
        // This menu lives only in the inner block. The one further down is built after the folders
        // have been made and so starts from them.
        ImportScopeMenu menu(created);
        EXPECT_EQ(group(menu, "Claude Code"), nullptr);
        EXPECT_NE(group(menu, "其他 Agent"), nullptr);
        EXPECT_NE(group(menu, "AGENTS.md"), nullptr);
        EXPECT_EQ(group(menu, "Obsidian 库"), nullptr);
        // These groups are listed although the test's home has no folders made for them.
        for (const char* place :
             {"备忘录", "文稿", "桌面", "iCloud 与云盘", "代码仓库", "下载", "其他位置", "应用工作区"})
            EXPECT_NE(group(menu, place), nullptr) << place;
        EXPECT_NE(find(menu, ImportScopeMenu::agePickerTitle), nullptr);
    }
    std::filesystem::create_directories(home + "/.claude");
    std::filesystem::create_directories(home + "/.config/obsidian");
    ImportScopeMenu menu(created);
    // The first-run filter leaves the agents out.
    EXPECT_NE(find(menu, "Claude Code（未收录）"), nullptr);
    EXPECT_NE(group(menu, "Obsidian 库"), nullptr);
    // The application's desktop entry is enough, also as a Flatpak export.
    std::filesystem::remove_all(home + "/.config/obsidian");
    // With its configuration folder removed, Obsidian counts as absent, so the desktop entry
    // written next is the only thing that can make it present.
    EXPECT_FALSE(seemsPresent(ImportScopeGroup::obsidian, home));
    writeNote(".local/share/flatpak/exports/share/applications/md.obsidian.Obsidian.desktop",
              "[Desktop Entry]\n");
    EXPECT_TRUE(seemsPresent(ImportScopeGroup::obsidian, home));

    // Once a scan has counted, a group with nothing disappears whatever its folder says.
    ScanReport report;
    // A map that is set but empty says the scan counted and found nothing; left unset, the folders
    // would still decide.
    report.outOfScope = std::map<DocumentSource, std::int64_t>{};
    created.setLastReport(report);
    // The same menu object is read again: it follows the new report without being rebuilt by the
    // test.
    EXPECT_EQ(find(menu, "Claude Code（未收录）"), nullptr);
    auto texts = entries(menu);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "[AI 工具]"), 0)
        << "an empty section goes with its header";
    EXPECT_NE(find(menu, "备忘录（未收录）"), nullptr) << "Apple Notes stays";
    EXPECT_NE(find(menu, ImportScopeMenu::agePickerTitle), nullptr);
}

// A group of two sources counts as imported only when neither is excluded, and its toggle always
// moves both together.
TEST_F(ImportScopeMenuTest, AGroupWithOneSourceExcludedIsNotImportedAndCheckingItImportsBoth) {
    auto& created = makeModel();
    auto configuration = created.configuration();
    // Only one of the two cloud sources is excluded, which is enough for the unchecked "（未收录）"
    // label.
    configuration.filter.excludedSources = {DocumentSource::iCloudDrive};
    created.updateConfiguration(configuration);
    ImportScopeMenu menu(created);
    QAction* cloud = find(menu, "iCloud 与云盘（未收录）");
    ASSERT_NE(cloud, nullptr);
    EXPECT_FALSE(cloud->isChecked());
    cloud->trigger();
    EXPECT_FALSE(created.configuration().filter.excludedSources.contains(DocumentSource::iCloudDrive));
    EXPECT_FALSE(created.configuration().filter.excludedSources.contains(DocumentSource::cloudStorage));
    EXPECT_EQ(Preferences::filter(), created.configuration().filter) << "stored at once";
    // The label has lost its remark, so the entry is found under its plain name; the action from
    // before the click is not used again.
    QAction* rebuilt = find(menu, "iCloud 与云盘");
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_TRUE(rebuilt->isChecked());
    rebuilt->trigger();
    // Unchecking excludes both sources, although only iCloudDrive was excluded at the start.
    EXPECT_TRUE(created.configuration().filter.excludedSources.contains(DocumentSource::iCloudDrive));
    EXPECT_TRUE(created.configuration().filter.excludedSources.contains(DocumentSource::cloudStorage));
}

// Labels are asked for directly by group, with the summary kept fixed while the Apple Notes report
// changes.
TEST_F(ImportScopeMenuTest, LabelsCarryCountsInTheUsersLocale) {
    auto& created = makeModel();
    auto configuration = created.configuration();
    configuration.filter.excludedSources = {};
    created.updateConfiguration(configuration);
    LibrarySummary summary;
    summary.sources[DocumentSource::appleNotes] = 12;
    summary.sources[DocumentSource::documents] = 1234;
    created.setSummary(summary);
    ImportScopeMenu menu(created);

    struct Case {
        std::optional<AppleNotesReport> report;
        const char* expected;
    };
    // The first three cases show the 12 documents, with a remark only when some notes are locked.
    // In the last two, the reason for the failure takes the place of the count, although the
    // summary still holds 12. The locked number is written without grouping, as "1500".
    const Case cases[] = {
        {std::nullopt, "备忘录（12）"},
        {AppleNotesReport{12, 3, 0, std::nullopt}, "备忘录（12，3 篇加锁未收录）"},
        {AppleNotesReport{12, 1500, 0, std::nullopt}, "备忘录（12，1500 篇加锁未收录）"},
        {AppleNotesReport{0, 0, 0, AppleNotesReport::Failure::noAccess}, "备忘录（需要完全磁盘访问）"},
        {AppleNotesReport{0, 0, 0, AppleNotesReport::Failure::unavailable}, "备忘录（读取失败）"},
    };
    for (const auto& entry : cases) {
        created.setAppleNotesReport(entry.report);
        EXPECT_EQ(menu.label(ImportScopeGroup::appleNotes), QString::fromUtf8(entry.expected));
    }
    EXPECT_EQ(menu.label(ImportScopeGroup::documents), "文稿（1,234）");
    // Desktop has no entry in the summary, so its label is the bare name and not "桌面（0）".
    EXPECT_EQ(menu.label(ImportScopeGroup::desktop), "桌面");
}

TEST_F(ImportScopeMenuTest, TheAgePickerIsAlwaysThereAndChangesTheFilter) {
    auto& created = makeModel();
    ImportScopeMenu menu(created);
    QAction* picker = find(menu, ImportScopeMenu::agePickerTitle);
    ASSERT_NE(picker, nullptr);
    ASSERT_NE(picker->menu(), nullptr);
    auto choices = entries(*picker->menu());
    // No limit is the starting choice, and exactly one entry carries the check mark.
    EXPECT_EQ(choices, (std::vector<QString>{"✓ 不限", "3 个月内", "半年内", "1 年内"}));
    find(*picker->menu(), "半年内")->trigger();
    EXPECT_EQ(created.configuration().filter.maximumAge, ImportFilter::MaximumAge::sixMonths);
    // The choice must reach the stored preferences as well as the running model.
    EXPECT_EQ(Preferences::filter().maximumAge, ImportFilter::MaximumAge::sixMonths);
}

// The model's flag opens the message box and closing the box clears the flag, so no separate call
// is needed to show it.
TEST_F(ImportScopeMenuTest, TheNotesAlertFollowsTheRequestFlag) {
    auto& created = makeModel();
    QWidget host;
    NotesAccessAlert alert(created, &host);
    EXPECT_EQ(alert.box(), nullptr);
    created.setRequestingNotesAccess(true);
    ASSERT_NE(alert.box(), nullptr);
    EXPECT_EQ(alert.box()->informativeText(), NotesAccessAlert::message);
    // Rejecting has to reset the flag; if it stayed set, the model would go on reporting an open
    // request.
    alert.box()->reject();
    EXPECT_FALSE(created.isRequestingNotesAccess());
}

} // namespace
} // namespace quillet::testing
