// The library window over a real index: its columns, the list with its paging and selection,
// the library-wide alerts, and a picture of the whole window for the reviewer.
#include "LibraryCore/Store/Database.hpp"
#include "Model/Preferences.hpp"
#include "Support/BackgroundCall.hpp"
#include "Support/LaneHold.hpp"
#include "ViewTestSupport.hpp"
#include "Views/Alert.hpp"
#include "Views/DocumentListView/DocumentListModel.hpp"
#include "Views/DocumentListView/DocumentListView.hpp"
#include "Views/DocumentListView/DocumentRow.hpp"
#include "Views/DocumentListView/DocumentRowDelegate.hpp"
#include "Views/DocumentListView/SearchResultRow.hpp"
#include "Views/LibraryView/LibraryView.hpp"
#include "Views/LibraryView/SidebarView.hpp"
#include "Views/ReaderTools/ReaderOverlays.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMainWindow>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <glib.h>

namespace quillet::testing {
namespace {

class LibraryWindowTest : public ChineseViewTest {
protected:
    void TearDown() override {
        window.reset();
        ChineseViewTest::TearDown();
    }

    // The library page in a main window of the application's size, launched on the fixture.
    LibraryView& show() {
        auto& created = makeModel();
        launch(created);
        window = std::make_unique<QMainWindow>();
        window->resize(1320, 820);
        auto* page = new LibraryView(created, window.get());
        window->setCentralWidget(page);
        window->show();
        runReloads();
        return *page;
    }

    static QAbstractButton* button(QMessageBox* box, const QString& text) {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text) return b;
        return nullptr;
    }

    std::unique_ptr<QMainWindow> window;
};

TEST_F(LibraryWindowTest, AScreenshotOfTheLibraryShowsChineseTitlesTheSidebarAndTheList) {
    writeLibrary({{"notes/登录方案.md", "# 登录方案\n\n用短信验证码登录，失败三次锁定。\n"},
                  {"notes/周报.md", "# 周报\n\n本周完成了索引的重建。\n"},
                  {"notes/release-plan.md", "# Release plan\n\nShip the library window.\n"},
                  {"projects/app/README.md", "# Quillet app\n\nThe desktop library.\n"}});
    auto& page = show();
    ASSERT_TRUE(waitUntil([&] { return page.list()->rows()->rowCount() == 4; }));
    QApplication::processEvents();
    // Into the test output folder when one is named, else into the test's own home.
    const char* folder = std::getenv("QUILLET_TEST_OUTPUT");
    const QString path = QString::fromStdString(folder ? std::string(folder) : home) + "/main-window.png";
    ASSERT_TRUE(window->grab().save(path));
    EXPECT_EQ(window->windowTitle(), "全部文档 — 4 篇");
}

// Search hits come with the snippets of the first rows; scrolling gives the rows that come
// into view theirs. The picture shows the hits after the scroll.
TEST_F(LibraryWindowTest, SearchHitsGetTheirSnippetsAsTheListScrollsToThem) {
    numberedLibrary(150);
    auto& page = show();
    auto* rows = page.list()->rows();
    model->setSearchText("body");
    timers->advance(std::chrono::milliseconds(120));
    ASSERT_TRUE(waitUntil([&] { return rows->rowCount() == 150; }));
    ASSERT_NE(rows->hit(0), nullptr);
    EXPECT_FALSE(rows->hit(0)->snippet.empty());
    EXPECT_TRUE(rows->hit(149)->snippet.empty());
    page.list()->listView()->scrollToBottom();
    ASSERT_TRUE(waitUntil([&] { return !rows->hit(149)->snippet.empty(); }));
    EXPECT_EQ(rows->rowCount(), 150);
    QApplication::processEvents();
    const char* folder = std::getenv("QUILLET_TEST_OUTPUT");
    const QString path = QString::fromStdString(folder ? std::string(folder) : home) + "/search-snippets.png";
    ASSERT_TRUE(window->grab().save(path));
}

// Until a selection's list load answers, the list says it is loading, not that it is empty.
TEST_F(LibraryWindowTest, AListStillLoadingShowsItIsLoading) {
    writeLibrary({{"notes/a.md", "# A\n\ntext\n"}});
    Database(databasePath()).run("UPDATE documents SET changed_at = 0");
    auto& page = show();
    // From an empty list: a list with rows keeps them until the next load answers.
    model->setSidebarSelection(SidebarItem::of(SidebarItem::Kind::recent));
    ASSERT_TRUE(waitUntil([&] { return model->documents().empty() && model->documentTotal(); }));
    {
        // The library's lane is held, so the load cannot answer before the list is looked at: a
        // read that finished before the model awaited it would be shown at once.
        LaneHold hold(BackgroundCall::pool());
        ASSERT_TRUE(waitUntil([&] { return hold.holdsEveryThread(); }));
        model->setSidebarSelection(SidebarItem::of(SidebarItem::Kind::starred));
        QApplication::processEvents();
        ASSERT_NE(page.list()->placeholder(), nullptr);
        EXPECT_EQ(page.list()->placeholder()->titleLabel()->text(), "正在载入…");
        const char* folder = std::getenv("QUILLET_TEST_OUTPUT");
        const QString path =
            QString::fromStdString(folder ? std::string(folder) : home) + "/list-loading.png";
        ASSERT_TRUE(window->grab().save(path));
    }
    ASSERT_TRUE(waitUntil([&] {
        return page.list()->placeholder() &&
               page.list()->placeholder()->titleLabel()->text() == "这里还没有文档";
    }));
}

TEST_F(LibraryWindowTest, TheListPagesThroughFiveThousandRowsAndThenPointsToSearch) {
    numberedLibrary(5200);
    auto& page = show();
    auto* rows = page.list()->rows();
    ASSERT_TRUE(waitUntil([&] { return rows->rowCount() == 301; }, 30000));
    EXPECT_EQ(DocumentListView::subtitle(*model, QString::fromStdString(home)), "5,200 篇");
    EXPECT_EQ(rows->kind(300), DocumentListModel::RowKind::loadMore);

    // Scrolling to the spinner asks for the next page, once.
    auto* list = page.list()->listView();
    list->scrollToBottom();
    ASSERT_TRUE(waitUntil(
        [&] {
            runReloads();
            return rows->rowCount() == 601;
        },
        30000));
    EXPECT_EQ(model->loadedLimit(), 600);

    // At the cap the note replaces the spinner and nothing more is loaded.
    model->setLoadedLimit(4700);
    model->loadMoreDocuments();
    ASSERT_TRUE(waitUntil(
        [&] {
            runReloads();
            return rows->rowCount() == 5001;
        },
        60000));
    EXPECT_EQ(rows->kind(5000), DocumentListModel::RowKind::truncated);
    EXPECT_EQ(rows->index(5000).data().toString(), "只显示前 5,000 篇。用搜索或更具体的分组找到其余文档。");
    EXPECT_FALSE(rows->flags(rows->index(5000)) & Qt::ItemIsSelectable);
    list->scrollToBottom();
    runReloads();
    EXPECT_EQ(model->loadedLimit(), 5000);
    EXPECT_EQ(window->windowTitle(), "全部文档 — 5,200 篇");
}

TEST_F(LibraryWindowTest, SelectingOneRowOpensItAndSeveralOpenNothing) {
    writeLibrary({{"notes/a.md", "# A\n"}, {"notes/b.md", "# B\n"}, {"notes/c.md", "# C\n"}});
    auto& page = show();
    auto* rows = page.list()->rows();
    ASSERT_TRUE(waitUntil([&] { return rows->rowCount() == 3; }));
    auto* list = page.list()->listView();
    list->selectionModel()->select(rows->index(1), QItemSelectionModel::ClearAndSelect);
    settle();
    ASSERT_EQ(reader->shows.size(), 1u);
    EXPECT_EQ(reader->shows.back().record.id, rows->record(1)->id);
    EXPECT_EQ(model->selection(), std::set<std::int64_t>{rows->record(1)->id});

    // A second row picked below the first (as Ctrl+click does) stays the current row when the
    // selection comes back from the model, so Shift+arrow extends from there.
    list->selectionModel()->setCurrentIndex(rows->index(2), QItemSelectionModel::Select);
    settle();
    EXPECT_EQ(model->selection().size(), 2u);
    EXPECT_EQ(reader->shows.size(), 1u) << "two rows leave the reader as it was";
    EXPECT_EQ(list->currentIndex().row(), 2);

    // The model's selection shows in the list.
    model->setSelection({rows->record(0)->id});
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(list->selectionModel()->selectedRows().front().row(), 0);
}

// A reload that moves rows or adds one keeps the selected document selected, wherever its row
// went; the row that took its place is not selected in its stead.
TEST_F(LibraryWindowTest, TheSelectionFollowsItsDocumentWhenAReloadMovesTheRows) {
    writeLibrary({{"notes/a.md", "# A\n"}, {"notes/b.md", "# B\n"}, {"notes/c.md", "# C\n"}});
    auto& page = show();
    auto* rows = page.list()->rows();
    ASSERT_TRUE(waitUntil([&] { return rows->rowCount() == 3; }));
    auto* list = page.list()->listView();
    list->selectionModel()->select(rows->index(0), QItemSelectionModel::ClearAndSelect);
    settle();
    const std::int64_t selected = rows->record(0)->id;
    ASSERT_EQ(model->selection(), std::set<std::int64_t>{selected});
    auto selectedInTheList = [&] {
        std::set<std::int64_t> ids;
        for (const QModelIndex& index : list->selectionModel()->selectedRows())
            ids.insert(rows->record(index.row())->id);
        return ids;
    };

    // The last row edited, then a new document: each is the newest, so it comes first and the
    // selected document's row moves down.
    int hours = 0;
    for (const std::string& written : {rows->record(2)->path, home + "/notes/d.md"}) {
        SCOPED_TRACE(written);
        std::ofstream(written, std::ios::binary) << "# 新的\n\n改过了。\n";
        std::filesystem::last_write_time(written, std::filesystem::file_time_type::clock::now() +
                                                      std::chrono::hours(++hours));
        ASSERT_TRUE(model->service()->indexFile(written));
        ASSERT_TRUE(waitUntil([&] {
            runReloads();
            return rows->rowCount() > 0 && rows->record(0)->path == written;
        }));
        EXPECT_EQ(selectedInTheList(), std::set<std::int64_t>{selected});
        EXPECT_EQ(model->selection(), std::set<std::int64_t>{selected});
    }
}

TEST_F(LibraryWindowTest, TheHeaderBarFollowsItsOrderOfPrecedence) {
    writeLibrary({{"notes/a.md", "# A\n\nsame text\n"},
                  {"copies/a.md", "# A\n\nsame text\n"},
                  {"notes/old.md", "# Old\n"}});
    auto& page = show();
    // An ignored document, so that the unimported lists are there to be shown at all: the model
    // puts the sidebar back to all documents when a summary finds the chosen list gone.
    model->setIgnored({idOf("notes/old.md")}, true);
    model->setSidebarSelection(SidebarItem::of(SidebarItem::Kind::duplicates));
    runReloads();
    ASSERT_EQ(model->summary().duplicateCopies(), 1);
    ASSERT_EQ(model->summary().ignored, 1);
    EXPECT_EQ(DocumentListView::header(*model), DocumentListView::HeaderBar::duplicates);
    model->setSearchText("same");
    EXPECT_EQ(DocumentListView::header(*model), DocumentListView::HeaderBar::searchMode)
        << "a search outranks it";
    model->setSearchText("   ");
    EXPECT_EQ(DocumentListView::header(*model), DocumentListView::HeaderBar::duplicates)
        << "blanks are no search";
    EXPECT_EQ(DocumentListView::title(*model), "重复文件");

    model->setSearchText("");
    model->setSidebarSelection(SidebarItem::of(SidebarItem::Kind::ignored));
    EXPECT_EQ(DocumentListView::header(*model), DocumentListView::HeaderBar::back);
    EXPECT_EQ(page.list()->shownHeader(), DocumentListView::HeaderBar::back);
    auto* back = page.list()->headerBar()->findChild<QToolButton*>();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->text(), "未收录");
    back->click();
    EXPECT_EQ(model->sidebarSelection(), SidebarItem::of(SidebarItem::Kind::unimported));
    EXPECT_EQ(DocumentListView::subtitle(*model, QString::fromStdString(home)), "1 篇");
}

// The alert is titled by the notice's kind: "完成" only for something done, never for a refusal
// or a failure; an alert still open takes the title of the notice that replaces its own.
TEST_F(LibraryWindowTest, TheNoticeAlertShowsTheNoticeUnderItsKindsTitleAndOkClearsIt) {
    auto& page = show();
    const struct {
        NoticeKind kind;
        std::string notice;
        QString title;
        QMessageBox::Icon icon;
    } cases[] = {
        {NoticeKind::information, "已导入 3 篇", "完成", QMessageBox::Information},
        {NoticeKind::refusal, ReaderOverlays::changedBlockNotice, "未能完成", QMessageBox::Warning},
        {NoticeKind::refusal, "找不到要对比的旧版本。", "未能完成", QMessageBox::Warning},
    };
    for (const auto& c : cases) {
        model->setNotice(c.notice, c.kind);
        QMessageBox* alert = page.list()->noticeAlert();
        ASSERT_NE(alert, nullptr) << c.notice;
        EXPECT_EQ(alert->text(), c.title) << c.notice;
        EXPECT_EQ(alert->windowTitle(), c.title) << c.notice;
        EXPECT_EQ(alert->icon(), c.icon) << c.notice;
        EXPECT_EQ(alert->informativeText(), QString::fromStdString(c.notice));
        ASSERT_EQ(alert->buttons().size(), 1);
        button(alert, "好")->click();
        settle();
        EXPECT_FALSE(model->notice());
    }

    model->setNotice(std::string("已导入 3 篇"));
    QMessageBox* open = page.list()->noticeAlert();
    ASSERT_NE(open, nullptr);
    model->setNotice(std::string(ReaderOverlays::changedBlockNotice), NoticeKind::refusal);
    EXPECT_EQ(page.list()->noticeAlert(), open);
    EXPECT_EQ(open->text(), "未能完成");
    EXPECT_EQ(open->icon(), QMessageBox::Warning);
    EXPECT_EQ(open->informativeText(), ReaderOverlays::changedBlockNotice);
}

// The refusal's alert over the library window, for a look at its title, icon and message.
TEST_F(LibraryWindowTest, AScreenshotOfARefusalNoticeShowsItsTitleAndWarning) {
    auto& page = show();
    model->setNotice(std::string(ReaderOverlays::changedBlockNotice), NoticeKind::refusal);
    QMessageBox* alert = page.list()->noticeAlert();
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(waitUntil([&] { return alert->isVisible(); }));
    QApplication::processEvents();
    const char* folder = std::getenv("QUILLET_TEST_OUTPUT");
    const QString path = QString::fromStdString(folder ? std::string(folder) : home) + "/refusal-notice.png";
    ASSERT_TRUE(alert->grab().save(path));
    EXPECT_EQ(alert->windowTitle(), "未能完成");
}

// The box used to take its width from "完成" alone (about 190 px), so every notice wrapped after
// eight or nine characters.
TEST_F(LibraryWindowTest, TheNoticeAlertIsWideEnoughToReadItsNoticeInOneLine) {
    auto& page = show();
    for (const std::string notice : {"已导入 3 篇", "已改名，并更新了 4 篇文档里指向它的链接。",
                                     "已导入 12 篇；3 个文件没有导入：格式不支持（2 个）、文件为空（1 个）。"
                                     "可以在“设置 → 扫描”里查看这次导入的完整报告。"}) {
        model->setNotice(notice);
        QMessageBox* alert = page.list()->noticeAlert();
        ASSERT_NE(alert, nullptr) << notice;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(alert)) << notice;
        auto* label = alert->findChild<QLabel*>("qt_msgbox_informativelabel");
        ASSERT_NE(label, nullptr);
        EXPECT_GE(alert->width(), Alert::readableWidth) << notice;
        EXPECT_GE(label->width(), Alert::readableWidth) << notice;
        // The height the wrapped text takes at the label's width (the box may give it more),
        // against one line of it (the Chinese fallback font sets the line height).
        const int lineHeight = label->heightForWidth(100000);
        const int lines = (label->heightForWidth(label->width()) + lineHeight / 2) / lineHeight;
        const int needed = label->fontMetrics().horizontalAdvance(QString::fromStdString(notice));
        if (needed <= Alert::widestLine - 8)
            EXPECT_EQ(lines, 1) << notice << " wraps at " << label->width() << " px";
        else
            EXPECT_LE(lines, needed / Alert::readableWidth + 1) << notice;
        if (notice.starts_with("已改名")) {
            const char* folder = std::getenv("QUILLET_TEST_OUTPUT");
            alert->grab().save(QString::fromStdString(folder ? std::string(folder) : home) +
                               "/notice-alert.png");
        }
        button(alert, "好")->click();
        settle();
        ASSERT_FALSE(model->notice());
    }
}

// What the user dragged the columns to comes back with the next window; widths a smaller
// minimum or a changed maximum no longer allow are brought back within the bounds.
TEST_F(LibraryWindowTest, ColumnWidthsSurviveARestartWithinTheirBounds) {
    Preferences::settings().remove("library.columns");
    EXPECT_FALSE(LibraryView::storedColumns());
    QList<int> dragged;
    {
        auto& page = show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QSplitterHandle* handle = page.splitter()->handle(2); // between the list and the reader
        const QPoint start = handle->rect().center();
        const int listBefore = page.splitter()->sizes().at(1);
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        QTest::mouseMove(handle, start + QPoint(60, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(60, 0));
        ASSERT_EQ(page.splitter()->sizes().at(1), listBefore + 60);
        dragged = page.splitter()->sizes();
    }
    window.reset();
    ASSERT_TRUE(LibraryView::storedColumns());
    EXPECT_EQ(*LibraryView::storedColumns(), (std::pair{dragged.at(0), dragged.at(1)}));

    window = std::make_unique<QMainWindow>();
    window->resize(1320, 820);
    auto* again = new LibraryView(*model, window.get());
    window->setCentralWidget(again);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(again->splitter()->sizes().mid(0, 2), dragged.mid(0, 2));

    for (const auto& [stored, expected] :
         std::vector<std::pair<QVariantList, std::optional<std::pair<int, int>>>>{
             {{260, 400}, std::pair{260, 400}},
             {{0, 400}, std::pair{0, 400}},                            // the sidebar hidden
             {{90, 100}, std::pair{LibraryView::sidebarMinimum, 280}}, // below the minimums
             {{900, 2000}, std::pair{LibraryView::sidebarMaximum, LibraryView::listMaximum}},
             {{0, 300}, std::pair{0, 380}}, // no sidebar: a wider list
             {{-5, 300}, std::nullopt},
             {{"x", 300}, std::nullopt},
             {{300}, std::nullopt}}) {
        Preferences::settings().setValue("library.columns", stored);
        EXPECT_EQ(LibraryView::storedColumns(), expected) << stored.value(0).toString().toStdString();
    }
    Preferences::settings().remove("library.columns");
}

TEST_F(LibraryWindowTest, DeleteAsksFirstThenTrashesTheFileAndSelectsTheNeighbour) {
    writeLibrary({{"notes/周报.md", "# 周报\n"}, {"notes/计划.md", "# 计划\n"}});
    // GLib reads the home and data folders once per process: the Trash is where it first found
    // them, which is an earlier test's home when this one does not run first.
    std::filesystem::create_directories(g_get_home_dir());
    const auto trash = std::filesystem::path(g_get_user_data_dir()) / "Trash/files";
    std::filesystem::create_directories(trash);
    const auto trashed = trash / "周报.md";
    std::filesystem::remove(trashed);
    auto& page = show();
    auto* rows = page.list()->rows();
    ASSERT_TRUE(waitUntil([&] { return rows->rowCount() == 2; }));
    const int weekly = rows->index(0).data().toString() == "周报" ? 0 : 1;
    const std::int64_t neighbour = rows->record(1 - weekly)->id;
    model->setSelection({rows->record(weekly)->id});
    page.list()->deleteSelection();
    QMessageBox* confirmation = page.trashConfirmation();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->text(), "把“周报”移到废纸篓？");
    EXPECT_EQ(confirmation->informativeText(), "可以从废纸篓恢复。");
    button(confirmation, "移到废纸篓")->click();
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(trashed); }));
    EXPECT_FALSE(std::filesystem::exists(home + "/notes/周报.md"));
    EXPECT_EQ(model->selection(), std::set<std::int64_t>{neighbour});
    EXPECT_FALSE(model->trashRequest());
}

TEST_F(LibraryWindowTest, TheWindowsDialogsFollowTheirRequestsAndShowTextAsWritten) {
    auto& page = show();
    EXPECT_EQ(LibraryView::trashTitle(std::nullopt), "");
    EXPECT_EQ(LibraryView::trashTitle(std::vector<DocumentRecord>{}), "把 0 篇文档移到废纸篓？");
    EXPECT_EQ(LibraryView::trashTitle(std::vector<DocumentRecord>(3)), "把 3 篇文档移到废纸篓？");
    AppModel::NewNoteRequest request;
    request.title = "草稿";
    request.directory = "/home/al/Documents";
    EXPECT_EQ(LibraryView::newNoteMessage(request, "/home/al"), "新建“草稿.md”，放在 ~/Documents。");
    request.directory = "/home/alice/Documents";
    EXPECT_EQ(LibraryView::newNoteMessage(request, "/home/al"),
              "新建“草稿.md”，放在 /home/alice/Documents。");

    // Cancelling clears the request; a new request shows the alert again.
    model->setNewNoteRequest(AppModel::NewNoteRequest{QUuid::createUuid(), "<b>x</b>", home});
    QMessageBox* alert = page.newNoteAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->informativeText(), "新建“<b>x</b>.md”，放在 ~。");
    auto* label = alert->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    button(alert, "取消")->click();
    settle();
    EXPECT_FALSE(model->newNoteRequest());
    model->setNewNoteRequest(AppModel::NewNoteRequest{QUuid::createUuid(), "草稿", home});
    EXPECT_NE(page.newNoteAlert(), nullptr);

    // The all-tags sheet is shown while its flag is set; closing it clears the flag.
    model->setShowingAllTags(true);
    settle();
    ASSERT_NE(page.allTagsSheet(), nullptr);
    page.allTagsSheet()->reject();
    settle();
    EXPECT_FALSE(model->isShowingAllTags());
    EXPECT_EQ(page.allTagsSheet(), nullptr);

    // The search field's prompt follows the mode; focus requests focus it.
    EXPECT_EQ(page.searchField()->placeholderText(), "搜索标题、正文、路径、标签");
    model->setSearchMode(SearchMode::semantic);
    EXPECT_EQ(page.searchField()->placeholderText(), "按意思找，如“上周 agent 写的登录方案”");
    using Sidebar = LibraryView::Sidebar;
    EXPECT_EQ(LibraryView::listMinimum(Sidebar::shown), 280);
    EXPECT_EQ(LibraryView::listMinimum(Sidebar::hidden), 380);
    EXPECT_EQ(LibraryView::listIdeal(Sidebar::shown), 340);
    EXPECT_EQ(LibraryView::listIdeal(Sidebar::hidden), 380);
}

TEST_F(LibraryWindowTest, ATitleThatLooksLikeMarkupIsDrawnAsItsCharacters) {
    writeLibrary({{"notes/markup.md", "# <b>x</b>\n\n<img src=x> 正文\n"}, {"notes/周报.md", "# 周报\n"}});
    auto& page = show();
    DocumentListModel* rows = page.list()->rows();
    QListView* list = page.list()->listView();
    ASSERT_TRUE(waitUntil([&] { return rows->rowCount() == 2; }));
    ASSERT_NE(qobject_cast<DocumentRowDelegate*>(list->itemDelegate()), nullptr);

    const auto rowOf = [&](const QString& title) {
        for (int r = 0; r < rows->rowCount(); ++r)
            if (rows->record(r) && QString::fromStdString(rows->record(r)->title) == title) return r;
        return -1;
    };
    const int row = rowOf("<b>x</b>");
    ASSERT_GE(row, 0);
    const RowStyle style(list->font());
    const QRectF rect = list->visualRect(rows->index(row));
    EXPECT_GT(list->sizeHintForRow(row), int(style.headlineHeight() + style.descriptionHeight()));
    const auto documentPieces = DocumentRow(*rows->record(row), false).layout(rect, style);
    const auto title = std::find_if(documentPieces.begin(), documentPieces.end(),
                                    [](const RowPiece& p) { return p.kind == RowPiece::Kind::title; });
    ASSERT_NE(title, documentPieces.end());
    EXPECT_EQ(title->text, "<b>x</b>");
    EXPECT_TRUE(
        rows->index(row).data(Qt::AccessibleTextRole).toString().contains("<b>x</b>，~/notes，修改于 "))
        << rows->index(row).data(Qt::AccessibleTextRole).toString().toStdString();

    model->setSearchText("x");
    ASSERT_TRUE(waitUntil([&] {
        runReloads();
        return rows->rowCount() >= 1 && rows->kind(0) == DocumentListModel::RowKind::hit;
    }));
    const SearchHit* hit = rows->hit(0);
    ASSERT_NE(hit, nullptr);
    const auto hitPieces = SearchResultRow(*hit).layout(list->visualRect(rows->index(0)), style);
    ASSERT_FALSE(hitPieces.empty());
    EXPECT_EQ(hitPieces.front().kind, RowPiece::Kind::title);
    EXPECT_EQ(hitPieces.front().text, "<b>x</b>");
    EXPECT_EQ(hitPieces.front().marks, (QList<std::pair<qsizetype, qsizetype>>{{3, 4}}))
        << "the term marked inside the literal tags";
    list->viewport()->repaint();
}

} // namespace
} // namespace quillet::testing
