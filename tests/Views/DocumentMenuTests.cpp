// The document list's context menu: which entries a right-click gets for the model's state,
// what the entries do, and the menu the user sees (names shown as written).
#include "FakeFileManager.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "Support/FileManager.hpp"
#include "Support/PrivateSessionBus.hpp"
#include "ViewTestSupport.hpp"
#include "Views/DocumentListView/DocumentContextMenu.hpp"
#include "Views/DocumentListView/DocumentListView.hpp"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QMenu>
#include <QTest>
#include <QToolBar>

namespace quillet::testing {
namespace {

using Entry = DocumentMenuEntry;
using Kind = SidebarItem::Kind;

// The id alone fixes path and title: record(3) gives "/notes/doc-3.md" and "doc 3". No file is
// created there. The path has a hyphen where the title has a space, so an expected text shows
// which of the two it was built from.
DocumentRecord record(std::int64_t id, bool unread = false, DocumentSource source = DocumentSource::other) {
    DocumentRecord made;
    made.id = id;
    made.path = "/notes/doc-" + std::to_string(id) + ".md";
    made.title = "doc " + std::to_string(id);
    made.isUnread = unread;
    made.source = source;
    return made;
}

// An entry as a line of the table: its text, "—" for a divider, "▸" after a submenu and
// "（停用）" after a disabled item.
std::vector<QString> lines(const std::vector<Entry>& entries) {
    // Children are not followed: a submenu counts as one line, and a test that cares about its
    // contents passes the children in a second call.
    std::vector<QString> made;
    for (const Entry& entry : entries) {
        if (entry.kind == Entry::Kind::divider)
            made.push_back("—");
        else
            made.push_back(entry.text + (entry.kind == Entry::Kind::submenu ? " ▸" : "") +
                           (entry.enabled ? "" : "（停用）"));
    }
    return made;
}

// Matches the exact text among the top-level entries, without the marks lines() adds, and returns
// null if there is none. The pointer goes into the given vector, so that vector must outlive it; a
// temporary lasts just to the end of the full expression.
const Entry* find(const std::vector<Entry>& entries, const QString& text) {
    for (const Entry& entry : entries)
        if (entry.text == text) return &entry;
    return nullptr;
}

// The base of the menu tests. Most fill a model by hand through showing(), while the folder
// removal test launches a library. Entry texts are compared with Chinese literals, so the tests
// hold only while the interface is in Chinese.
class DocumentMenuTest : public ChineseViewTest {
protected:
    // The model showing these documents in the given sidebar selection; no library behind it.
    AppModel& showing(std::vector<DocumentRecord> documents, SidebarItem selection = SidebarItem()) {
        // A model made earlier is reused, so a test can call this again and keep what it set
        // before, such as the summary. A call without a selection puts the default SidebarItem
        // back.
        auto& made = model ? *model : makeModel();
        made.setSidebarSelection(selection);
        made.setDocuments(std::move(documents));
        return made;
    }
};

// The entries are worked out from the model at each call, so the test swaps the model's documents
// and asks again instead of making a new model.
TEST_F(DocumentMenuTest, EntriesFollowTheConcernedDocuments) {
    const std::vector<QString> oneUnread{"在文件管理器中显示",
                                         "用默认应用打开",
                                         "重命名…",
                                         "—",
                                         "喂给 AI…",
                                         "添加标签 ▸",
                                         "添加到文件夹 ▸",
                                         "—",
                                         "收藏",
                                         "标为已读",
                                         "—",
                                         "复制链接",
                                         "复制路径",
                                         "复制 Markdown 源码",
                                         "—",
                                         "从文库中移除",
                                         "移到废纸篓…"};
    auto& model = showing({record(1, true), record(2), record(3), record(4), record(5)});
    EXPECT_EQ(lines(DocumentContextMenu::entries(model, {1})), oneUnread);

    // One read document: "标为未读"; a starred one: "取消收藏".
    auto read = DocumentContextMenu::entries(model, {2});
    // The read mark is one entry with two texts, so each check for one text is paired with the
    // absence of the other.
    EXPECT_NE(find(read, "标为未读"), nullptr);
    EXPECT_EQ(find(read, "标为已读"), nullptr);
    auto starred = record(2);
    starred.isStarred = true;
    model.setDocuments({record(1, true), starred});
    EXPECT_NE(find(DocumentContextMenu::entries(model, {2}), "取消收藏"), nullptr);

    // Four read documents: no rename, the count in the AI item, star all, no read mark, and the
    // source copy shown but disabled.
    model.setDocuments({record(1, true), record(2), record(3), record(4), record(5)});
    // Document 1 is unread and in the list but not among the ids asked for, so it must not bring
    // the read mark into this table.
    const std::vector<QString> fourRead{"在文件管理器中显示",
                                        "用默认应用打开",
                                        "—",
                                        "把 4 篇喂给 AI…",
                                        "添加标签 ▸",
                                        "添加到文件夹 ▸",
                                        "—",
                                        "全部收藏",
                                        "—",
                                        "复制链接",
                                        "复制路径",
                                        "复制 Markdown 源码（停用）",
                                        "—",
                                        "从文库中移除",
                                        "移到废纸篓…"};
    EXPECT_EQ(lines(DocumentContextMenu::entries(model, {2, 3, 4, 5})), fourRead);
    // One unread among several brings "标为已读" back.
    EXPECT_NE(find(DocumentContextMenu::entries(model, {1, 2}), "标为已读"), nullptr);
    // Document 3 is read but changed. That counts like unread here, so the entry must appear
    // although isUnread is false for both documents.
    auto changed = record(3);
    changed.isChanged = true;
    model.setDocuments({record(2), changed});
    EXPECT_NE(find(DocumentContextMenu::entries(model, {2, 3}), "标为已读"), nullptr);

    // Nothing concerned: no menu at all.
    EXPECT_TRUE(DocumentContextMenu::entries(model, {}).empty());
    // An id the model doesn't show is dropped, which leaves the same empty result as no ids.
    EXPECT_TRUE(DocumentContextMenu::entries(model, {99}).empty());
    // The first argument is the row under the pointer, the second the selection. A click beside
    // the rows concerns nothing even with a selection, a click on a selected row concerns the
    // whole selection, and a click on another row concerns that row alone.
    EXPECT_EQ(DocumentListView::menuRequest(std::nullopt, {2, 3}), std::set<std::int64_t>{});
    EXPECT_EQ(DocumentListView::menuRequest(3, {2, 3}), (std::set<std::int64_t>{2, 3}));
    EXPECT_EQ(DocumentListView::menuRequest(4, {2, 3}), std::set<std::int64_t>{4});
}

TEST_F(DocumentMenuTest, MirroredNotesCannotBeRenamedOrTrashed) {
    auto& model = showing({record(1), record(2, false, DocumentSource::appleNotes)});
    auto single = DocumentContextMenu::entries(model, {2});
    // The entries stay in the list and are just disabled, so find() must still return them here.
    EXPECT_FALSE(find(single, "重命名…")->enabled);
    EXPECT_FALSE(find(single, "移到废纸篓…")->enabled);
    auto both = DocumentContextMenu::entries(model, {1, 2});
    // One mirrored note is enough to disable the trash for the whole set. Document 1 alone, in the
    // same list, keeps it enabled.
    EXPECT_FALSE(find(both, "移到废纸篓…")->enabled);
    EXPECT_TRUE(find(DocumentContextMenu::entries(model, {1}), "移到废纸篓…")->enabled);
    // A disabled entry does nothing even when run.
    DocumentContextMenu::perform(model, *find(both, "移到废纸篓…"),
                                 DocumentContextMenu::documents(model, {1, 2}), {});
    EXPECT_FALSE(model.trashRequest());
}

TEST_F(DocumentMenuTest, FolderAndRestoreEntriesFollowTheSidebar) {
    auto& model = makeModel();
    LibrarySummary summary;
    // The fourth value tells the folders apart: 7 has no query and is plain, 8 holds a SmartQuery
    // and is smart.
    summary.collections = {{7, "计划", std::nullopt, std::nullopt, 1},
                           {8, "最近", std::nullopt, SmartQuery{}, 1}};
    model.setSummary(summary);
    // One sidebar selection with what it should give: whether the folder removal entry exists, and
    // which library entry must be there.
    struct Case {
        SidebarItem selection;
        bool removesFromFolder;
        QString libraryEntry;
    } cases[] = {{SidebarItem::collection(7), true, "从文库中移除"},
                 {SidebarItem::collection(8), false, "从文库中移除"},
                 {SidebarItem::collection(9), false, "从文库中移除"}, // gone from the summary
                 {SidebarItem::of(Kind::ignored), false, "收录"},
                 {SidebarItem::of(Kind::all), false, "从文库中移除"}};
    for (const Case& c : cases) {
        // Changes the selection on the same model; the summary set above stays, and the folder
        // rule needs it to tell 7 from 8 and from the unknown 9.
        showing({record(1)}, c.selection);
        auto entries = DocumentContextMenu::entries(model, {1});
        const Entry* remove = find(entries, "从文件夹中移除");
        EXPECT_EQ(remove != nullptr, c.removesFromFolder) << int(c.selection.kind()) << c.selection.id();
        if (remove) {
            // The entry carries the folder's id itself.
            EXPECT_EQ(remove->target, 7);
        }
        EXPECT_NE(find(entries, c.libraryEntry), nullptr) << c.libraryEntry.toStdString();
    }

    // The folder submenu lists plain folders only, then a divider and "新建文件夹…".
    auto folders = find(DocumentContextMenu::entries(model, {1}), "添加到文件夹")->children;
    EXPECT_EQ(lines(folders), (std::vector<QString>{"计划", "—", "新建文件夹…"}));
    // Erases folder 7, so only the smart folder 8 is left and no folder is listed. The divider is
    // still expected, unlike in the tag submenu, which has none when there are no tags.
    summary.collections.erase(summary.collections.begin());
    model.setSummary(summary);
    folders = find(DocumentContextMenu::entries(model, {1}), "添加到文件夹")->children;
    EXPECT_EQ(lines(folders), (std::vector<QString>{"—", "新建文件夹…"}));
}

TEST_F(DocumentMenuTest, TheTagSubmenuListsThirtyTagsAndANewOne) {
    auto& model = showing({record(1)});
    auto tagLines = [&] {
        return lines(find(DocumentContextMenu::entries(model, {1}), "添加标签")->children);
    };
    EXPECT_EQ(tagLines(), std::vector<QString>{"新标签…"});
    LibrarySummary summary;
    for (int n = 1; n <= 45; ++n)
        summary.tags.push_back({n, "标签" + std::to_string(n), TagColor::blue, std::nullopt, false, 1});
    model.setSummary(summary);
    auto listed = tagLines();
    // 45 tags are cut to 30, then come the divider and the new tag item: 30 + 1 + 1 = 32. The size
    // is asserted because the lines below index up to 31.
    ASSERT_EQ(listed.size(), 32u);
    EXPECT_EQ(listed.front(), "标签1");
    EXPECT_EQ(listed[29], "标签30");
    EXPECT_EQ(listed[30], "—");
    EXPECT_EQ(listed[31], "新标签…");
}

TEST_F(DocumentMenuTest, WhileSearchingTheMenuConcernsTheHitsInResultOrder) {
    auto& model = showing({record(1), record(2)});
    model.setSearchText("plan");
    // The hits come as 5, 3, 1. Documents 5 and 3 are not in the plain list and document 2 is in
    // the list but no hit, so the result shows which of the two sources was used.
    model.setSearchResults({{record(5), "", {}}, {record(3, true), "", {}}, {record(1), "", {}}});
    const auto concerned = DocumentContextMenu::documents(model, {1, 3, 2});
    ASSERT_EQ(concerned.size(), 2u); // document 2 is not a hit
    EXPECT_EQ(concerned[0].id, 3);
    EXPECT_EQ(concerned[1].id, 1);
    auto entries = DocumentContextMenu::entries(model, {1, 3});
    // The number is that of the concerned documents, 2, not of the three hits.
    EXPECT_NE(find(entries, "把 2 篇喂给 AI…"), nullptr);
    DocumentContextMenu::perform(model, *find(entries, "把 2 篇喂给 AI…"), concerned, {});
    ASSERT_TRUE(model.promptRequest());
    // The request keeps the order of the documents given to perform(), 3 before 1, not ascending
    // ids.
    EXPECT_EQ(model.promptRequest()->documentIDs, (std::vector<std::int64_t>{3, 1}));
}

TEST_F(DocumentMenuTest, EntriesRaiseTheModelsRequestsAndCopyToTheClipboard) {
    auto& model = showing({record(1), record(2), record(3)});
    // Builds the entries, finds one by text and performs it on the same ids. Top-level entries
    // win; the children are searched only if none matched, which is how the new tag and new folder
    // items are reached. A failed assertion leaves just this lambda, and the test goes on after
    // it.
    const auto run = [&](const std::set<std::int64_t>& ids, const QString& text,
                         std::function<void(std::vector<std::int64_t>)> askForNewTag = {}) {
        auto entries = DocumentContextMenu::entries(model, ids);
        const Entry* entry = find(entries, text);
        for (const Entry& e : entries)
            for (const Entry& child : e.children)
                if (!entry && child.text == text) entry = &child;
        ASSERT_NE(entry, nullptr) << text.toStdString();
        DocumentContextMenu::perform(model, *entry, DocumentContextMenu::documents(model, ids), askForNewTag);
    };
    run({2}, "重命名…");
    ASSERT_TRUE(model.renameTarget());
    EXPECT_EQ(model.renameTarget()->id, 2);
    run({3, 1}, "移到废纸篓…");
    ASSERT_TRUE(model.trashRequest());
    EXPECT_EQ(model.trashRequest()->size(), 2u);
    // Asked for as 3 and 1, the documents come back in list order, so 1 is first.
    EXPECT_EQ(model.trashRequest()->front().id, 1);
    std::vector<std::int64_t> asked;
    // The new tag item hands the ids to the callback, which asks for the name; the other calls
    // leave the callback empty.
    run({1, 2}, "新标签…", [&](std::vector<std::int64_t> ids) { asked = ids; });
    EXPECT_EQ(asked, (std::vector<std::int64_t>{1, 2}));
    run({2, 3}, "新建文件夹…");
    ASSERT_TRUE(model.collectionEditor());
    EXPECT_EQ(model.collectionEditor()->name, "新文件夹");
    EXPECT_FALSE(model.collectionEditor()->isSmart);
    EXPECT_EQ(model.collectionEditor()->documentIDs, (std::vector<std::int64_t>{2, 3}));

    QClipboard* clipboard = QApplication::clipboard();
    run({1, 3}, "复制路径");
    EXPECT_EQ(clipboard->text(), "/notes/doc-1.md\n/notes/doc-3.md");
    run({2}, "复制链接");
    // The link drops the leading slash and ".md" from the path. The part after the bar is the
    // file's name, "doc-2", and not the title, "doc 2".
    EXPECT_EQ(clipboard->text(), "[[notes/doc-2|doc-2]]");
}

TEST_F(DocumentMenuTest, TheSourceCopyPutsTheFilesTextOnTheClipboard) {
    auto& model = makeModel();
    auto note = record(1);
    // The record holds no text, so this copy needs a real file, and the made-up path from record()
    // is replaced by the written note's. The blank line and the last line break must survive the
    // copy.
    note.path = writeNote("notes/周报.md", "# 周报\n\n本周完成。\n");
    showing({note});
    DocumentContextMenu::perform(model, *find(DocumentContextMenu::entries(model, {1}), "复制 Markdown 源码"),
                                 {note}, {});
    EXPECT_EQ(QApplication::clipboard()->text(), "# 周报\n\n本周完成。\n");
}

TEST_F(DocumentMenuTest, TheMenuShowsNamesAsWrittenAndItsDisabledItems) {
    auto& model = showing({record(1), record(2)});
    LibrarySummary summary;
    summary.tags = {{1, "R&D", TagColor::red, std::nullopt, false, 1},
                    {2, "<b>粗</b>", TagColor::none, "🔥", false, 1}};
    summary.collections = {{7, "A & B", std::nullopt, std::nullopt, 0}};
    model.setSummary(summary);
    // Qt takes a single "&" in an action's text as the mark of a shortcut letter and doesn't draw
    // it. Doubled, it shows as one "&".
    EXPECT_EQ(DocumentContextMenu::itemText("R&D"), "R&&D");
    // With no parent given, the caller owns the menu, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(DocumentContextMenu::menu(model, {1, 2}, {}, nullptr));
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    QMenu* tags = nullptr;
    QMenu* folders = nullptr;
    for (QAction* action : menu->actions()) {
        texts << (action->isSeparator() ? "—" : action->text());
        if (action->text() == "添加标签") tags = action->menu();
        if (action->text() == "添加到文件夹") folders = action->menu();
        if (action->text() == "复制 Markdown 源码") {
            EXPECT_FALSE(action->isEnabled());
        }
    }
    // Two read documents give the same 15 lines as the table for four: no rename and no read mark,
    // dividers counted.
    EXPECT_EQ(texts.size(), 15);
    ASSERT_NE(tags, nullptr);
    ASSERT_NE(folders, nullptr);
    EXPECT_EQ(tags->actions().at(0)->text(), "R&&D");
    EXPECT_FALSE(tags->actions().at(0)->icon().isNull()); // the tag's dot
    EXPECT_EQ(tags->actions().at(1)->text(), "<b>粗</b>");
    EXPECT_EQ(folders->actions().at(0)->text(), "A && B");

    // Without plain folders the folder submenu still draws its divider above "新建文件夹…".
    summary.collections = {{8, "智能", std::nullopt, SmartQuery{}, 0}};
    model.setSummary(summary);
    // The first menu is deleted here, so the submenu pointers taken from it must not be used
    // again. Clearing folders makes the assertion below prove that the new menu has its own.
    menu.reset(DocumentContextMenu::menu(model, {1, 2}, {}, nullptr));
    folders = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == "添加到文件夹") folders = action->menu();
    ASSERT_NE(folders, nullptr);
    ASSERT_EQ(folders->actions().size(), 2);
    ASSERT_TRUE(folders->actions().at(0)->isSeparator());
    // The submenu is really shown, so that its layout is done before the divider's height is read.
    folders->popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(folders));
    // By default QMenu hides a separator at the very top of a menu, and isSeparator() is true even
    // then. A height above zero shows that it is drawn.
    EXPECT_GT(folders->actionGeometry(folders->actions().at(0)).height(), 0) << "the divider is hidden";
    folders->close();
    // Nothing concerned: no menu.
    EXPECT_EQ(DocumentContextMenu::menu(model, {42}, {}, nullptr), nullptr);
}

TEST_F(DocumentMenuTest, RemovingFromAPlainFolderLeavesTheOtherFolders) {
    writeLibrary({{"notes/a.md", "# A\n"}, {"notes/b.md", "# B\n"}});
    auto& model = makeModel();
    launch(model);
    auto service = model.service();
    const std::int64_t a = idOf("notes/a.md"), b = idOf("notes/b.md");
    // Note a is in both folders and b in the first alone, so taking a out of the first leaves one
    // note in each.
    auto first = service->createCollection("第一", std::nullopt, std::nullopt, {a, b});
    auto second = service->createCollection("第二", std::nullopt, std::nullopt, {a});
    ASSERT_TRUE(first && second);
    // The folders were made through the service. The removal entry appears only for a plain folder
    // in the model's summary, so the reloads run before the folder is selected.
    runReloads();
    model.setSidebarSelection(SidebarItem::collection(*first));
    ASSERT_TRUE(waitUntil([&] { return model.documents().size() == 2; }));
    auto entries = DocumentContextMenu::entries(model, {a});
    const Entry* remove = find(entries, "从文件夹中移除");
    ASSERT_NE(remove, nullptr);
    DocumentContextMenu::perform(model, *remove, DocumentContextMenu::documents(model, {a}), {});
    // The list drops the row at once.
    ASSERT_TRUE(waitUntil([&] { return model.documents().size() == 1; }));
    EXPECT_EQ(model.documents().front().id, b);
    // Counted by the library's own queries, not the model's list, so the removal must have been
    // stored. A folder missing from the answer would read as 0 and fail the checks.
    std::map<std::int64_t, std::int64_t> counts;
    for (const auto& folder : service->queries([](LibraryQueries& q) { return q.collections(); }))
        counts[folder.id] = folder.count;
    EXPECT_EQ(counts[*first], 1);
    EXPECT_EQ(counts[*second], 1);
}

// Runs on a private session bus: the test starts itself again under dbus-run-session.
TEST_F(DocumentMenuTest, RevealAsksTheFileManagerOnTheSessionBus) {
    if (!testing::onPrivateSessionBus()) return;
    // A named connection of its own plays the file manager, apart from the application's default
    // session connection.
    auto bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "file-manager");
    ASSERT_TRUE(bus.isConnected());
    FakeFileManager fake;
    // The object is registered before the service name, so whoever finds the name also finds the
    // object behind it.
    ASSERT_TRUE(bus.registerObject(FileManager::path, &fake, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(FileManager::service));

    auto first = record(1);
    first.path = "/home/用户/笔记 一.md";
    auto& model = showing({first, record(2)});
    auto entries = DocumentContextMenu::entries(model, {1, 2});
    DocumentContextMenu::perform(model, *find(entries, "在文件管理器中显示"),
                                 DocumentContextMenu::documents(model, {1, 2}), {});
    // Both documents must arrive in a single call.
    ASSERT_TRUE(waitUntil([&] { return fake.calls == 1; }));
    // The paths travel as file URLs: each UTF-8 byte of the Chinese characters is percent-encoded
    // and the space becomes %20, while the slashes stay.
    EXPECT_EQ(fake.shown, (QStringList{"file:///home/%E7%94%A8%E6%88%B7/%E7%AC%94%E8%AE%B0%20%E4%B8%80.md",
                                       "file:///notes/doc-2.md"}));
    // The name is given up while fake, a local object, still exists.
    bus.unregisterService(FileManager::service);
}

} // namespace
} // namespace quillet::testing
