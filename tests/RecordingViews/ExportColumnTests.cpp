// The export column: the section boxes with their "导出时生成" marks, when the export may start,
// the column during and after an export, the panel's close and keys, and the folder line.
#include "DetailTestSupport.hpp"
#include "Support/FileManager.hpp"
#include "Support/PrivateSessionBus.hpp"
#include "Support/TildePath.hpp"
#include "Views/Color.hpp"
#include "Views/FakeFileManager.hpp"
#include "Views/Recording/ExportColumn.hpp"

#include <QCheckBox>
#include <QDBusConnection>
#include <QLineEdit>
#include <QTest>

namespace quillet::testing {
namespace {

// Drives the export column inside a shown detail view and reads its widgets back. Most tests open
// a ready recording as a document, set its options, folder or file name, and show it. Changes are
// checked both ways: clicks and typing must reach the document, and the document's setters must
// reach the widgets. An export runs on after the click, so tests wait for the job, the exported
// URL or a held language model request before judging the result. The small helpers treat a widget
// hidden within the column as absent.
class RecordingViewExport : public DetailTest {
protected:
    ExportColumn& column() { return *view->exportColumn(); }
    // isVisibleTo() asks whether the mark would show if the column did, so the answer does not
    // depend on the window being on screen. The mark is dereferenced unchecked, so the column must
    // return one even for options that are never missing here.
    bool marked(int option) { return column().pendingMark(option)->isVisibleTo(&column()); }
    // A missing label and a hidden one both give an empty string, so a test for "" means that no
    // status is readable.
    QString status() {
        QLabel* text = column().statusText();
        return text && text->isVisibleTo(&column()) ? text->text() : QString();
    }
    // Accepts null because some buttons are not created until they are needed.
    bool shown(QWidget* widget) { return widget && widget->isVisibleTo(&column()); }
};

TEST_F(RecordingViewExport, MissingPartsAreMarkedOnlyBesideChosenBoxes) {
    auto& document = open(recording(State::ready, {{0, 2, "一"}}));
    document.setOptions({Options::abstract | Options::todos | Options::polished | Options::transcript});
    show(document);
    EXPECT_TRUE(marked(Options::abstract));
    // The points are missing just like the abstract, but a mark needs both: the part is absent and
    // its box is ticked.
    EXPECT_FALSE(marked(Options::points)) << "not chosen";
    EXPECT_TRUE(marked(Options::todos));
    EXPECT_TRUE(marked(Options::polished));
    EXPECT_FALSE(marked(Options::transcript));
    EXPECT_FALSE(marked(Options::properties));

    column().checkBox(Options::points)->click();
    EXPECT_TRUE(document.options().contains(Options::points));
    EXPECT_TRUE(marked(Options::points));
    column().checkBox(Options::abstract)->click();
    EXPECT_FALSE(document.options().contains(Options::abstract));
    EXPECT_FALSE(marked(Options::abstract));

    // One summary run supplies the points and the to-dos together. The polished text is a separate
    // job, so its mark has to stay.
    ASSERT_TRUE(finished(document.start(Tab::summary)));
    EXPECT_FALSE(marked(Options::points) || marked(Options::todos)) << "the summary exists now";
    EXPECT_TRUE(marked(Options::polished));

    Recording empty = recording(State::ready, {{0, 2, "一"}});
    empty.polished = "";
    show(open(empty));
    EXPECT_FALSE(marked(Options::polished)) << "an empty polished text is there";
}

// canExport() is static and needs no document, hence a plain TEST. GoogleTest does not allow TEST
// and TEST_F in one suite, so the suite has its own name.
TEST(RecordingViewExportRules, TheExportNeedsASectionBesidesThePropertiesAndAName) {
    using Options = RecordingMarkdown::Options;
    // Both conditions must hold. Properties with transcript passes because the transcript is left
    // once the properties are discounted, while properties alone leave nothing. The name fails if
    // it is empty or only spaces and tabs.
    const std::tuple<int, const char*, bool> cases[] = {
        {Options::properties, "周会", false},
        {0, "周会", false},
        {Options::properties | Options::transcript, "周会", true},
        {Options::todos, "周会", true},
        {Options::transcript, "  \t ", false},
        {Options::transcript, "", false},
        {Options::transcript, " \n ", true}, // line breaks are left to the name's cleaning
    };
    for (const auto& [options, name, enabled] : cases)
        EXPECT_EQ(ExportColumn::canExport({options}, name), enabled) << options << " '" << name << "'";
}

TEST_F(RecordingViewExport, TheExportButtonFollowsTheBoxesAndTheName) {
    auto& document = open(recording(State::ready, {{0, 2, "一"}}));
    document.setOptions({Options::properties | Options::transcript});
    show(document);
    QPushButton* exporting = column().exportButton();
    EXPECT_TRUE(exporting->isEnabled());
    column().checkBox(Options::transcript)->click();
    EXPECT_FALSE(exporting->isEnabled()) << "the properties alone are no note";
    // Ticked again so that the name is the only thing that can disable the button below.
    column().checkBox(Options::transcript)->click();
    ASSERT_TRUE(exporting->isEnabled());

    // Selecting everything first makes the typed spaces replace the suggested name. They reach the
    // document untrimmed, and only the check for the button ignores them.
    column().fileNameField()->selectAll();
    QTest::keyClicks(column().fileNameField(), "   ");
    EXPECT_EQ(document.fileName(), "   ");
    EXPECT_FALSE(exporting->isEnabled());
    typeText(column().fileNameField(), "周会");
    EXPECT_TRUE(exporting->isEnabled());
}

TEST_F(RecordingViewExport, DuringTheExportTheBoxesAreLockedAndCancelReturnsAtOnce) {
    // Holds the model's answer back before the export starts; otherwise the summary could be done
    // before the locked state is looked at.
    llm->close();
    auto& document = open(recording(State::ready, {{0, 2, "一"}}));
    document.setOptions({Options::summary | Options::transcript});
    show(document);
    column().exportButton()->click();
    ASSERT_TRUE(waitUntil([&] { return llm->isWaiting(); }));
    EXPECT_EQ(status(), "正在生成总结…");
    EXPECT_FALSE(column().findChild<QWidget*>("exportSections")->isEnabled());
    EXPECT_FALSE(column().checkBox(Options::todos)->isEnabled());
    EXPECT_TRUE(shown(column().cancelButton()));
    EXPECT_FALSE(shown(column().exportButton()));

    // Nothing is awaited after the click: the column has to be usable again while the model's
    // request is still held.
    column().cancelButton()->click();
    EXPECT_EQ(status(), "");
    EXPECT_FALSE(shown(column().findChild<QWidget*>("exportStatus")));
    EXPECT_TRUE(shown(column().exportButton()));
    EXPECT_FALSE(shown(column().cancelButton()));
    EXPECT_TRUE(column().checkBox(Options::todos)->isEnabled());
    // The late answer is let through to show that a summary ending after the cancel does not
    // revive the export.
    llm->open();
    ASSERT_TRUE(waitUntil([&] { return !document.summaryJob().isRunning(); }));
    EXPECT_FALSE(document.exportedURL());
}

TEST_F(RecordingViewExport, ASuccessfulExportPassesThroughItsStepsToExported) {
    auto& document = open(recording(State::ready, {{0, 2, "一"}}));
    document.setOptions({Options::summary | Options::transcript});
    show(document);
    QStringList seen;
    // Connected after show(), because Qt calls slots in the order of connection: whatever the view
    // attached to this signal has run before the status is read.
    QObject::connect(&document, &RecordingDocument::exportJobChanged, &column(), [&] { seen << status(); });
    column().exportButton()->click();
    ASSERT_TRUE(waitUntil([&] { return document.exportedURL().has_value(); }));
    // The comparison is exact, so a change signalled twice with the same text would fail as well
    // as a skipped step.
    EXPECT_EQ(seen, (QStringList{"正在生成总结…", "正在导出…", "已导出"}));
    EXPECT_TRUE(shown(column().revealButton()));
    EXPECT_EQ(column().revealButton()->text(), "在文件管理器中显示");
    EXPECT_EQ(column().statusText()->palette().color(QPalette::WindowText),
              column().palette().color(QPalette::WindowText))
        << "the exported line is not an error";
}

TEST_F(RecordingViewExport, AFailedExportShowsItsMessageInTheErrorColour) {
    auto& document = open(recording(State::ready, {{0, 2, "一"}}));
    // The transcript is already there, so nothing is generated first and the failure can only come
    // from writing the note.
    document.setOptions({Options::transcript});
    // A file where the folder should be: the note cannot be written.
    const std::string blocked = home + "/不是文件夹";
    std::ofstream(blocked) << "x";
    document.setFolder(blocked);
    show(document);
    column().exportButton()->click();
    ASSERT_TRUE(waitUntil([&] { return document.exportJob().kind == Job::Kind::failed; }));
    EXPECT_TRUE(status().startsWith("无法写入：")) << status().toStdString();
    EXPECT_EQ(column().statusText()->palette().color(QPalette::WindowText), Color::error());
    EXPECT_FALSE(shown(column().revealButton()));
    EXPECT_TRUE(shown(column().exportButton()));
}

TEST_F(RecordingViewExport, ThePanelFormClosesWithEscapeAndExportsWithReturn) {
    auto& document = open(recording(State::ready, {{0, 2, "一"}}));
    document.setOptions({Options::transcript});
    show(document, false);
    EXPECT_EQ(column().closeButton(), nullptr);
    EXPECT_EQ(visibleButton(&column(), "关闭"), nullptr);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(panelHides, 0);

    show(document, true);
    // Qt matches a window's shortcuts only while that window is active, so the keys must wait for
    // the activation.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    ASSERT_TRUE(shown(column().closeButton()));
    EXPECT_EQ(column().closeButton()->text(), "关闭");
    // The keys go to the title field on purpose: Return and Escape must work while a text field
    // has the focus.
    QTest::keyClick(view->titleField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return document.exportedURL().has_value(); }));
    QTest::keyClick(view->titleField(), Qt::Key_Escape);
    EXPECT_EQ(panelHides, 1);
    column().closeButton()->click();
    EXPECT_EQ(panelHides, 2);
}

TEST_F(RecordingViewExport, TheFolderIsShownFromHomeAndWholeInItsTooltip) {
    // "/home/alice/x" begins with the letters of "/home/al", but the next character is no slash,
    // so it stays whole. The home folder itself becomes a bare "~".
    const std::pair<const char*, const char*> paths[] = {
        {"/home/al", "~"},
        {"/home/al/Documents/Notes", "~/Documents/Notes"},
        {"/home/alice/x", "/home/alice/x"},
        {"/media/外部/录音", "/media/外部/录音"},
    };
    for (const auto& [path, shown] : paths)
        EXPECT_EQ(TildePath::abbreviated(QString::fromUtf8(path), "/home/al"), QString::fromUtf8(shown))
            << path;

    auto& document = open(recording(State::ready, {{0, 2, "一"}}));
    document.setFolder(home + "/Documents/笔记");
    show(document);
    QLabel* folder = column().folderLabel();
    EXPECT_EQ(folder->text(), "~/Documents/笔记");
    EXPECT_EQ(folder->toolTip(), QString::fromStdString(home + "/Documents/笔记"));

    document.setFolder(home + "x/别处");
    EXPECT_FALSE(folder->text().startsWith("~")) << "a longer name is not inside home";
    EXPECT_EQ(folder->toolTip(), QString::fromStdString(home + "x/别处"));

    // Long enough not to fit the label, so the text is shortened while the tooltip keeps the full
    // path.
    const std::string deep =
        "/media/外部硬盘/" + std::string(20, 'a') + "/很长很长的文件夹名字/再往下一层/录音笔记";
    document.setFolder(deep);
    EXPECT_EQ(folder->toolTip(), QString::fromStdString(deep));
    EXPECT_TRUE(folder->text().startsWith("/media/")) << folder->text().toStdString();
    EXPECT_TRUE(folder->text().contains(QChar(0x2026))) << "shortened in the middle";
    EXPECT_TRUE(folder->text().endsWith("录音笔记"));

    // Set before the click, as it stands in for the answer of the folder dialog.
    chosenFolder = home + "/选好的";
    column().chooseButton()->click();
    EXPECT_EQ(document.folder(), home + "/选好的");
    EXPECT_EQ(folder->text(), "~/选好的");
}

// Runs on a private session bus: the test starts itself again under dbus-run-session.
TEST_F(RecordingViewExport, TheRevealButtonShowsTheNoteInTheFileManager) {
    if (!testing::onPrivateSessionBus()) return;
    // A named connection of its own makes the fake a separate peer on the bus, distinct from the
    // process's default connection.
    auto bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "file-manager");
    ASSERT_TRUE(bus.isConnected());
    FakeFileManager fileManager;
    // The object is registered before the name is claimed, so a caller that finds the service also
    // finds the object.
    ASSERT_TRUE(bus.registerObject(FileManager::path, &fileManager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(FileManager::service));

    auto& document = open(recording(State::ready, {{0, 2, "一"}}));
    document.setOptions({Options::transcript});
    document.setFolder(home + "/笔记 二");
    show(document);
    column().exportButton()->click();
    ASSERT_TRUE(waitUntil([&] { return column().revealButton() != nullptr; }));
    column().revealButton()->click();
    ASSERT_TRUE(waitUntil([&] { return fileManager.calls == 1; }));
    EXPECT_EQ(fileManager.shown,
              QStringList{QUrl::fromLocalFile(QString::fromStdString(*document.exportedURL()))
                              .toString(QUrl::FullyEncoded)});
    // The folder "笔记 二" in UTF-8 gives E7 AC 94, E8 AE B0, a space as %20, and E4 BA 8C.
    EXPECT_TRUE(fileManager.shown.front().contains("%E7%AC%94%E8%AE%B0%20%E4%BA%8C"))
        << "the folder's name is encoded";
    // The named connection outlives this handle, so the service name is given up explicitly before
    // the fake is destroyed.
    bus.unregisterService(FileManager::service);
}

} // namespace
} // namespace quillet::testing
