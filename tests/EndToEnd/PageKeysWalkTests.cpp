// Keys pressed while editing in the reader's page, through the real window: the menu bar's keys
// win over the engine's editing keys (Ctrl+K searches and deletes nothing; Ctrl+B, Ctrl+I,
// Ctrl+U format; Ctrl+E and Ctrl+F reach their commands in the page and in the source editor,
// each key with one owner), and what is typed after a merge with clashes, or into a document
// whose blocks the page first could not take, lands where the page shows it and nowhere else.
// A click below a new note's title gives the caret, and text copied from the page pastes back
// as it was shown; a block edited in its source popover after it changed elsewhere is refused
// under a refusal's title, not "完成". Every key and click goes through the widgets; the caret is
// put in place over the reader's page calls.
#include "QuilletApp/QuilletApp.hpp"
#include "Reader/EditorController.hpp"
#include "Support/EventLoopWait.hpp"
#include "Views/AppCommands.hpp"
#include "Views/DocumentListView/DocumentListModel.hpp"
#include "Views/DocumentListView/DocumentListView.hpp"
#include "Views/Editor/MarkdownEditor.hpp"
#include "Views/LibraryView/LibraryView.hpp"
#include "Views/ReaderTools/ReaderOverlays.hpp"
#include "Views/ReaderTools/SourcePopover.hpp"
#include "Views/RootView.hpp"
#include "Views/WelcomeView.hpp"
#include "WalkFolders.hpp"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <sstream>
#include <string>

namespace quillet {
namespace {

namespace fs = std::filesystem;

const std::string sentences = "第一段：这里是一整句话，不应被删除。\n\n第二段：另一句话。\n";
const std::string mergeNote = "# 合并\n\n第一行。\n\n第二行。\n\n第三行。\n";
const std::string otherNote = "# 另一篇\n\n别处的正文。\n";
const std::string setextNote = "a\n=\nb\n";
const std::string titleNote = "# 标题\n\n";
const std::string starNote = "星号：\\*星号\\*\n\n末段\n";
const std::string frontNote = "---\ntitle: 原题\n---\n\n正文。\n";

class PageKeysWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto folders = testing::WalkFolders::fromEnvironment();
        home = folders.home;
        output = folders.output;
        const auto notes = home / "Documents" / "键";
        sentencesPath = notes / "句子.md";
        mergePath = notes / "合并.md";
        otherPath = notes / "另一篇.md";
        setextPath = notes / "标题下.md";
        titlePath = notes / "新笔记.md";
        starPath = notes / "星号.md";
        frontPath = notes / "前言.md";
        writeBytes(sentencesPath, sentences);
        writeBytes(mergePath, mergeNote);
        writeBytes(otherPath, otherNote);
        writeBytes(setextPath, setextNote);
        writeBytes(titlePath, titleNote);
        writeBytes(starPath, starNote);
        writeBytes(frontPath, frontNote);
    }

    void TearDown() override {
        if (!app) return;
        QSignalSpy finished(app.get(), &QuilletApp::finished);
        app->requestQuit();
        EXPECT_TRUE(waitUntil([&] { return finished.count() == 1; }, 20000)) << "the quit did not finish";
        app.reset();
    }

    QMainWindow* window() const { return app->windows().window("main"); }
    RootView* root() const { return window() ? qobject_cast<RootView*>(window()->centralWidget()) : nullptr; }
    LibraryView* library() const {
        return root() ? qobject_cast<LibraryView*>(root()->currentWidget()) : nullptr;
    }

    QVariant evaluate(const QString& body) {
        auto result = QCoro::waitFor(app->reader().callAsync(body));
        EXPECT_TRUE(result.succeeded) << result.error.toStdString();
        return result.value;
    }
    QString pageText() { return evaluate("return document.getElementById('content').innerText").toString(); }

    bool activate() {
        window()->activateWindow();
        return QTest::qWaitForWindowActive(window());
    }

    // Through the first-run page's scan to the library with the seven notes.
    void startInTheLibrary() {
        app = std::make_unique<QuilletApp>();
        app->start({});
        ASSERT_NE(window(), nullptr);
        ASSERT_TRUE(activate());
        // A walk after another in the same home finds the library already there.
        ASSERT_TRUE(waitUntil(
            [&] { return root() && (root()->pageName() == "welcome" || root()->pageName() == "library"); },
            60000));
        if (auto* welcome = qobject_cast<WelcomeView*>(root()->currentWidget()))
            QTest::mouseClick(welcome->scanButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return root()->pageName() == "library"; }, 30000));
        ASSERT_TRUE(waitUntil([&] { return library() && library()->list()->rows()->rowCount() == 7; }, 60000))
            << (library() ? library()->list()->rows()->rowCount() : -1);
    }

    // Opens a note with a click on its row and waits for its live page.
    void open(const fs::path& path) {
        auto* rows = library()->list()->rows();
        int row = -1;
        for (int k = 0; k < rows->rowCount(); ++k)
            if (rows->record(k) && rows->record(k)->path == path.string()) row = k;
        ASSERT_GE(row, 0) << path;
        auto* list = library()->list()->listView();
        const auto index = list->model()->index(row, 0);
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        auto& reader = app->reader();
        ASSERT_TRUE(waitUntil(
            [&] {
                return reader.state() == ReaderControlling::State::ready && reader.document() &&
                       reader.document()->path == path.string() && reader.live();
            },
            30000))
            << "state " << static_cast<int>(reader.state()) << ", shows "
            << (reader.document() ? reader.document()->path : std::string("nothing")) << ", live "
            << (reader.live() != nullptr) << ", selection " << app->model().selection().size();
    }

    // Gives the page the keyboard with the caret (or selection) at UTF-16 offsets of the source;
    // the page shows `shown` units of it (all of them unless told).
    void caret(std::int64_t from, std::int64_t to, std::int64_t shown = -1) {
        ASSERT_TRUE(activate());
        auto& reader = app->reader();
        // No selection until the page has made the one asked for.
        evaluate("getSelection().removeAllRanges(); return true");
        reader.select(from, to - from, 0);
        auto* keys = reader.webView()->focusProxy();
        ASSERT_NE(keys, nullptr);
        ASSERT_TRUE(waitUntil([&] { return keys->hasFocus() && reader.isEditingFocused(); }, 10000));
        // The page's selection is the one asked for, not the one before it (its text has the
        // asked length: the fixtures hold no surrogate pairs).
        const QString check = QString("const s = getSelection(); return s.rangeCount > 0 && "
                                      "document.getElementById('content').contains(s.anchorNode) && "
                                      "s.toString().length === %1")
                                  .arg(shown < 0 ? to - from : shown);
        ASSERT_TRUE(waitUntil([&] { return evaluate(check).toBool(); }, 10000));
    }
    void caret(std::int64_t at) { caret(at, at); }

    QWidget* keys() { return app->reader().webView()->focusProxy(); }

    void picture(const QString& name) {
        QTest::qWait(150); // the page's time to paint, for the picture only: nothing is asserted on it
        const auto path = QString::fromStdString((output / name.toStdString()).string());
        EXPECT_TRUE(window()->screen()->grabWindow(window()->winId()).save(path)) << path.toStdString();
    }

    static std::int64_t offset(const std::string& text, const std::string& needle, std::int64_t plus = 0) {
        const auto at = text.find(needle);
        EXPECT_NE(at, std::string::npos) << needle;
        return QString::fromStdString(text.substr(0, at)).size() + plus;
    }

    fs::path home, output, sentencesPath, mergePath, otherPath, setextPath, titlePath, starPath, frontPath;
    std::unique_ptr<QuilletApp> app;
};

TEST_F(PageKeysWalkTest, MenuKeysWinOverThePagesEditingKeysAndEachHasOneOwner) {
    startInTheLibrary();
    if (HasFatalFailure()) return;
    open(sentencesPath);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(AppCommands::sharedKeys(window()).isEmpty())
        << QKeySequence::listToString(AppCommands::sharedKeys(window())).toStdString();

    // Ctrl+K before 这里是: the search field takes the keyboard, nothing is deleted.
    caret(offset(sentences, "这里是"));
    if (HasFatalFailure()) return;
    QTest::keyClick(keys(), Qt::Key_K, Qt::ControlModifier);
    auto* field = library()->searchField();
    EXPECT_TRUE(waitUntil([&] { return field->hasFocus(); }, 5000)) << "Ctrl+K did not open the search";
    QTest::qWait(1500); // an autosave period, in which nothing must be deleted or saved
    EXPECT_EQ(pageText().toStdString(), "第一段：这里是一整句话，不应被删除。\n\n第二段：另一句话。");
    EXPECT_EQ(readBytes(sentencesPath), sentences);

    // Ctrl+B, Ctrl+I and Ctrl+U over 这里是 format it as the menu's commands do.
    struct Case {
        Qt::Key key;
        const char* tag;
        const char* markers;
    } cases[] = {{Qt::Key_B, "strong", "**"}, {Qt::Key_I, "em", "*"}, {Qt::Key_U, "u", "<u>"}};
    for (const Case& c : cases) {
        const std::string before = readBytes(sentencesPath);
        const std::int64_t from = offset(before, "这里是");
        caret(from, from + 3);
        if (HasFatalFailure()) return;
        QTest::keyClick(keys(), c.key, Qt::ControlModifier);
        const QString query =
            QString("return document.querySelector('#content %1')?.textContent ?? ''").arg(c.tag);
        EXPECT_TRUE(waitUntil([&] { return evaluate(query).toString() == "这里是"; }, 5000)) << c.tag;
        EXPECT_TRUE(waitUntil(
            [&] {
                return readBytes(sentencesPath).find(std::string(c.markers) + "这里是") != std::string::npos;
            },
            10000))
            << c.tag << ": " << readBytes(sentencesPath);
        // The same key again takes the style off.
        QTest::keyClick(keys(), c.key, Qt::ControlModifier);
        EXPECT_TRUE(waitUntil([&] { return readBytes(sentencesPath) == before; }, 10000))
            << c.tag << ": " << readBytes(sentencesPath);
    }

    // Ctrl+E turns to the source editor, where Ctrl+F opens its find bar and takes what is typed.
    caret(offset(sentences, "另一句话"));
    if (HasFatalFailure()) return;
    QTest::keyClick(keys(), Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil(
        [&] { return app->model().isSourceMode() && window()->findChild<MarkdownEditor*>(); }, 10000));
    auto* editor = window()->findChild<MarkdownEditor*>();
    ASSERT_TRUE(waitUntil([&] { return editor->isVisible(); }, 10000));
    editor->setFocus();
    ASSERT_TRUE(waitUntil([&] { return editor->isAncestorOf(QApplication::focusWidget()); }, 5000));
    EXPECT_TRUE(AppCommands::sharedKeys(window()).isEmpty())
        << QKeySequence::listToString(AppCommands::sharedKeys(window())).toStdString();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(
        waitUntil([&] { return editor->findBar()->isVisible() && editor->findField()->hasFocus(); }, 5000))
        << "Ctrl+F did not open the source editor's find bar";
    QTest::keyClicks(QApplication::focusWidget(), "abc");
    EXPECT_EQ(editor->findField()->text(), "abc");
    picture("page-keys-source-find.png");
    QTest::qWait(1500); // an autosave period, in which the find field's keys must not reach the file
    EXPECT_EQ(readBytes(sentencesPath), sentences);
}

TEST_F(PageKeysWalkTest, TypingAfterAMergeWithClashesAndAfterASetextFileLandsWhereThePageShowsIt) {
    startInTheLibrary();
    if (HasFatalFailure()) return;

    // A note with a setext heading right above a paragraph, opened after another one: typed
    // text goes into it, at the place typed, and the other note is left alone.
    open(otherPath);
    if (HasFatalFailure()) return;
    open(setextPath);
    if (HasFatalFailure()) return;
    EXPECT_EQ(pageText().toStdString(), "a\n\nb");
    caret(offset(setextNote, "b", 1));
    if (HasFatalFailure()) return;
    QTest::keyClicks(keys(), "!!");
    EXPECT_TRUE(waitUntil([&] { return readBytes(setextPath) == "a\n=\nb!!\n"; }, 10000))
        << readBytes(setextPath);
    EXPECT_EQ(readBytes(otherPath), otherNote);

    // Typing, then a change on disk before the save by a program that empties the file before
    // it writes: the emptied file is seen and raises the conflict, and the merge is asked for
    // once the write is over but before the application hears of it. The merge that leaves the
    // clash marked is made against the file as written and saved.
    open(mergePath);
    if (HasFatalFailure()) return;
    caret(offset(mergeNote, "第二行", 3));
    if (HasFatalFailure()) return;
    QTest::keyClicks(keys(), "x");
    auto& model = app->model();
    ASSERT_TRUE(waitUntil(
        [&] { return model.editor() && model.editor()->text().find("第二行x。") != std::string::npos; },
        10000));
    writeBytes(mergePath, "");
    const auto editor = [&] { return std::dynamic_pointer_cast<EditorController>(model.editor()); };
    ASSERT_TRUE(waitUntil(
        [&] { return editor() && editor()->conflict() && editor()->conflict()->theirs.text.empty(); }, 20000))
        << "no conflict with the emptied file: " << readBytes(mergePath);
    picture("page-keys-conflict.png");
    writeBytes(mergePath, "# 合并\n\n第一行。\n\n第二行乙。\n\n第三行。\n");
    EXPECT_GT(model.editor()->merge(), 0);
    ASSERT_TRUE(waitUntil([&] { return readBytes(mergePath).find("=======") != std::string::npos; }, 10000))
        << readBytes(mergePath);
    const std::string merged = readBytes(mergePath);
    // The page shows the merged text, clash markers and all.
    ASSERT_TRUE(waitUntil(
        [&] { return pageText().contains("第二行x。") && pageText().contains("第二行乙。"); }, 10000))
        << pageText().toStdString();
    caret(offset(merged, "第三行。", 4));
    if (HasFatalFailure()) return;
    QTest::keyClicks(keys(), "y");
    std::string expected = merged;
    expected.insert(merged.find("第三行。") + std::string("第三行。").size(), "y");
    EXPECT_TRUE(waitUntil([&] { return readBytes(mergePath) == expected; }, 10000))
        << "on disk:\n"
        << readBytes(mergePath) << "\nexpected:\n"
        << expected;
    picture("page-keys-after-merge.png");
}

TEST_F(PageKeysWalkTest, AClickBelowATitleTypesAfterItAndCopiedTextPastesBackAsShown) {
    startInTheLibrary();
    if (HasFatalFailure()) return;

    // A new note holding its title alone: a click well below the title gives the caret, and
    // what is typed goes into a paragraph after the title.
    open(titlePath);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(activate());
    auto* page = keys();
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(page->width() / 2, page->height() * 3 / 4));
    ASSERT_TRUE(waitUntil([&] { return app->reader().isEditingFocused(); }, 10000));
    QTest::keyClicks(page, "abc");
    EXPECT_TRUE(waitUntil([&] { return readBytes(titlePath) == "# 标题\n\nabc\n\n"; }, 10000))
        << readBytes(titlePath);
    EXPECT_TRUE(waitUntil([&] { return pageText() == "标题\n\nabc"; }, 10000)) << pageText().toStdString();
    picture("page-keys-click-below-title.png");

    // The rendered *星号* (written \*星号\*) copied and pasted after 末段 shows as it was copied,
    // stars and all; other programs get the text as shown.
    open(starPath);
    if (HasFatalFailure()) return;
    const std::int64_t stars = offset(starNote, "\\*星号");
    caret(stars, stars + 6, 4);
    if (HasFatalFailure()) return;
    QTest::keyClick(keys(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::clipboard()->text() == "*星号*"; }, 10000))
        << QGuiApplication::clipboard()->text().toStdString();
    caret(offset(starNote, "末段", 2));
    if (HasFatalFailure()) return;
    QTest::keyClick(keys(), Qt::Key_V, Qt::ControlModifier);
    const std::string pasted = "星号：\\*星号\\*\n\n末段\\*星号\\*\n";
    EXPECT_TRUE(waitUntil([&] { return readBytes(starPath) == pasted; }, 10000)) << readBytes(starPath);
    EXPECT_TRUE(waitUntil([&] { return pageText() == "星号：*星号*\n\n末段*星号*"; }, 10000))
        << pageText().toStdString();
    EXPECT_EQ(evaluate("return document.querySelectorAll('#content em').length").toInt(), 0);
    picture("page-keys-pasted-stars.png");
}

TEST_F(PageKeysWalkTest, ABlockChangedUnderItsSourcePopoverIsRefusedUnderARefusalsTitle) {
    startInTheLibrary();
    if (HasFatalFailure()) return;
    open(frontPath);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(activate());

    // The front matter's source in its popover (opened as a double click on the block does).
    evaluate("document.querySelector('#content details.front-matter summary').dispatchEvent("
             "new MouseEvent('dblclick', {bubbles: true, cancelable: true})); return true");
    QPointer<SourcePopover> popover;
    ASSERT_TRUE(waitUntil(
        [&] {
            popover = window()->findChild<SourcePopover*>();
            return popover && popover->isVisible();
        },
        10000));
    EXPECT_TRUE(popover->source().contains("title: 原题")) << popover->source().toStdString();

    // Meanwhile the block changes on disk; the page takes the new text.
    writeBytes(frontPath, "---\ntitle: 别的\n---\n\n正文。\n");
    const QString shownFront =
        "return document.querySelector('#content details.front-matter')?.textContent ?? ''";
    ASSERT_TRUE(waitUntil([&] { return evaluate(shownFront).toString().contains("别的"); }, 20000))
        << evaluate(shownFront).toString().toStdString();
    ASSERT_TRUE(popover) << "the popover closed with the change";

    // Its "完成" writes nothing back, and the notice says so under a refusal's title.
    popover->editor()->setPlainText("---\ntitle: 我的\n---");
    QPushButton* done = nullptr;
    for (auto* button : popover->findChildren<QPushButton*>())
        if (button->text() == "完成") done = button;
    ASSERT_NE(done, nullptr);
    QTest::mouseClick(done, Qt::LeftButton);
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            alert = library()->list()->noticeAlert();
            return alert && alert->isVisible();
        },
        10000));
    EXPECT_EQ(alert->text(), "未能完成");
    EXPECT_EQ(alert->icon(), QMessageBox::Warning);
    EXPECT_EQ(alert->informativeText(), ReaderOverlays::changedBlockNotice);
    picture("page-keys-refusal-notice.png");
    QTest::qWait(1500);
    EXPECT_EQ(readBytes(frontPath), "---\ntitle: 别的\n---\n\n正文。\n");
}

} // namespace
} // namespace quillet
