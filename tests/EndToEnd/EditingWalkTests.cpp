// What a user types into the reader's page reaches the file, through the real application under
// a real X server: keys typed at a typist's pace and a quit right after them, a note renamed
// or moved on disk while it is open, and a new note asked for while a scan writes. The library is the test's
// home folder, scanned as a first run does; the keys go to the page's web view as the window system delivers
// them.
#include "LibraryCore/LibraryLocation.hpp"
#include "PageCaret.hpp"
#include "QuilletApp/QuilletApp.hpp"
#include "Support/EventLoopWait.hpp"
#include "Support/LibraryHub.hpp"
#include "Views/AppCommands.hpp"
#include "WalkFolders.hpp"

#include <QAction>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>
#include <string>

namespace quillet {
namespace {

namespace fs = std::filesystem;

// The recovery copies the editor left, by name.
std::vector<std::string> recoveryCopies() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator(fs::path(LibraryLocation::supportFolder()) / "Recovery", error))
        names.push_back(entry.path().filename().string());
    return names;
}

const std::string noteText = "# 编辑\n\n第一段。\n";

class EditingWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = testing::WalkFolders::fromEnvironment().home;
        notes = home / "Documents" / "notes";
        writeBytes(notes / "edit.md", noteText);
        for (int n = 1; n <= 5; ++n)
            writeBytes(home / "Documents" / ("other-" + std::to_string(n) + ".md"), "# 其他\n\n正文。\n");
    }

    void TearDown() override {
        if (app && !quit) {
            QSignalSpy finished(app.get(), &QuilletApp::finished);
            app->requestQuit();
            EXPECT_TRUE(waitUntil([&] { return finished.count() == 1; }, 30000));
        }
        app.reset();
    }

    // The application on the home folder, scanned as the first run's button does.
    void startLibrary(int documents) {
        app = std::make_unique<QuilletApp>();
        app->start({});
        auto& model = app->model();
        ASSERT_TRUE(waitUntil([&] { return model.phase().kind == AppModel::Phase::Kind::welcome; }, 60000));
        model.setPhase(AppModel::Phase::library());
        model.sync(ScanMode::full);
        ASSERT_TRUE(waitUntil(
            [&] { return model.lastReport() && !model.scanProgress() && model.summary().total == documents; },
            90000))
            << model.summary().total;
    }

    // Shows the note in the page, ready to be edited.
    void open(const fs::path& path) {
        auto& model = app->model();
        ASSERT_TRUE(waitUntil(
            [&] {
                for (const auto& document : model.documents())
                    if (document.path == path.string()) return true;
                return false;
            },
            30000));
        ASSERT_TRUE(testing::showEditable(*app, path));
    }

    // The caret at the end of the first paragraph of `text` (the note's text), the page holding
    // the keyboard.
    QWidget* caretAtEnd(const std::string& text = noteText) {
        QWidget* keys = testing::caretAtParagraphEnd(*app, text);
        EXPECT_TRUE(keys) << "the caret is not at the paragraph's end";
        return keys;
    }

    // Keys as a quick typist presses them: one every 8 ms.
    static void type(QWidget* keys, const QString& text) { QTest::keyClicks(keys, text, Qt::NoModifier, 8); }

    fs::path home, notes;
    std::unique_ptr<QuilletApp> app;
    bool quit = false;
};

TEST_F(EditingWalkTest, AQuitRightAfterTypingSavesEveryKeyAndEndsAtOnce) {
    ASSERT_NO_FATAL_FAILURE(startLibrary(6));
    const auto path = notes / "edit.md";
    ASSERT_NO_FATAL_FAILURE(open(path));
    auto* keys = caretAtEnd();
    ASSERT_TRUE(keys);

    QSignalSpy finished(app.get(), &QuilletApp::finished);
    type(keys, " golf99hotel");
    QElapsedTimer quitting;
    quitting.start();
    app->commands().action(CommandID::quit)->trigger();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 30000)) << "the quit did not finish";
    const auto elapsed = quitting.elapsed();
    quit = true;
    std::cout << "quit took " << elapsed << " ms\n";

    // Every key is in the file, and nothing needed a recovery copy.
    EXPECT_EQ(readBytes(path), "# 编辑\n\n第一段。 golf99hotel\n");
    EXPECT_TRUE(recoveryCopies().empty()) << recoveryCopies().front();
    // The library let go at once: stopped and closed, far from the bound after which the
    // process would end without closing the database (a busy machine is allowed its time).
    EXPECT_EQ(LibraryHub::current(), nullptr);
    EXPECT_LT(elapsed, 3000);
}

TEST_F(EditingWalkTest, AnOpenNoteRenamedOrMovedOnDiskIsSavedAtItsNewPath) {
    // Each note is open in the page when another program moves it; the keys typed afterwards go
    // to the file at its new path. The last one was saved before (its file replaced by the save)
    // and is still the same document once moved.
    const fs::path documents = home / "Documents";
    writeBytes(documents / "drafts" / "draft.md", noteText);
    struct Case {
        const char* what;
        fs::path opened, from, to, file;
        std::string before; // the note's text when it is moved
    };
    const std::string saved = "# 编辑\n\n第一段。 moved\n";
    const std::vector<Case> cases{
        {"its folder moved", notes / "edit.md", notes, documents / "moved", documents / "moved" / "edit.md",
         noteText},
        {"the note renamed", documents / "drafts" / "draft.md", documents / "drafts" / "draft.md",
         documents / "drafts" / "renamed.md", documents / "drafts" / "renamed.md", noteText},
        {"a saved note renamed", documents / "moved" / "edit.md", documents / "moved" / "edit.md",
         documents / "moved" / "again.md", documents / "moved" / "again.md", saved},
    };
    ASSERT_NO_FATAL_FAILURE(startLibrary(7));
    auto& reader = app->reader();
    for (const auto& step : cases) {
        SCOPED_TRACE(step.what);
        ASSERT_NO_FATAL_FAILURE(open(step.opened));
        auto* keys = caretAtEnd(step.before);
        ASSERT_TRUE(keys);
        const auto id = reader.document()->id;
        fs::rename(step.from, step.to);
        // The library follows: the same document, at its new path.
        ASSERT_TRUE(waitUntil(
            [&] { return reader.document() && reader.document()->path == step.file.string(); }, 30000));
        EXPECT_EQ(reader.document()->id, id);
        ASSERT_TRUE(waitUntil([&] { return keys->hasFocus() && reader.isEditingFocused(); }, 10000));
        type(keys, " moved");
        const std::string expected = step.before.substr(0, step.before.size() - 1) + " moved\n";
        ASSERT_TRUE(waitUntil([&] { return readBytes(step.file) == expected; }, 20000))
            << readBytes(step.file);
        auto editor = app->model().editor();
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->document().path, step.file.string());
        EXPECT_FALSE(editor->lastError()) << *editor->lastError();
        EXPECT_FALSE(fs::exists(step.from));
    }
    EXPECT_TRUE(recoveryCopies().empty());
}

TEST_F(EditingWalkTest, ANewNoteAskedForDuringAScanOpensAtOnceAndKeepsWhatIsTyped) {
    // A first scan of eight thousand files writes them in long batches, for seconds even on a
    // fast machine; the note is asked for as soon as the scan has begun. Fifty files a folder,
    // so that no folder is held back as a large new project.
    const fs::path documents = home / "Documents";
    std::string body;
    for (int n = 0; body.size() < 6000; ++n)
        body += "数据同步方案 " + std::to_string(n) + (n % 12 == 11 ? "。\n\n" : " ");
    constexpr int files = 8000;
    for (int n = 0; n < files; ++n)
        writeBytes(documents / ("corpus-" + std::to_string(n % 160)) / ("note-" + std::to_string(n) + ".md"),
                   "# 笔记 " + std::to_string(n) + "\n\n" + body);
    app = std::make_unique<QuilletApp>();
    app->start({});
    auto& model = app->model();
    ASSERT_TRUE(waitUntil([&] { return model.phase().kind == AppModel::Phase::Kind::welcome; }, 60000));
    model.setPhase(AppModel::Phase::library());
    QElapsedTimer scanning;
    scanning.start();
    model.sync(ScanMode::full);
    ASSERT_TRUE(waitUntil([&] { return model.scanProgress().has_value(); }, 120000));

    QElapsedTimer opening;
    opening.start();
    app->commands().action(CommandID::newNote)->trigger();
    const fs::path folder = home / "Documents" / "Quillet";
    auto& reader = app->reader();
    ASSERT_TRUE(waitUntil(
        [&] {
            return reader.state() == ReaderControlling::State::ready && reader.document() &&
                   fs::path(reader.document()->path).parent_path() == folder && reader.live() &&
                   reader.live()->isEditable();
        },
        120000));
    const auto opened = opening.elapsed();
    const fs::path note = reader.document()->path;
    EXPECT_TRUE(model.scanProgress()) << "the note opened only once the scan was over";

    // The title is selected in the page: what is typed replaces it and reaches the file.
    auto* window = app->windows().window("main");
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* keys = reader.webView()->focusProxy();
    ASSERT_TRUE(keys);
    ASSERT_TRUE(waitUntil([&] { return keys->hasFocus() && reader.isEditingFocused(); }, 10000));
    type(keys, "golf");
    ASSERT_TRUE(
        waitUntil([&] { return !model.scanProgress() && model.summary().total == files + 7; }, 240000))
        << model.summary().total;
    const auto scanned = scanning.elapsed();
    // The window as the X server shows it, the typed title in the page.
    const auto picture = testing::WalkFolders::fromEnvironment().output / "editing-new-note-during-scan.png";
    EXPECT_TRUE(window->screen()->grabWindow(window->winId()).save(QString::fromStdString(picture.string())));
    std::cout << "the note opened after " << opened << " ms of a scan of " << scanned << " ms\n";
    // Between the scan's writes, not after the batch it was asked during.
    EXPECT_LT(opened, scanned / 3);

    QSignalSpy finished(app.get(), &QuilletApp::finished);
    app->commands().action(CommandID::quit)->trigger();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 30000)) << "the quit did not finish";
    quit = true;
    EXPECT_EQ(readBytes(note), "# golf\n\n");
    // The one note asked for, and no other left behind.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{note.filename().string()});
}

} // namespace
} // namespace quillet
