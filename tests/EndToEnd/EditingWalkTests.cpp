// What a user types into the reader's page reaches the file, through the real application under
// a real X server: keys typed at a typist's pace and a quit right after them, and a note renamed
// or moved on disk while it is open. The library is the test's home folder, scanned as a first
// run does; the keys go to the page's web view as the window system delivers them.
#include "LibraryCore/LibraryLocation.hpp"
#include "PageCaret.hpp"
#include "QuilletApp/QuilletApp.hpp"
#include "Support/EventLoopWait.hpp"
#include "Support/LibraryHub.hpp"
#include "Views/AppCommands.hpp"
#include "WalkFolders.hpp"

#include <QAction>
#include <QElapsedTimer>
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

    // The caret at the end of the note's paragraph, the page holding the keyboard.
    QWidget* caretAtEnd() {
        QWidget* keys = testing::caretAtParagraphEnd(*app, noteText);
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
    // Each note is open in the page (not yet edited) when another program moves it; the keys
    // typed afterwards go to the file at its new path.
    const fs::path documents = home / "Documents";
    writeBytes(documents / "drafts" / "draft.md", noteText);
    struct Case {
        const char* what;
        fs::path opened, from, to, file;
    };
    const std::vector<Case> cases{
        {"its folder moved", notes / "edit.md", notes, documents / "moved", documents / "moved" / "edit.md"},
        {"the note renamed", documents / "drafts" / "draft.md", documents / "drafts" / "draft.md",
         documents / "drafts" / "renamed.md", documents / "drafts" / "renamed.md"},
    };
    ASSERT_NO_FATAL_FAILURE(startLibrary(7));
    auto& reader = app->reader();
    for (const auto& step : cases) {
        SCOPED_TRACE(step.what);
        ASSERT_NO_FATAL_FAILURE(open(step.opened));
        auto* keys = caretAtEnd();
        ASSERT_TRUE(keys);
        const auto id = reader.document()->id;
        fs::rename(step.from, step.to);
        // The library follows: the same document, at its new path.
        ASSERT_TRUE(waitUntil(
            [&] { return reader.document() && reader.document()->path == step.file.string(); }, 30000));
        EXPECT_EQ(reader.document()->id, id);
        ASSERT_TRUE(waitUntil([&] { return keys->hasFocus() && reader.isEditingFocused(); }, 10000));
        type(keys, " moved");
        ASSERT_TRUE(waitUntil([&] { return readBytes(step.file) == "# 编辑\n\n第一段。 moved\n"; }, 20000))
            << readBytes(step.file);
        auto editor = app->model().editor();
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->document().path, step.file.string());
        EXPECT_FALSE(editor->lastError()) << *editor->lastError();
        EXPECT_FALSE(fs::exists(step.from));
    }
    EXPECT_TRUE(recoveryCopies().empty());
}

} // namespace
} // namespace quillet
