// The reader column over a reader double: what covers the page in each state, the delayed
// spinner, which banner shows and what its buttons do, the last failed save, the find bar, and
// the document's history fetched for the current document only.
#include "ViewTestSupport.hpp"
#include "Views/EmptyState/EmptyState.hpp"
#include "Views/ReaderView/ComparisonBanner.hpp"
#include "Views/ReaderView/ConflictBanner.hpp"
#include "Views/ReaderView/FindBar.hpp"
#include "Views/ReaderView/ReaderView.hpp"
#include "Views/ReaderView/UnimportedBanner.hpp"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <fstream>

namespace quillet::testing {
namespace {

using State = ReaderControlling::State;
using Overlay = ReaderView::Overlay;
using Banner = ReaderView::Banner;

// Only the id, path, title and tier are set; the other fields keep their defaults. The title comes
// from the id, so id 2 gives "文档 2".
DocumentRecord document(std::int64_t id, const std::string& path, DocumentTier tier = DocumentTier::primary) {
    DocumentRecord made;
    made.id = id;
    made.path = path;
    made.title = "文档 " + std::to_string(id);
    made.tier = tier;
    return made;
}

// Fixture that puts a real column in a real window. A test calls column() first, then drives the
// reader double, the model or an editor double and reads the result off the column's widgets.
class ReaderColumnTest : public ChineseViewTest {
protected:
    void SetUp() override {
        ChineseViewTest::SetUp();
        // These lines already use the reader, so the base set-up has to run before them. Clearing
        // the document and the state makes a test start with nothing selected.
        reader->shown.reset();
        reader->readerState = State::empty;
        // The page starts without a parent and belongs to this fixture; the reader double gets a
        // bare pointer to it.
        page = std::make_unique<QWidget>();
        reader->pageWidget = page.get();
    }
    void TearDown() override {
        // Destroying the window destroys the column, its child. The page must still exist then,
        // and must leave the widget tree, or Qt would delete it as a child and page.reset() would
        // delete it a second time.
        window.reset();
        // The column hands the page back when it goes.
        page.reset();
        ChineseViewTest::TearDown();
    }

    // Builds the model, the window and the column, and waits until the window is active. Tests
    // that use the model or an editor need this call before them, since makeModel() runs here.
    ReaderView& column() {
        auto& created = makeModel();
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new ReaderView(created, window.get());
        layout->addWidget(view);
        window->show();
        // Qt reports keyboard focus and matches window shortcuts only in an active window, so the
        // find bar and Escape tests depend on this wait.
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return *view;
    }

    // The editor the model holds for a document.
    std::shared_ptr<EditorDouble> editFor(const DocumentRecord& record) {
        // The double is handed to the model and also returned, so a test can raise a conflict or
        // an error on the same object the column watches.
        auto editor = std::make_shared<EditorDouble>(record, "# 正文\n");
        model->setEditor(editor);
        return editor;
    }

    // Declared before the window, so that members going in reverse order also drop the window
    // first, as TearDown does.
    std::unique_ptr<QWidget> page;
    std::unique_ptr<QWidget> window;
    // Not owned here: the window deletes the column, and the pointer is stale after that.
    ReaderView* view = nullptr;
};

// Takes one column through the states in turn, so each step also checks that the overlay of the
// step before has gone.
TEST_F(ReaderColumnTest, EachStateShowsItsOverlayAndThePageOnlyWithADocument) {
    auto& readerView = column();
    EXPECT_EQ(page->parentWidget(), readerView.readingArea()) << "the page lives in the column";

    // Nothing selected: the empty state, written with the Linux key, over a hidden page.
    EXPECT_EQ(readerView.overlay(), Overlay::empty);
    // The cast gives null for an overlay of another type, and the assertion then stops the test
    // before the labels are read.
    auto* empty = qobject_cast<EmptyState*>(readerView.overlayWidget());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->titleLabel()->text(), "选择一篇文档");
    EXPECT_EQ(empty->descriptionLabel()->text(), "从左侧选择分组和文档，或按 Ctrl+K 搜索");
    EXPECT_FALSE(readerView.isPageShown());
    EXPECT_EQ(readerView.bannerKind(), Banner::none);

    auto note = document(1, home + "/notes/a.md");
    reader->display(note, State::ready);
    EXPECT_EQ(readerView.overlay(), Overlay::none);
    EXPECT_TRUE(readerView.isPageShown());

    // A failure shows the reader's reason as written, with the way out to the default app.
    reader->failure = "这个文件不是文本，无法显示。";
    // The reason is set on the reader before the state changes, so it is there when the overlay is
    // put up.
    reader->display(note, State::failed);
    ASSERT_EQ(readerView.overlay(), Overlay::failed);
    auto* failure = readerView.overlayWidget();
    // The labels are found by object name. Renaming them in the view makes findChild return null
    // here.
    EXPECT_EQ(failure->findChild<QLabel*>("failureTitle")->text(), "无法显示");
    EXPECT_EQ(failure->findChild<QLabel*>("failureMessage")->text(), "这个文件不是文本，无法显示。");
    EXPECT_NE(readerView.openButton(), nullptr);
    // A plain child widget paints no background of its own in Qt, so without this flag the page
    // would show through around the text.
    EXPECT_TRUE(failure->autoFillBackground()) << "the failure covers the page";

    // Without a document there is no file to open.
    reader->failure = "阅读器页面没有加载完成。";
    reader->display(std::nullopt, State::failed);
    ASSERT_EQ(readerView.overlay(), Overlay::failed);
    EXPECT_EQ(readerView.overlayWidget()->findChild<QLabel*>("failureMessage")->text(),
              "阅读器页面没有加载完成。");
    EXPECT_EQ(readerView.openButton(), nullptr);

    reader->display(note, State::missing);
    ASSERT_EQ(readerView.overlay(), Overlay::missing);
    auto* missing = qobject_cast<EmptyState*>(readerView.overlayWidget());
    EXPECT_EQ(missing->titleLabel()->text(), "文件已被删除或移走");
    EXPECT_EQ(missing->descriptionLabel()->text(), "它已从文库中移除。");

    // Clearing hides the page again; it is never taken out of the column.
    reader->display(std::nullopt, State::empty);
    EXPECT_FALSE(readerView.isPageShown());
    EXPECT_EQ(page->parentWidget(), readerView.readingArea());
}

// Time moves here only through timers->advance(), so the 0.3 s limit can be tested to the
// millisecond without waiting for it.
TEST_F(ReaderColumnTest, TheSpinnerShowsOnlyWhenLoadingLastsLongerThanThreeTenthsOfASecond) {
    auto& readerView = column();
    auto note = document(1, home + "/a.md");

    // A quick load: ready within 0.3 s, and no spinner ever after.
    reader->display(note, State::loading);
    timers->advance(std::chrono::milliseconds(100));
    settle();
    EXPECT_EQ(readerView.overlay(), Overlay::none);
    reader->display(note, State::ready);
    // By now 1.1 s have passed since loading began. A delay left running after the page was ready
    // would have brought up the spinner.
    timers->advance(std::chrono::seconds(1));
    settle();
    EXPECT_EQ(readerView.overlay(), Overlay::none);

    // A slow one: nothing at 0.299 s, the spinner from 0.3 s, gone when loading ends.
    reader->display(note, State::loading);
    timers->advance(std::chrono::milliseconds(299));
    settle();
    EXPECT_EQ(readerView.overlay(), Overlay::none);
    // 299 ms plus 1 ms makes exactly 300 ms, so the limit itself already counts as slow.
    timers->advance(std::chrono::milliseconds(1));
    settle();
    EXPECT_EQ(readerView.overlay(), Overlay::spinner);
    EXPECT_TRUE(readerView.overlayWidget()->isVisible());
    reader->display(note, State::ready);
    EXPECT_EQ(readerView.overlay(), Overlay::none);

    // Loading again after a short ready spell waits its own 0.3 s.
    reader->display(note, State::loading);
    // 200 ms is below the limit for this load. Time carried over from the slow load before it
    // would pass 300 ms and show the spinner too early.
    timers->advance(std::chrono::milliseconds(200));
    settle();
    EXPECT_EQ(readerView.overlay(), Overlay::none);
}

// Adds reasons for a banner one after another to fix their rank: conflict, then comparison, then
// unimported. The last step takes the conflict away from the shown document and expects the
// comparison back.
TEST_F(ReaderColumnTest, OneBannerAtATimeAndTheConflictFirst) {
    auto& readerView = column();
    const QString homePath = QString::fromStdString(home);

    // An ignored document can only be restored: one button.
    reader->display(document(1, home + "/old/a.md", DocumentTier::ignored), State::ready);
    ASSERT_EQ(readerView.bannerKind(), Banner::unimported);
    auto* ignored = qobject_cast<UnimportedBanner*>(readerView.banner());
    ASSERT_NE(ignored, nullptr);
    EXPECT_EQ(ignored->includeButton()->text(), "收录");
    EXPECT_EQ(ignored->includeFolderButton(), nullptr);

    // A dependency below the home folder offers its folder, written from "~".
    auto dependency = document(2, home + "/code/app/node_modules/lib/README.md", DocumentTier::dependency);
    reader->display(dependency, State::ready);
    QApplication::processEvents();
    auto* unimported = qobject_cast<UnimportedBanner*>(readerView.banner());
    ASSERT_NE(unimported, nullptr);
    ASSERT_NE(unimported->includeFolderButton(), nullptr);
    EXPECT_EQ(unimported->includeFolderButton()->text(), "收录整个文件夹");
    EXPECT_TRUE(unimported->includeFolderButton()->toolTip().contains("~/code/app/node_modules/lib"));
    EXPECT_FALSE(unimported->includeFolderButton()->toolTip().contains(homePath));

    // A comparison of that document outranks the unimported banner.
    reader->display(dependency, State::ready, "Git 里已提交的版本 → 现在");
    // The third argument is the comparison's title. The banner puts its own "正在对比：" before it.
    ASSERT_EQ(readerView.bannerKind(), Banner::comparison);
    EXPECT_EQ(qobject_cast<ComparisonBanner*>(readerView.banner())->text(),
              "正在对比：Git 里已提交的版本 → 现在");

    // A clash in the document's editor outranks both.
    auto editor = editFor(dependency);
    // No display() follows, so the column has to notice the conflict from the editor itself.
    editor->setConflict(true);
    ASSERT_EQ(readerView.bannerKind(), Banner::conflict);
    EXPECT_NE(qobject_cast<ConflictBanner*>(readerView.banner()), nullptr);

    // An editor of another document has no say.
    model->setEditor(std::make_shared<EditorDouble>(document(9, home + "/b.md")));
    // The model hands out the editor by its interface, hence the cast to reach the double. This
    // editor belongs to document 9 while the reader shows document 2, so its conflict must not
    // count.
    static_cast<EditorDouble*>(model->editor().get())->setConflict(true);
    EXPECT_EQ(readerView.bannerKind(), Banner::comparison);
}

// Runs the three ways out of a conflict on one editor and one column. The counters on the editor
// therefore add up over the rows.
TEST_F(ReaderColumnTest, ConflictButtonsResolveThroughTheEditorAndAMergeWithOverlapsTellsTheUser) {
    auto& readerView = column();
    auto note = document(1, home + "/a.md");
    reader->display(note, State::ready);
    auto editor = editFor(note);

    // One press of a button: its label, the number of overlapping regions the merge is to report,
    // and the notice expected afterwards, where nullopt means none.
    struct Case {
        const char* button;
        int regions;
        std::optional<std::string> notice;
    } cases[] = {
        {"合并", 0, std::nullopt},
        {"合并", 3, "合并完成，有 3 处两边改了同一个地方，已用 <<<<<<< 和 >>>>>>> 标出，请手动处理。"},
        {"保留我的", 0, std::nullopt},
        {"用外部的", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // The row with three overlaps leaves a notice behind. Without this reset the two rows
        // after it, which expect none, would fail.
        model->setNotice(std::nullopt);
        editor->mergeRegions = c.regions;
        editor->setConflict(true);
        // Fetched anew in each pass, because the banner of the pass before went away with its
        // conflict.
        auto* banner = qobject_cast<ConflictBanner*>(readerView.banner());
        ASSERT_NE(banner, nullptr);
        QPushButton* pressed = nullptr;
        for (auto* button : {banner->mergeButton(), banner->keepMineButton(), banner->takeTheirsButton()})
            if (button->text() == c.button) pressed = button;
        ASSERT_NE(pressed, nullptr);
        pressed->click();
        QApplication::processEvents();
        EXPECT_EQ(model->notice(), c.notice);
        EXPECT_EQ(readerView.bannerKind(), Banner::none) << "the resolved clash takes its banner away";
    }
    // Two rows press the merge button and one row each presses the others. A button wired to the
    // wrong action would shift these counts even though its banner disappears.
    EXPECT_EQ(editor->merges, 2);
    EXPECT_EQ(editor->keeps, 1);
    EXPECT_EQ(editor->takes, 1);
}

// Checks both ways out of a comparison, the Escape key and the banner's button, by counting the
// exits the reader is asked for.
TEST_F(ReaderColumnTest, EscapeLeavesTheComparisonWithTheModelsLinks) {
    auto& readerView = column();
    reader->display(document(1, home + "/a.md"), State::ready, "上次查看时 → 现在");
    ASSERT_EQ(readerView.bannerKind(), Banner::comparison);
    // The button's key presses it visibly, so the click comes a moment later.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    // Waits up to two seconds and stops as soon as the exit has been counted. The key went to the
    // window, not to the button, so it has to work as a shortcut.
    EXPECT_TRUE(waitUntil([&] { return reader->comparisonExits == 1; }, 2000));
    // Relies on the banner still standing after the first exit; the count then goes from 1 to 2.
    qobject_cast<ComparisonBanner*>(readerView.banner())->exitButton()->click();
    EXPECT_EQ(reader->comparisonExits, 2);
}

// Calls the static folderText() with a fixed home folder, so the rows need neither a column nor
// these folders on disk.
TEST_F(ReaderColumnTest, TheFolderToIncludeIsWrittenFromTheHomeFolder) {
    const QString homePath = "/home/alice";
    // An empty expected text means there is no folder to offer. For a dependency the folder is the
    // file's own; for a held document it is the project root, so big/sub/x.md with root big gives
    // "~/big" and not "~/big/sub".
    struct Case {
        const char* path;
        DocumentTier tier;
        std::optional<std::string> projectRoot;
        const char* expected;
    } cases[] = {
        {"/home/alice/code/app/docs/plan.md", DocumentTier::dependency, std::nullopt, "~/code/app/docs"},
        {"/home/alice/plan.md", DocumentTier::dependency, std::nullopt, "~"},
        {"/srv/share/plan.md", DocumentTier::dependency, std::nullopt, "/srv/share"},
        // Only a whole folder name counts as the home folder.
        {"/home/alice2/plan.md", DocumentTier::dependency, std::nullopt, "/home/alice2"},
        {"/home/alice/big/sub/x.md", DocumentTier::held, "/home/alice/big", "~/big"},
        {"/home/alice/big/sub/x.md", DocumentTier::held, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto record = document(1, c.path, c.tier);
        record.projectRoot = c.projectRoot;
        EXPECT_EQ(UnimportedBanner::folderText(record, homePath), QString::fromUtf8(c.expected)) << c.path;
    }
}

// The document is a dependency so that a banner is up and the position of the error line can be
// compared with it.
TEST_F(ReaderColumnTest, AFailedSaveStaysAsOneLineUnderTheBannerUntilASaveSucceeds) {
    auto& readerView = column();
    auto note = document(1, home + "/a.md", DocumentTier::dependency);
    reader->display(note, State::ready);
    auto editor = editFor(note);
    EXPECT_EQ(readerView.saveErrorText(), "");

    editor->setError("保存失败：磁盘已满");
    EXPECT_EQ(readerView.saveErrorText(), "保存失败：磁盘已满");
    ASSERT_NE(readerView.banner(), nullptr);
    // QRect::bottom() is the last pixel row inside the rectangle, so a greater y means the line
    // starts clear of the banner.
    EXPECT_GT(readerView.saveError()->y(), readerView.banner()->geometry().bottom()) << "below the banner";

    // An editor without an error stands for a save that succeeded.
    editor->setError(std::nullopt);
    EXPECT_EQ(readerView.saveErrorText(), "");
}

TEST_F(ReaderColumnTest, TheFindBarSearchesAsYouTypeStepsAndClosesKeepingItsText) {
    auto& readerView = column();
    // The text the double searches. "al" occurs in it only when case is ignored, in "Alpha" and
    // "ALPHABET", so the missing "no results" label below depends on that.
    reader->pageText = "Alpha beta ALPHABET";
    reader->display(document(1, home + "/a.md"), State::ready);
    EXPECT_FALSE(readerView.findBar()->isVisible());

    // The bar is opened through the reader's flag, as a command elsewhere would do it. The events
    // are run before visibility and focus are read.
    reader->setFindBarVisible(true);
    QApplication::processEvents();
    auto* bar = readerView.findBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->field()->placeholderText(), "在文档中查找");
    EXPECT_TRUE(bar->field()->hasFocus());

    // One forward find per keystroke, each with the text as it is then.
    using enum ReaderViewState::FindDirection;
    QTest::keyClicks(bar->field(), "al");
    ASSERT_EQ(reader->finds.size(), 2u);
    EXPECT_EQ(reader->finds[0], std::make_pair(QString("a"), forward));
    EXPECT_EQ(reader->finds[1], std::make_pair(QString("al"), forward));
    EXPECT_FALSE(bar->noResults()->isVisible());

    // Return and the down button find the next match, the up button the previous one.
    QTest::keyClick(bar->field(), Qt::Key_Return);
    bar->nextButton()->click();
    bar->previousButton()->click();
    // Two finds came from typing, then one each from Return, the down button and the up button, in
    // that order.
    ASSERT_EQ(reader->finds.size(), 5u);
    EXPECT_EQ(reader->finds[2], std::make_pair(QString("al"), forward));
    EXPECT_EQ(reader->finds[3], std::make_pair(QString("al"), forward));
    EXPECT_EQ(reader->finds[4], std::make_pair(QString("al"), backward));
    EXPECT_EQ(bar->previousButton()->toolTip(), "查找上一个（Ctrl+Shift+G）");

    // An absent word says so; emptying the field takes that away.
    QTest::keyClicks(bar->field(), "x");
    EXPECT_TRUE(bar->noResults()->isVisible());
    EXPECT_EQ(bar->noResults()->text(), "无结果");
    // The field holds "alx" here, so it takes a full selection before Backspace to empty it in one
    // key press.
    bar->field()->selectAll();
    QTest::keyClick(bar->field(), Qt::Key_Backspace);
    EXPECT_FALSE(bar->noResults()->isVisible());
    QTest::keyClicks(bar->field(), "beta");

    // Escape in the field closes the bar; reopened, it shows the old text and takes the focus.
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    // The flag on the reader must fall as well as the widget hide; otherwise the
    // setFindBarVisible(true) below would not be a change.
    EXPECT_FALSE(reader->findBarVisible);
    EXPECT_FALSE(bar->isVisible());
    reader->setFindBarVisible(true);
    QApplication::processEvents();
    EXPECT_EQ(bar->field()->text(), "beta");
    EXPECT_TRUE(bar->field()->hasFocus());
    bar->doneButton()->click();
    EXPECT_FALSE(reader->findBarVisible);
    EXPECT_EQ(reader->findTextValue, "beta");
}

TEST_F(ReaderColumnTest, SourceModeCoversThePageAndHidesTheFindBarOnlyForTheShownDocumentsEditor) {
    // Records which editors a source view was made for. The pointers are compared, not owned.
    std::vector<EditorControlling*> made;
    // Replaces the maker for the whole class with one that returns a plain widget. It is parented
    // to the column's side, so Qt's widget tree frees it.
    ReaderView::sourceEditorMaker() = [&](const std::shared_ptr<EditorControlling>& editor, double,
                                          QWidget* parent) {
        made.push_back(editor.get());
        return new QWidget(parent);
    };
    auto& readerView = column();
    auto note = document(1, home + "/a.md");
    reader->display(note, State::ready);
    reader->setFindBarVisible(true);

    // Source mode with another document's editor: the page and the find bar stay.
    model->setEditor(std::make_shared<EditorDouble>(document(2, home + "/b.md")));
    model->setSourceMode(true);
    EXPECT_EQ(readerView.sourceEditor(), nullptr);
    EXPECT_TRUE(readerView.isPageShown());
    EXPECT_TRUE(readerView.findBar()->isVisible());

    // Source mode is already on, so handing the model the right editor has to be enough to bring
    // up the source view.
    auto editor = editFor(note);
    ASSERT_NE(readerView.sourceEditor(), nullptr);
    // Exactly one entry: none was made for document 2's editor, and none twice for this one.
    EXPECT_EQ(made, std::vector<EditorControlling*>{editor.get()});
    EXPECT_TRUE(readerView.isSourceModeShown());
    EXPECT_FALSE(readerView.isPageShown());
    EXPECT_FALSE(readerView.findBar()->isVisible());
    EXPECT_EQ(page->parentWidget(), readerView.readingArea());

    model->setSourceMode(false);
    EXPECT_EQ(readerView.sourceEditor(), nullptr);
    EXPECT_TRUE(readerView.isPageShown());
    // The reader's find flag stayed set while source mode covered the page, so the bar returns
    // without being opened again.
    EXPECT_TRUE(readerView.findBar()->isVisible());
    // The maker is shared by all columns and refers to the local vector, so it must not outlast
    // this test. The next test also counts on there being none.
    ReaderView::sourceEditorMaker() = nullptr;
}

// With no maker installed the column has nothing to cover the page with, so source mode must leave
// the page in view rather than a blank area.
TEST_F(ReaderColumnTest, WithoutASourceEditorViewSourceModeShowsThePage) {
    auto& readerView = column();
    auto note = document(1, home + "/a.md");
    reader->display(note, State::ready);
    editFor(note);
    model->setSourceMode(true);
    EXPECT_FALSE(readerView.isSourceModeShown());
    EXPECT_TRUE(readerView.isPageShown());
}

TEST_F(ReaderColumnTest, OnlyTheHistoryOfTheCurrentDocumentIsApplied) {
    auto& readerView = column();
    // One unfinished promise per document id, so the test decides in which order the histories
    // arrive.
    std::map<std::int64_t, std::shared_ptr<QPromise<Outcome<ReaderView::History>>>> pending;
    readerView.setHistoryLoader([&](const DocumentRecord& record) {
        auto promise = std::make_shared<QPromise<Outcome<ReaderView::History>>>();
        // A promise has to be started before it reports, so that its future passes through the
        // proper states.
        promise->start();
        pending[record.id] = promise;
        return promise->future();
    });
    // Delivers one history holding a single version, then lets the column take it in. The result
    // is added before finish(), because a finished promise accepts no more results.
    auto finish = [&](std::int64_t id, std::string hash, bool git) {
        DocumentVersion version;
        version.contentHash = std::move(hash);
        pending.at(id)->addResult(Outcome<ReaderView::History>::success({{version}, git}));
        pending.at(id)->finish();
        settle();
    };

    reader->display(document(1, home + "/a.md"), State::ready);
    reader->display(document(2, home + "/b.md"), State::ready);
    // Both loads are under way now: showing the second document started its own fetch without
    // waiting for the first.
    ASSERT_EQ(pending.size(), 2u);
    // The second document's history ends first; the first one's, ending late, is dropped.
    finish(2, "bbb", true);
    finish(1, "aaa", false);
    // Had the late answer been applied, the list would hold "aaa" and the Git flag would be false.
    ASSERT_EQ(readerView.versions().size(), 1u);
    EXPECT_EQ(readerView.versions()[0].contentHash, "bbb");
    EXPECT_TRUE(readerView.hasGitHistory());

    // A failed read lists nothing; clearing the reader keeps what was there.
    reader->display(document(3, home + "/c.md"), State::ready);
    // The error travels as an ordinary result, not as an exception. Document 2's version and Git
    // flag must not stay on show for document 3.
    pending.at(3)->addResult(Outcome<ReaderView::History>::failure("数据库已锁定"));
    pending.at(3)->finish();
    settle();
    EXPECT_TRUE(readerView.versions().empty());
    EXPECT_FALSE(readerView.hasGitHistory());
    reader->display(std::nullopt, State::empty);
    EXPECT_EQ(pending.size(), 3u) << "nothing is fetched without a document";
}

TEST_F(ReaderColumnTest, AGitFileInAFolderAboveCountsAndTheRootIsNeverTested) {
    auto root = home + "/work";
    std::filesystem::create_directories(root + "/linked/docs");
    // Git itself writes such a .git file in linked worktrees and submodules. The folder it names
    // is not created here, so the entry's presence has to be enough. The temporary stream closes
    // at the end of the statement, so the file is written before the check.
    std::ofstream(root + "/linked/.git") << "gitdir: /elsewhere\n";
    std::filesystem::create_directories(root + "/plain");
    EXPECT_TRUE(ReaderView::isInGitRepository(root + "/linked/docs/plan.md"));
    // The search climbs through the folders above, so this also needs a home folder with no .git
    // entry in it or above it, short of the root.
    EXPECT_FALSE(ReaderView::isInGitRepository(root + "/plain/plan.md"));
    EXPECT_FALSE(ReaderView::isInGitRepository("/plan.md"));
    EXPECT_FALSE(ReaderView::isInGitRepository("plan.md"));
}

// The panel follows the reader's outline flag in both directions, without a new display().
TEST_F(ReaderColumnTest, TheInspectorColumnFollowsTheRightPanelSetting) {
    auto& readerView = column();
    EXPECT_FALSE(readerView.inspector()->isVisible());
    reader->setOutlineVisible(true);
    // Lets the layout give the panel its width before that is compared with the two limits, which
    // both count as allowed.
    QApplication::processEvents();
    EXPECT_TRUE(readerView.inspector()->isVisible());
    EXPECT_GE(readerView.inspector()->width(), ReaderView::inspectorMinimum);
    EXPECT_LE(readerView.inspector()->width(), ReaderView::inspectorMaximum);
    reader->setOutlineVisible(false);
    EXPECT_FALSE(readerView.inspector()->isVisible());
}

} // namespace
} // namespace quillet::testing
