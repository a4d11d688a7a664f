// The sidebar's folder and tag rows: their menus, the folder deletion question, the way to all
// tags, and files dropped on "已收藏", folders and tags through synthesized drag events.
#include "ViewTestSupport.hpp"
#include "Views/DocumentListView/DocumentListView.hpp"
#include "Views/DocumentListView/ListDropTarget.hpp"
#include "Views/LibraryView/SidebarFolderTagRows.hpp"
#include "Views/LibraryView/SidebarView.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QStandardItemModel>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

namespace quillet::testing {
namespace {

using Kind = SidebarItem::Kind;

// Checks the sidebar's folder and tag rows at two levels. The menu tests give the model a
// hand-made summary, trigger menu entries by their text and look at what opens or changes in the
// model. The drop tests use a real library on disk, send drag events to the tree's viewport and
// read the outcome from the highlight, the store and the reloaded summary. Stored results are read
// only after settle() and runReloads(). A last test drops files on the document list instead.
// Menus are compared as lists of titles in which "—" stands for a separator, so order and grouping
// count too.
std::vector<QString> titles(const QMenu* menu) {
    std::vector<QString> texts;
    for (QAction* action : menu->actions())
        texts.push_back(action->isSeparator() ? "—" : action->text());
    return texts;
}

// Finds an entry by its exact text, in this menu alone: a submenu has to be reached through its
// entry's menu(), as for the colours. Callers use the result unchecked, so an entry that is
// renamed crashes the test at that call and does not fail an expectation.
QAction* action(const QMenu* menu, const QString& text) {
    for (QAction* candidate : menu->actions())
        if (candidate->text() == text) return candidate;
    return nullptr;
}

class SidebarFolderTagTest : public ChineseViewTest {
protected:
    // One example of each case the menus tell apart: folder 1 has no query and is plain, folder 2
    // has one and is smart; tag 7 is not pinned, tag 8 is. No files stand behind these records, so
    // tests using them can check the model's state but not stored documents.
    static LibrarySummary organized() {
        LibrarySummary summary;
        summary.total = 2;
        SmartQuery query;
        query.text = "计划";
        summary.collections = {{1, "读书", std::nullopt, std::nullopt, 3}, {2, "计划", "🗂", query, 5}};
        summary.tags = {{7, "work", TagColor::blue, std::nullopt, false, 2},
                        {8, "home", TagColor::none, "🏠", true, 1}};
        return summary;
    }
    std::unique_ptr<QMenu> menuFor(SidebarView& view, const SidebarItem& item) {
        // The caller owns the menu although the view is its parent. It must be destroyed before
        // the view, or the view would delete its child first and the unique_ptr a second time;
        // declaring the view before the menus gives that order.
        return std::unique_ptr<QMenu>(view.contextMenu({item}, &view));
    }
};

TEST_F(SidebarFolderTagTest, FolderAndTagMenusOfferTheirItems) {
    auto& model = makeModel();
    model.setSummary(organized());
    SidebarView view(model);

    auto plain = menuFor(view, SidebarItem::collection(1));
    EXPECT_EQ(titles(plain.get()), (std::vector<QString>{"编辑名称与图标…", "—", "删除文件夹"}));
    auto smart = menuFor(view, SidebarItem::collection(2));
    EXPECT_EQ(titles(smart.get()), (std::vector<QString>{"编辑名称与图标…", "编辑条件…", "—", "删除文件夹"}));
    // The editor has to open on the folder the menu was made for: the id and the query text both
    // come from folder 2 of the summary.
    action(smart.get(), "编辑条件…")->trigger();
    ASSERT_TRUE(model.collectionEditor());
    EXPECT_EQ(model.collectionEditor()->collectionID, std::optional<std::int64_t>(2));
    EXPECT_EQ(model.collectionEditor()->query.text, "计划");

    auto work = menuFor(view, SidebarItem::tag(7));
    EXPECT_EQ(titles(work.get()),
              (std::vector<QString>{"编辑名称与图标…", "颜色", "固定到侧栏", "—", "删除标签"}));
    EXPECT_EQ(titles(action(work.get(), "颜色")->menu()),
              (std::vector<QString>{"无颜色", "红色", "橙色", "黄色", "绿色", "蓝色", "紫色", "灰色"}));
    // The current colour is not marked; choosing it stores it again.
    EXPECT_FALSE(action(action(work.get(), "颜色")->menu(), "蓝色")->isCheckable());
    // Index 2 is the pin entry, after the name entry and the colours. Tag 8 is already pinned, so
    // the entry offers the opposite.
    EXPECT_EQ(titles(menuFor(view, SidebarItem::tag(8)).get())[2], "从侧栏移除");

    // The name-and-icon sheet starts from the tag.
    action(work.get(), "编辑名称与图标…")->trigger();
    ASSERT_TRUE(view.folderTagRows()->nameIconSheet());
    EXPECT_EQ(view.folderTagRows()->nameIconSheet()->nameField()->text(), "work");

    // The new-folder menu opens the editor on a plain or a smart folder.
    QToolButton* plus = view.folderTagRows()->newFolderButton();
    ASSERT_TRUE(plus);
    EXPECT_EQ(titles(plus->menu()), (std::vector<QString>{"新建文件夹", "新建智能文件夹…"}));
    action(plus->menu(), "新建智能文件夹…")->trigger();
    EXPECT_EQ(model.collectionEditor()->name, "新智能文件夹");
    EXPECT_TRUE(model.collectionEditor()->isSmart);

    // "所有标签…" closes the tags and opens the sheet of every tag.
    QStandardItem* tags = nullptr;
    // Sections are found by the key stored under sectionRole, not by position, because which
    // sections exist depends on the summary.
    for (int s = 0; s < view.rows()->rowCount(); ++s)
        if (view.rows()->item(s)->data(SidebarView::sectionRole).toInt() == int(SidebarSection::Key::tags))
            tags = view.rows()->item(s);
    ASSERT_TRUE(tags);
    QStandardItem* last = tags->child(tags->rowCount() - 1);
    EXPECT_EQ(last->text(), "所有标签…");
    // Emits the tree's signal directly, so the view needs no showing and no mouse position for
    // this click.
    Q_EMIT view.tree()->clicked(last->index());
    EXPECT_TRUE(model.isShowingAllTags());
}

TEST_F(SidebarFolderTagTest, DeletingAFolderAsksFirst) {
    auto& model = makeModel();
    model.setSummary(organized());
    // The folder to be deleted is the selected one, so the selection tells whether the deletion
    // has happened: it stays while the question is open and falls back to the default item
    // afterwards.
    model.setSidebarSelection(SidebarItem::collection(1));
    SidebarView view(model);
    auto menu = menuFor(view, SidebarItem::collection(1));
    action(menu.get(), "删除文件夹")->trigger();
    // Trigger returns while the question is still open, which lets the test inspect it and then
    // press its button.
    QMessageBox* question = view.folderTagRows()->deleteConfirmation();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text(), "删除文件夹“读书”？");
    EXPECT_EQ(question->informativeText().isEmpty() ? question->text() : question->informativeText(),
              "只删除这个文件夹，里面的文档和磁盘上的文件都不受影响。");
    EXPECT_EQ(model.sidebarSelection(), SidebarItem::collection(1)); // nothing yet
    for (QAbstractButton* button : question->buttons())
        if (button->text() == "删除") button->click();
    EXPECT_EQ(model.sidebarSelection(), SidebarItem());
}

// Adds a launched library with one tag, one plain folder and one smart folder, shown in a real
// view. The tag sits on b.md, so a.md starts without tags, stars or folders and a drop of it
// leaves a visible trace.
class SidebarDropTest : public SidebarFolderTagTest {
protected:
    void SetUp() override {
        SidebarFolderTagTest::SetUp();
        writeLibrary({{"notes/a.md", "# A\n"}, {"notes/b.md", "# B\n"}});
        launch(makeModel());
        model->addTag("work", {idOf("notes/b.md")});
        model->newCollection(AppModel::CollectionKind::plain, {});
        // newCollection() opens a draft in the model; the test copies it, names the copy and saves
        // that. The second folder goes the same way, and the two differ only in kind and name.
        auto plain = *model->collectionEditor();
        plain.name = "读书";
        model->saveCollection(plain);
        model->newCollection(AppModel::CollectionKind::smart, {});
        auto smart = *model->collectionEditor();
        smart.name = "智能";
        model->saveCollection(smart);
        // The ids read below come from the summary, which has to be reloaded after the saves
        // first.
        settle();
        runReloads();
        model->setSidebarSelection(SidebarItem());
        view = std::make_unique<SidebarView>(*model);
        view->resize(280, 700);
        view->show();
        QApplication::processEvents();
        // The conditional yields one of the two members itself, so the assignment stores the id in
        // smartID or plainID by the folder's kind.
        for (const auto& folder : model->summary().collections)
            (folder.isSmart() ? smartID : plainID) = folder.id;
        workID = model->summary().tags.at(0).id;
    }
    void TearDown() override {
        // The view was built on the model, so it goes before the base class tears down the rest.
        view.reset();
        SidebarFolderTagTest::TearDown();
    }
    QPoint at(const SidebarItem& item) {
        QModelIndex index = view->indexOf(item);
        EXPECT_TRUE(index.isValid());
        // Far right of the row, beyond its label and count.
        QRect rect = view->tree()->visualRect(index);
        // visualRect() is in viewport coordinates, the same as the events sent there. With a
        // viewport 260 wide the point is at x 256, so a hit shows that the whole row is a target
        // and not just its text.
        return QPoint(view->tree()->viewport()->width() - 4, rect.center().y());
    }
    // Sends one drag event of the URLs at the point; whether the viewport accepted it.
    bool send(QEvent::Type type, const QPoint& point, const QMimeData& data) {
        // sendEvent() delivers before it returns, so isAccepted() already holds the view's answer.
        // The events keep only a pointer to the data, which the caller must keep alive. A type
        // other than Drop and DragEnter is sent as a move.
        QWidget* viewport = view->tree()->viewport();
        if (type == QEvent::Drop) {
            QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &drop);
            return drop.isAccepted();
        }
        if (type == QEvent::DragEnter) {
            QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &enter);
            return enter.isAccepted();
        }
        QDragMoveEvent move(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        return move.isAccepted();
    }
    const std::optional<SidebarItem>& highlighted() const { return view->folderTagRows()->dropTarget(); }
    std::unique_ptr<QMimeData> documentDrag(const std::string& relative) {
        auto data = std::make_unique<QMimeData>();
        data->setUrls({QUrl::fromLocalFile(QString::fromStdString(home + "/" + relative))});
        return data;
    }
    // Reads the record from the store on each call, not from the model's lists. The result is
    // dereferenced unchecked, so the path must belong to a document in the library.
    DocumentRecord stored(const std::string& relative) {
        auto path = home + "/" + relative;
        return *model->service()->queries([&](LibraryQueries& q) { return q.document(path); });
    }

    std::unique_ptr<SidebarView> view;
    std::int64_t plainID = 0, smartID = 0, workID = 0;
};

TEST_F(SidebarDropTest, ADocumentDraggedAcrossStarredOntoATagGetsTheTag) {
    auto drag = documentDrag("notes/a.md");
    const auto starred = SidebarItem::of(Kind::starred), work = SidebarItem::tag(workID);
    // Entering is accepted even over a row that takes no drops. Qt sends no further moves to a
    // widget that refuses the enter event, so a refusal here would block the rows below as well.
    EXPECT_TRUE(send(QEvent::DragEnter, at(SidebarItem()), *drag));
    EXPECT_FALSE(send(QEvent::DragMove, at(SidebarItem()), *drag)); // "全部文档" takes no drops
    EXPECT_FALSE(highlighted());
    EXPECT_TRUE(send(QEvent::DragMove, at(starred), *drag));
    EXPECT_EQ(highlighted(), starred);
    EXPECT_TRUE(send(QEvent::DragMove, at(work), *drag));
    EXPECT_EQ(highlighted(), work);
    EXPECT_TRUE(send(QEvent::Drop, at(work), *drag));
    EXPECT_FALSE(highlighted());
    settle();
    runReloads();
    ASSERT_EQ(stored("notes/a.md").tags.size(), 1u);
    EXPECT_EQ(stored("notes/a.md").tags[0].name, "work");
    // The drag passed over 已收藏 on its way; only the row under the drop may act.
    EXPECT_FALSE(stored("notes/a.md").isStarred);

    EXPECT_TRUE(send(QEvent::DragEnter, at(starred), *drag));
    EXPECT_TRUE(send(QEvent::Drop, at(starred), *drag));
    settle();
    runReloads();
    EXPECT_TRUE(stored("notes/a.md").isStarred);
}

TEST_F(SidebarDropTest, ASmartFolderRefusesDropsAndAPlainFolderTakesThem) {
    auto drag = documentDrag("notes/a.md");
    const auto smart = SidebarItem::collection(smartID), plain = SidebarItem::collection(plainID);
    // The enter event alone already highlights the row under it, without a move.
    EXPECT_TRUE(send(QEvent::DragEnter, at(plain), *drag));
    EXPECT_EQ(highlighted(), plain);
    // A refusing row must also clear the highlight left by the row before it.
    EXPECT_FALSE(send(QEvent::DragMove, at(smart), *drag));
    EXPECT_FALSE(highlighted());
    EXPECT_FALSE(send(QEvent::Drop, at(smart), *drag));
    EXPECT_FALSE(highlighted());

    // Leaving the sidebar takes the highlight along.
    EXPECT_TRUE(send(QEvent::DragEnter, at(plain), *drag));
    EXPECT_EQ(highlighted(), plain);
    QDragLeaveEvent leave;
    QApplication::sendEvent(view->tree()->viewport(), &leave);
    EXPECT_FALSE(highlighted());

    EXPECT_TRUE(send(QEvent::DragEnter, at(plain), *drag));
    EXPECT_TRUE(send(QEvent::Drop, at(plain), *drag));
    settle();
    runReloads();
    for (const auto& folder : model->summary().collections) {
        if (folder.id == plainID) {
            // Exactly one document: the drag was accepted over this folder several times, but only
            // the drop adds it.
            EXPECT_EQ(folder.count, 1);
        }
    }
}

TEST_F(SidebarDropTest, OneHighlightWhateverOrderEnterAndLeaveArriveIn) {
    // The targets' callbacks are called directly here, which allows orders that a single real drag
    // would not produce on demand.
    auto starred = *view->folderTagRows()->targetFor(SidebarItem::of(Kind::starred));
    auto work = *view->folderTagRows()->targetFor(SidebarItem::tag(workID));
    starred.entered();
    work.entered();
    starred.left(); // late: the tag keeps the highlight
    EXPECT_EQ(highlighted(), SidebarItem::tag(workID));
    work.left();
    EXPECT_FALSE(highlighted());
    work.entered();
    starred.entered();
    // The same overlap in the other direction: leaving 全部标签's neighbour row late must not clear
    // what 已收藏 has just taken, so left() may clear only its own highlight.
    work.left();
    EXPECT_EQ(highlighted(), SidebarItem::of(Kind::starred));
    starred.left();
    // A smart folder has a target that is switched off, while 最近变更 has none at all.
    EXPECT_FALSE(view->folderTagRows()->targetFor(SidebarItem::collection(smartID))->isEnabled);
    EXPECT_FALSE(view->folderTagRows()->targetFor(SidebarItem::of(Kind::recent)));
}

TEST_F(SidebarFolderTagTest, TheListTakesDroppedFilesAndAFolderAloneEarnsTheNotice) {
    writeLibrary({{"notes/a.md", "# A\n"}});
    launch(makeModel());
    // Declared before the list, which receives its address, so the toolbar outlives it.
    QToolBar toolbar;
    DocumentListView list(*model, &toolbar);
    list.resize(400, 500);
    list.show();
    QApplication::processEvents();
    for (QAction* item : list.importButton()->menu()->actions())
        EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();

    std::filesystem::create_directories(home + "/照片");
    QMimeData folder;
    folder.setUrls({QUrl::fromLocalFile(QString::fromStdString(home + "/照片"))});
    QWidget* viewport = list.listView()->viewport();
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &folder, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(list.dropTarget()->isImportTargeted());
    QDropEvent drop(QPoint(50, 50), Qt::CopyAction, &folder, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    // The drop counts as accepted although a folder is not imported; the user gets the notice as
    // the answer.
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(list.dropTarget()->isImportTargeted());
    EXPECT_EQ(model->notice(),
              std::optional<std::string>("“照片”是文件夹，没有导入。请打开文件夹选中里面的文件再导入。"));

    // Nothing usable is refused.
    QMimeData picture;
    // A file with a .png name, whose drop the list must leave unaccepted. The enter event is sent
    // first, as in a real drag, but only the answer to the drop is checked.
    picture.setUrls({QUrl::fromLocalFile(QString::fromStdString(writeNote("p.png", "png")))});
    QDragEnterEvent again(QPoint(50, 50), Qt::CopyAction, &picture, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &again);
    QDropEvent refused(QPoint(50, 50), Qt::CopyAction, &picture, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &refused);
    EXPECT_FALSE(refused.isAccepted());
}

} // namespace
} // namespace quillet::testing
