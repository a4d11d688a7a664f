// The sidebar: its sections and rows as the model's state gives them, the count badges, the
// folding kept in the settings, the highlighted row and the context menu.
#include "ViewTestSupport.hpp"
#include "Views/LibraryView/SidebarCount.hpp"
#include "Views/LibraryView/SidebarView.hpp"

#include <QApplication>
#include <QLocale>
#include <QMenu>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

namespace quillet::testing {
namespace {

using Kind = SidebarItem::Kind;
using Key = SidebarSection::Key;

// Checks how the sidebar turns the model's summary, settings and selection into sections, rows,
// counts and one highlighted row. Some tests build the section list alone, others a whole view,
// and most set a hand-made summary where the first indexes real files. Selection is followed both
// ways: from the tree into the model and from the model to the highlight. Folding goes through the
// shared settings, so a second view shows whether it was kept. The helpers find a section by its
// key and give rows as text with their count.
class SidebarTest : public ChineseViewTest {
protected:
    static const SidebarSection* section(const std::vector<SidebarSection>& sections, Key key) {
        // The pointer leads into the vector passed in, so keep that vector alive while using it.
        // Null means that the section is absent, which some tests expect.
        for (const auto& s : sections)
            if (s.key == key) return &s;
        return nullptr;
    }
    // "全部文档 3" for each row of a section as the view draws it.
    static std::vector<QString> drawn(const SidebarView& view, Key key) {
        std::vector<QString> rows;
        for (int s = 0; s < view.rows()->rowCount(); ++s) {
            QStandardItem* header = view.rows()->item(s);
            if (header->data(SidebarView::sectionRole).toInt() != int(key)) continue;
            for (int r = 0; r < header->rowCount(); ++r) {
                // The item holds the raw number and SidebarCount::text() formats it, as in "app
                // 1,234". A count of zero gives an empty badge, and the row is then its title
                // alone, without a trailing space.
                QString badge =
                    SidebarCount::text(header->child(r)->data(SidebarCount::countRole).toLongLong());
                rows.push_back(header->child(r)->text() + (badge.isEmpty() ? "" : " " + badge));
            }
        }
        return rows;
    }
};

TEST_F(SidebarTest, TheLibrarySectionShowsTheFixedRowsWithTheirCounts) {
    // Two of the three files have the same content in different folders, which gives 3 documents
    // in total and 2 under 重复文件.
    writeLibrary({{"notes/周报.md", "# 周报\n\n同一份内容。\n"},
                  {"backup/周报.md", "# 周报\n\n同一份内容。\n"},
                  {"notes/登录方案.md", "# 登录方案\n"}});
    auto& model = makeModel();
    launch(model);
    runReloads();
    SidebarView view(model);
    auto rows = drawn(view, Key::library);
    ASSERT_EQ(rows.size(), 4u) << rows.size();
    EXPECT_EQ(rows[0], "全部文档 3");
    // Only the title is compared; the number in this row is left open.
    EXPECT_TRUE(rows[1].startsWith("最近变更"));
    EXPECT_EQ(rows[2], "已收藏");
    EXPECT_EQ(rows[3], "重复文件 2");
    EXPECT_EQ(view.highlightedItem(), SidebarItem::of(Kind::all));

    // Changes the current row in the tree itself, so this checks the way from the view to the
    // model.
    view.tree()->setCurrentIndex(view.indexOf(SidebarItem::of(Kind::starred)));
    EXPECT_EQ(model.sidebarSelection(), SidebarItem::of(Kind::starred));
    // Headers are not rows: clicking one selects nothing.
    EXPECT_FALSE(view.rows()->item(0)->flags() & Qt::ItemIsSelectable);
}

TEST_F(SidebarTest, SectionsAppearByTheirRulesAndCountsUseDigitGrouping) {
    // Zero and negative counts show no badge.
    EXPECT_EQ(SidebarCount::text(0), "");
    EXPECT_EQ(SidebarCount::text(-3), "");
    EXPECT_EQ(SidebarCount::text(1234), "1,234");

    auto& model = makeModel();
    LibrarySummary summary;
    summary.total = 5200;
    // Neither pinned nor used by a document, so this tag alone must not bring up the tags section.
    summary.tags = {{1, "草稿", TagColor::none, std::nullopt, false, 0}};
    // One project with a path and one without, which get different symbols. The markup in the
    // second name has to come out as literal text.
    summary.projects = {{"/home/al/app", "app", 1234}, {std::nullopt, "<b>其他</b>", 2}};
    model.setSummary(summary);
    auto sections = SidebarSection::all(model);
    EXPECT_EQ(section(sections, Key::library)->rows.size(), 3u); // no duplicates, nothing left out
    EXPECT_NE(section(sections, Key::folders), nullptr);         // always, even empty
    EXPECT_EQ(section(sections, Key::tags), nullptr);            // no AI, no pending, no used tag
    const SidebarSection* projects = section(sections, Key::projects);
    ASSERT_NE(projects, nullptr);
    EXPECT_EQ(projects->rows[0].symbol, "folder");
    EXPECT_EQ(projects->rows[1].symbol, "questionmark.folder");
    EXPECT_EQ(projects->rows[1].item, SidebarItem::project(std::nullopt, "<b>其他</b>"));

    SidebarView view(model);
    auto drawnProjects = drawn(view, Key::projects);
    EXPECT_EQ(drawnProjects, (std::vector<QString>{"app 1,234", "<b>其他</b> 2"}));
    EXPECT_EQ(drawn(view, Key::library).front(), "全部文档 5,200");

    // A pinned tag without documents brings the section, listed without a number; the way to
    // every tag closes it.
    summary.tags[0].pinned = true;
    summary.pendingTags = 2;
    summary.dependencies = 4;
    // The view already exists: setting the summary must be enough to make it rebuild its rows. The
    // tag still has count 0 and is listed only because it is now pinned, and the 4 dependencies
    // bring the 未收录 row.
    model.setSummary(summary);
    EXPECT_EQ(drawn(view, Key::tags), (std::vector<QString>{"AI 待确认 2", "草稿", "所有标签…"}));
    EXPECT_EQ(drawn(view, Key::library).back(), "未收录 4");
}

TEST_F(SidebarTest, SidebarTagsArePinnedOnesElseTheFirstEightInUse) {
    std::vector<TagSummary> tags;
    // Tag n has n documents, except t2 with none. That leaves nine in use, and the first eight are
    // 1 and 3 to 9: t10 drops out despite the highest count, so the order of the list decides and
    // not the count.
    for (int n = 1; n <= 10; ++n)
        tags.push_back({n, "t" + std::to_string(n), TagColor::none, std::nullopt, false, n == 2 ? 0 : n});
    auto listed = SidebarSection::sidebarTags(tags);
    ASSERT_EQ(listed.size(), 8u);
    EXPECT_EQ(listed.front().id, 1);
    EXPECT_EQ(listed[1].id, 3); // t2 has no documents
    EXPECT_EQ(listed.back().id, 9);
    // One pinned tag replaces the whole list of used ones, even though t2 has no documents.
    tags[1].pinned = true;
    listed = SidebarSection::sidebarTags(tags);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front().id, 2);
}

TEST_F(SidebarTest, FoldingIsKeptAndANonBooleanValueMeansOpen) {
    // One key holds a string that is no boolean and the other is missing; both must read as open.
    Preferences::settings().setValue("sidebar.expanded.tags", "sometimes");
    Preferences::settings().remove("sidebar.expanded.projects");
    EXPECT_TRUE(SidebarView::isExpanded("tags"));
    EXPECT_TRUE(SidebarView::isExpanded("projects"));

    auto& model = makeModel();
    AISettings settings = model.aiSettings();
    settings.enabled = true; // the tags section shows while AI organizing is on
    model.setAISettings(settings);
    {
        // This view is gone before the next one is built, so the closed state found there can only
        // come from the settings.
        SidebarView view(model);
        ASSERT_NE(section(view.sections(), Key::tags), nullptr);
        EXPECT_TRUE(view.isSectionOpen(Key::tags));
        view.setSectionOpen(Key::tags, false);
        // The static call reads the stored value, so folding is written at once and not when the
        // view closes.
        EXPECT_FALSE(SidebarView::isExpanded("tags"));
        // The library cannot be folded.
        view.setSectionOpen(Key::library, false);
        EXPECT_TRUE(view.isSectionOpen(Key::library));
    }
    SidebarView next(model);
    EXPECT_FALSE(next.isSectionOpen(Key::tags));
    // A rebuild keeps the folding.
    LibrarySummary summary;
    summary.total = 1;
    model.setSummary(summary);
    EXPECT_FALSE(next.isSectionOpen(Key::tags));
    next.setSectionOpen(Key::tags, true);
    // Built while the second view still exists, so reopening a section must have reached the
    // settings as well.
    SidebarView third(model);
    EXPECT_TRUE(third.isSectionOpen(Key::tags));
}

TEST_F(SidebarTest, TheSubListsOfUnimportedHighlightItsRow) {
    auto& model = makeModel();
    LibrarySummary summary;
    // Both counts are set so that the 未收录 row exists to be highlighted; the sub-lists have no rows
    // of their own.
    summary.dependencies = 2;
    summary.ignored = 1;
    model.setSummary(summary);
    SidebarView view(model);
    for (Kind kind : {Kind::dependencies, Kind::ignored}) {
        model.setSidebarSelection(SidebarItem::of(kind));
        EXPECT_EQ(view.highlightedItem(), SidebarItem::of(Kind::unimported));
        EXPECT_EQ(view.tree()->selectionModel()->selectedIndexes().size(), 1);
        EXPECT_EQ(model.sidebarSelection(), SidebarItem::of(kind)); // the list stays the sub-list
    }
    model.setSidebarSelection(SidebarItem::tag(99)); // a row the sidebar does not list
    // Without a matching row the highlight is empty and does not stay on the row before.
    EXPECT_FALSE(view.highlightedItem().has_value());
}

// A click on a header (to fold it, or for its menu) used to clear the highlight while the list
// still showed the highlighted row's documents.
TEST_F(SidebarTest, ClickingASectionHeaderKeepsTheHighlightOnTheListedRow) {
    auto& model = makeModel();
    LibrarySummary summary;
    summary.total = 362;
    summary.collections = {DocumentCollection{}};
    summary.collections[0].id = 7;
    summary.collections[0].name = "周刊";
    summary.collections[0].count = 362;
    summary.tags = {{1, "草稿", TagColor::none, std::nullopt, false, 3}};
    model.setSummary(summary);
    SidebarView view(model);
    view.resize(260, 600);
    view.show();
    // The mouse clicks below need real row positions, so the view has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const auto weekly = SidebarItem::collection(7);
    model.setSidebarSelection(weekly);
    ASSERT_EQ(view.highlightedItem(), weekly);

    // Looked up again for each click, because a stored index could go stale when the rows are
    // rebuilt. An invalid index means that the section is missing.
    auto header = [&](Key key) {
        for (int s = 0; s < view.rows()->rowCount(); ++s)
            if (view.rows()->item(s)->data(SidebarView::sectionRole).toInt() == int(key))
                return view.rows()->index(s, 0);
        return QModelIndex();
    };
    // The tags header comes twice, so the highlight is checked after folding the section and after
    // opening it again. The right click on the folders covers the way to a menu.
    for (auto [key, button] :
         {std::pair{Key::library, Qt::LeftButton}, std::pair{Key::folders, Qt::RightButton},
          std::pair{Key::tags, Qt::LeftButton}, std::pair{Key::tags, Qt::LeftButton}}) {
        const QModelIndex index = header(key);
        ASSERT_TRUE(index.isValid()) << int(key);
        QTest::mouseClick(view.tree()->viewport(), button, {}, view.tree()->visualRect(index).center());
        // An open popup would catch the next click, so popups are closed until none is active.
        for (QWidget* popup = QApplication::activePopupWidget(); popup;
             popup = QApplication::activePopupWidget())
            popup->close();
        // Three things must hold together: the model's selection, the highlighted item and a
        // single selected row in the tree. The model alone could stay right while the tree shows
        // nothing.
        EXPECT_EQ(model.sidebarSelection(), weekly) << int(key);
        EXPECT_EQ(view.highlightedItem(), weekly) << "header " << int(key) << " cleared the highlight";
        EXPECT_EQ(view.tree()->selectionModel()->selectedIndexes().size(), 1) << int(key);
    }
    if (const char* folder = std::getenv("QUILLET_TEST_OUTPUT"))
        view.grab().save(QString::fromUtf8(folder) + "/sidebar-after-header-clicks.png");
    // A click on a row still moves it.
    const QModelIndex all = view.indexOf(SidebarItem::of(Kind::all));
    QTest::mouseClick(view.tree()->viewport(), Qt::LeftButton, {}, view.tree()->visualRect(all).center());
    EXPECT_EQ(model.sidebarSelection(), SidebarItem::of(Kind::all));
    EXPECT_EQ(view.highlightedItem(), SidebarItem::of(Kind::all));
}

TEST_F(SidebarTest, OnlyAllAndRecentOfferMarkingEverythingRead) {
    auto& model = makeModel();
    SidebarView view(model);
    for (Kind kind : {Kind::all, Kind::recent}) {
        // Without a parent the menu belongs to the caller, here the unique_ptr.
        std::unique_ptr<QMenu> menu(view.contextMenu({SidebarItem::of(kind)}, nullptr));
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions().front()->text(), "全部标为已读");
    }
    // A row with nothing to offer gives null and not an empty menu, so callers must check before
    // showing it.
    EXPECT_EQ(view.contextMenu({SidebarItem::of(Kind::starred)}, nullptr), nullptr);
}

} // namespace
} // namespace quillet::testing
