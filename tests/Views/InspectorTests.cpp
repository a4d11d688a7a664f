// The inspector beside the reader over a real library: the outline's indentation, the tab
// choice, the links panel's groups, outgoing rows, mentions and their linking, and the info
// panel's facts and tags, including loads that finish after the user has moved on.
#include "LibraryCore/Queries/LibraryQueries.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "ViewTestSupport.hpp"
#include "Views/Graph/GraphPanel.hpp"
#include "Views/Inspector/ClampedText.hpp"
#include "Views/Inspector/ClickableRow.hpp"
#include "Views/Inspector/InfoPanel.hpp"
#include "Views/Inspector/InspectorView.hpp"
#include "Views/Inspector/LinksPanel.hpp"
#include "Views/Inspector/OutlineView.hpp"

#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

namespace quillet::testing {
namespace {

// The inspector's side of the reader: the tab, the outline and the scroll requests.
class InspectorStateDouble final : public ReaderInspectorState {
public:
    InspectorTab inspectorTab() const override { return tab; }
    // The new value is stored before listeners are told, so whoever reads inspectorTab() from the
    // notification gets the new tab. Each call is also recorded, even when the tab stays the same.
    void setInspectorTab(InspectorTab value) override {
        tab = value;
        stored.push_back(value);
        inspectorChanged();
    }
    const std::vector<OutlineItem>& outline() const override { return items; }
    void scrollTo(const QString& anchor) override { scrolled.push_back(anchor); }
    // Tests that change items or the reader's document directly must call this afterwards, since a
    // plain assignment notifies nobody.
    void changed() { inspectorChanged(); }

    InspectorTab tab = InspectorTab::outline;
    // The history of chosen tabs, oldest first. It shows that a click on the tab bar reached the
    // state, which the current tab alone would not prove if it had been set directly.
    std::vector<InspectorTab> stored;
    // Handed out by reference, so a change is visible to the next reader at once, but nothing is
    // redrawn until a notification.
    std::vector<OutlineItem> items;
    // Anchors the inspector asked to scroll to, in order; no scrolling takes place.
    std::vector<QString> scrolled;
};

// Finds a button by its exact text at any depth inside the row. Null means that the row does not
// offer that action, which some tests expect.
QPushButton* buttonIn(QWidget* row, const QString& title) {
    for (auto* button : row->findChildren<QPushButton*>())
        if (button->text() == title) return button;
    return nullptr;
}

class InspectorTest : public ChineseViewTest {
protected:
    // Reads the record from the library by its path. The document must already have been taken in,
    // so this is called after launch; the result is a copy that a test may change without touching
    // the library.
    DocumentRecord record(const std::string& relative) {
        auto id = idOf(relative);
        return *model->service()->queries([&](LibraryQueries& queries) { return queries.document(id); });
    }

    // Waits until the panel has finished a load begun after `before` loads.
    template <class Panel> bool loaded(Panel& panel, int before) {
        // The comparison is strict, so the count must be read before the action that starts the
        // load. Right after a panel is built, 0 waits for its first load. A count read after the
        // action could already include the awaited load, and the wait would then run out.
        return waitUntil([&] { return panel.finishedLoads() > before; });
    }
};

// Each level below the shallowest heading adds 12 to the indentation. For levels 2, 3, 4, 2 the
// shallowest is 2, which gives 0, 12, 24, 0; for 1 and 4 the difference of 3 gives 36. The first
// flag is set for top-level rows only, the second also for rows one level below.
TEST(OutlineLayoutTest, LevelsAreMeasuredFromTheShallowestHeadingPresent) {
    struct Case {
        std::vector<int> levels;
        std::vector<OutlineView::RowLook> looks;
        const char* fault;
    };
    const std::vector<Case> cases = {
        {{2, 3, 4, 2},
         {{0, true, true}, {12, false, true}, {24, false, false}, {0, true, true}},
         "a document without a level-1 heading must not start indented"},
        {{3}, {{0, true, true}}, "a single heading is the top level"},
        {{1, 4},
         {{0, true, true}, {36, false, false}},
         "a skipped level still indents by the level difference"},
    };
    for (const auto& c : cases) {
        std::vector<OutlineItem> items;
        // The number in each anchor is the count of items so far, giving "h-0", "h-1" and so on,
        // so anchors differ although all titles are equal.
        for (int level : c.levels)
            items.push_back({level, "标题", "h-" + std::to_string(items.size())});
        EXPECT_EQ(OutlineView::looks(items), c.looks) << c.fault;
    }
}

// Uses the outline view alone, without a library or a reader; its callback collects the anchors of
// the selected rows.
TEST(OutlineLayoutTest, ARowShowsTwoLinesAtMostAndAClickRightOfTheTitleSelectsIt) {
    std::vector<std::string> selected;
    OutlineView view([&](const OutlineItem& item) { selected.push_back(item.anchor); });
    view.resize(220, 400);
    // Two hundred letters without a space cannot fit on two lines at this width, and leave no word
    // boundary to break at.
    const std::string longTitle(200, 'x');
    view.setItems({{2, "短", "short"}, {3, longTitle, "long"}});
    view.show();
    ASSERT_EQ(view.rows().size(), 2u);
    // Asks which lines would be drawn at a width of 180, so the check does not depend on how the
    // shown window was laid out.
    auto lines = view.title(1)->shownLines(180);
    ASSERT_EQ(lines.size(), 2);
    // U+2026 is the ellipsis: the second line must show that text was cut off.
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
    EXPECT_EQ(view.title(1)->maximumLines(), 2);

    auto* first = view.rows()[0];
    // The title is a single character at the left, so a point 4 pixels from the right edge lies
    // well beside it. The row as a whole has to take the click, not just its label.
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(first->width() - 4, first->height() / 2));
    EXPECT_EQ(selected, std::vector<std::string>{"short"});

    view.setItems({});
    EXPECT_TRUE(view.showsEmptyState());
}

// Moves through all four tabs from both sides, by the tab bar and by the reader's state. Only the
// chosen tab has a panel, so a panel's own state is lost once its tab is left.
TEST_F(InspectorTest, TheTabsFollowTheReaderAndOnlyTheChosenPanelExists) {
    writeLibrary({{"notes/Plan.md", "# Plan\n\n## 目标\n"}});
    auto& m = makeModel();
    ASSERT_NO_FATAL_FAILURE(launch(m));
    InspectorStateDouble state;
    state.items = {{2, "目标", "mu-biao"}, {3, "细节", "xi-jie"}};
    int graphPanels = 0;
    // The factory is shared by all inspectors and outlives this one, and it refers to the local
    // counter. It has to be reset before the test ends, which happens further down.
    InspectorView::setGraphPanelFactory([&](AppModel&, const DocumentRecord&) {
        ++graphPanels;
        auto* panel = new QLabel("graph");
        panel->setObjectName("graphStandIn");
        return panel;
    });

    InspectorView inspector(m, state);
    ASSERT_EQ(inspector.tabs()->count(), 4);
    QStringList titles;
    for (int index = 0; index < 4; ++index)
        titles.append(inspector.tabs()->tabText(index));
    EXPECT_EQ(titles, QStringList({"大纲", "链接", "关系图", "信息"}));
    // The cast gives null both when there is no panel and when there is one of another kind.
    EXPECT_FALSE(dynamic_cast<OutlineView*>(inspector.panel())) << "no document: nothing below the tabs";

    // Choosing a document does not notify the inspector by itself; the call after it does, and
    // only then is the outline built.
    reader->shown = record("notes/Plan.md");
    state.changed();
    auto* outline = dynamic_cast<OutlineView*>(inspector.panel());
    ASSERT_TRUE(outline);
    outline->rows()[1]->click();
    EXPECT_EQ(state.scrolled, std::vector<QString>{"xi-jie"});

    // Index 2 is the graph tab, as the titles checked above show; the tests below rely on the same
    // order.
    inspector.tabs()->setCurrentIndex(2);
    ASSERT_FALSE(state.stored.empty());
    EXPECT_EQ(state.stored.back(), ReaderInspectorState::InspectorTab::graph);
    EXPECT_EQ(inspector.panel()->objectName(), "graphStandIn");
    // One visit to the tab makes exactly one panel.
    EXPECT_EQ(graphPanels, 1);

    // Leaving the links tab and coming back starts the panel over.
    inspector.tabs()->setCurrentIndex(1);
    auto* links = dynamic_cast<LinksPanel*>(inspector.panel());
    ASSERT_TRUE(links);
    // Gives this panel a state that differs from a new one, so that its loss can be seen after the
    // tab is left.
    links->findMentions();
    inspector.tabs()->setCurrentIndex(3);
    EXPECT_TRUE(dynamic_cast<InfoPanel*>(inspector.panel()));
    inspector.tabs()->setCurrentIndex(1);
    // The earlier pointer belongs to a panel that has been replaced, so the panel is fetched
    // again.
    links = dynamic_cast<LinksPanel*>(inspector.panel());
    ASSERT_TRUE(links);
    EXPECT_FALSE(links->showsMentions());

    // The reader's choice moves the segments too.
    state.setInspectorTab(ReaderInspectorState::InspectorTab::info);
    // The reverse direction: a change in the state moves the tab bar, without a click.
    EXPECT_EQ(inspector.tabs()->currentIndex(), 3);
    // An empty factory brings back the real graph panel, and it also ends the use of the local
    // counter.
    InspectorView::setGraphPanelFactory({});
    inspector.tabs()->setCurrentIndex(2);
    auto* graph = dynamic_cast<GraphPanel*>(inspector.panel());
    ASSERT_TRUE(graph) << "the graph tab holds the graph panel";
    EXPECT_EQ(graph->document().id, reader->shown->id);
    // Lets outstanding work of the graph panel finish before the inspector and the state it refers
    // to are destroyed.
    settle();
}

// Three documents link to Plan, one of them Plan itself. The panel must count links, group them by
// document and leave the link from Plan to itself out of the backlinks.
TEST_F(InspectorTest, BacklinksAreGroupedBySourceInIdOrderAndSelfLinksAreOnlyOutgoing) {
    writeLibrary({
        {"notes/zeta.md", "# zeta\n\n见 [[Plan]]。\n"},
        {"notes/Plan.md", "# Plan\n\n回到 [[Plan]] 自己。\n"},
        {"notes/alpha.md", "# alpha\n\n[[Plan]] 一\n\n[[Plan#目标]] 二\n\n[[Plan|计划]] 三\n"},
    });
    auto& m = makeModel();
    ASSERT_NO_FATAL_FAILURE(launch(m));
    LinksPanel panel(m, record("notes/Plan.md"));
    ASSERT_TRUE(loaded(panel, 0));

    // One link from zeta and three from alpha make 4; Plan's link to itself would have made it 5.
    EXPECT_EQ(panel.backlinksTitle()->text(), "反向链接 4");
    auto groups = LinksPanel::groupedBacklinks(panel.backlinks());
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].source.title, "zeta") << "the smaller id first, whatever the title";
    EXPECT_EQ(groups[1].source.title, "alpha");
    ASSERT_EQ(groups[1].links.size(), 3u);
    // Inside a group the links follow their lines in the source.
    EXPECT_LT(groups[1].links[0].line, groups[1].links[1].line);
    EXPECT_EQ(panel.backlinkGroupRows().size(), 2u);
    // There is one heading row for each source but one button for each link, so 2 rows go with 4
    // buttons.
    EXPECT_EQ(panel.backlinkButtons().size(), 4u);
    for (const auto& link : panel.backlinks())
        EXPECT_NE(link.source.title, "Plan") << "a self-link is no backlink";
    // The link from Plan to itself is the only outgoing one, so leaving it out of the backlinks
    // does not lose it.
    ASSERT_EQ(panel.outgoing().size(), 1u);
    EXPECT_EQ(panel.outgoingTitle()->text(), "链接到 1");

    // A backlink opens its source at the link's line.
    auto button = panel.backlinkButtons()[3];
    // The buttons run through the groups in order: index 0 is zeta's link and 1 to 3 are alpha's.
    // Button 3 therefore stands for the third link of the second group.
    EXPECT_EQ(button->toolTip(), QString("打开并跳到第 %1 行").arg(groups[1].links[2].line));
    button->click();
    settle();
    ASSERT_FALSE(reader->shows.empty());
    EXPECT_EQ(reader->shows.back().record.title, "alpha");
    EXPECT_EQ(reader->shows.back().line, std::optional<std::int64_t>(groups[1].links[2].line));
}

// The four links in hub.md are a resolved wiki link, an embed, a Markdown link and a wiki link
// with a folder. The last three have no target, but only two of them may offer a new note.
TEST_F(InspectorTest, OutgoingRowsOfferANoteOnlyForUnresolvedWikiLinksAndEmbeds) {
    writeLibrary({
        {"notes/Goal.md", "# Goal\n\n## 第一步\n"},
        {"notes/docs/hub.md",
         "# hub\n\n[[Goal#第一步]]\n\n![[Missing Picture]]\n\n[缺](gone.md)\n\n[[docs/Plan]]\n"},
    });
    auto& m = makeModel();
    ASSERT_NO_FATAL_FAILURE(launch(m));
    LinksPanel panel(m, record("notes/docs/hub.md"));
    ASSERT_TRUE(loaded(panel, 0));
    auto rows = panel.outgoingRows();
    ASSERT_EQ(rows.size(), 4u);
    ASSERT_EQ(panel.outgoing().size(), 4u);

    // What one row must look like; fault is the message shown when it does not.
    struct Expected {
        const char* symbol;
        bool offersNote;
        bool clickable;
        const char* fault;
    };
    // The entries stand in the order of the links in hub.md, because they are compared with the
    // rows by index.
    const Expected expected[] = {
        {"link", false, true, "a resolved wiki link opens its target"},
        {"rectangle.on.rectangle", true, false, "an unresolved embed offers 新建"},
        {"link.badge.plus", false, false, "an unresolved Markdown link offers nothing and does nothing"},
        {"link.badge.plus", true, false, "an unresolved wiki link offers 新建"},
    };
    for (std::size_t index = 0; index < rows.size(); ++index) {
        // The icon's label is found by its object name, which is the symbol's name.
        EXPECT_TRUE(rows[index]->findChild<QLabel*>(expected[index].symbol)) << expected[index].fault;
        EXPECT_EQ(buttonIn(rows[index], "新建") != nullptr, expected[index].offersNote)
            << expected[index].fault;
        EXPECT_EQ(rows[index]->isClickable(), expected[index].clickable) << expected[index].fault;
    }

    rows[0]->click();
    settle();
    ASSERT_FALSE(reader->shows.empty());
    EXPECT_EQ(reader->shows.back().record.title, "Goal");
    // The heading is passed on as it was written in the link, so finding its place is left to the
    // reader.
    EXPECT_EQ(reader->shows.back().anchor, std::optional<std::string>("第一步"));
    // A block reference keeps its "^", and a link without an anchor stays without one.
    EXPECT_EQ(LinksPanel::openingAnchor(std::string("^block-1")), std::optional<std::string>("^block-1"));
    EXPECT_EQ(LinksPanel::openingAnchor(std::nullopt), std::nullopt);

    // "新建" on "docs/Plan" makes "Plan.md" beside the document (in "docs"), which the link then
    // reaches; a file named after the whole target ("docs-Plan.md") never would.
    buttonIn(rows[3], "新建")->click();
    // The button only places a request in the model. No file exists until createNote is called
    // with it, and the title is already cut down to the last part of "docs/Plan".
    ASSERT_TRUE(m.newNoteRequest());
    EXPECT_EQ(m.newNoteRequest()->title, "Plan");
    m.createNote(*m.newNoteRequest(), AppModel::NoteStart::reveal);
    // The file is written after the call has returned, so it is waited for; once it is there, the
    // check for the wrong name means something.
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(home + "/notes/docs/Plan.md"); }));
    EXPECT_FALSE(std::filesystem::exists(home + "/notes/docs/docs-Plan.md"));
    runReloads();
    // The same panel is still open. It has to load again by itself and show the fourth link with a
    // document.
    ASSERT_TRUE(waitUntil([&] { return panel.outgoing().size() == 4 && panel.outgoing()[3].document; }));
}

// There are 34 notes that mention Roadmap and none that link to it, four more than the panel
// lists. Linking one changes the note's file, and the panel learns of it through the reload.
TEST_F(InspectorTest, MentionsComeOnRequestAtMostThirtyAndLinkingOneMovesItToTheBacklinks) {
    std::vector<std::pair<std::string, std::string>> notes = {{"notes/Roadmap.md", "# Roadmap\n"}};
    for (int n = 0; n < 34; ++n)
        notes.push_back({"notes/m" + std::to_string(n) + ".md",
                         "# 提及 " + std::to_string(n) + "\n\n下周看一下 Roadmap 的进度。\n"});
    writeLibrary(notes);
    auto& m = makeModel();
    ASSERT_NO_FATAL_FAILURE(launch(m));
    LinksPanel panel(m, record("notes/Roadmap.md"));
    ASSERT_TRUE(loaded(panel, 0));
    EXPECT_EQ(panel.backlinksTitle()->text(), "反向链接 0");
    // Before the search the title has no number, which keeps "not searched" apart from "searched
    // and found 0".
    EXPECT_EQ(panel.mentionsTitle()->text(), "未链接的提及");
    ASSERT_TRUE(panel.findMentionsButton());
    EXPECT_TRUE(panel.mentions().empty()) << "mentions are searched only on request";

    // Read before the click, so that the wait below ends with the search and not with the panel's
    // first load.
    const int before = panel.finishedLoads();
    panel.findMentionsButton()->click();
    ASSERT_TRUE(loaded(panel, before));
    EXPECT_EQ(panel.mentions().size(), 30u);
    EXPECT_EQ(panel.mentionsTitle()->text(), "未链接的提及 30");
    EXPECT_EQ(panel.mentionRows().size(), 30u);

    auto row = panel.mentionRows()[0];
    // A copy, because the panel replaces its mentions after linking, and a reference into the old
    // list would no longer be valid.
    const auto linked = panel.mentions()[0].source;
    auto* link = buttonIn(row, "链接");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->toolTip(),
              QString("把“%1”里提到的地方改成 [[Roadmap]]").arg(QString::fromStdString(linked.title)));
    link->click();
    // The file is opened anew on each check, since the note is rewritten some time after the
    // click. Its content on disk is what counts, not what the panel shows.
    ASSERT_TRUE(waitUntil([&] {
        std::ifstream file(linked.path);
        std::string text((std::istreambuf_iterator<char>(file)), {});
        return text.find("[[Roadmap]]") != std::string::npos;
    }));
    runReloads();
    ASSERT_TRUE(waitUntil([&] { return panel.backlinks().size() == 1; }));
    EXPECT_EQ(panel.backlinks()[0].source.id, linked.id);
    // Compared by id and not by number: 33 other notes still mention Roadmap, so the list may well
    // hold 30 entries again after this one has gone. The wait is separate because mentions need
    // not be refreshed together with the backlinks.
    ASSERT_TRUE(waitUntil([&] {
        return std::none_of(panel.mentions().begin(), panel.mentions().end(),
                            [&](const auto& mention) { return mention.source.id == linked.id; });
    }));
}

// Empty sections must say so in words. The text for the mentions appears only after the search has
// been run.
TEST_F(InspectorTest, WithoutMentionsTheSectionSaysNothingWasFound) {
    writeLibrary({{"notes/Lonely.md", "# Lonely\n"}});
    auto& m = makeModel();
    ASSERT_NO_FATAL_FAILURE(launch(m));
    LinksPanel panel(m, record("notes/Lonely.md"));
    ASSERT_TRUE(loaded(panel, 0));
    const auto labels = panel.findChildren<QLabel*>();
    // Looks through the labels that existed when the list above was made; the text must match
    // completely.
    auto shows = [&](const QString& text) {
        return std::any_of(labels.begin(), labels.end(),
                           [&](QLabel* label) { return label->text() == text; });
    };
    EXPECT_TRUE(shows("还没有文档链接到这里"));
    EXPECT_TRUE(shows("这篇文档没有链接到别的文档"));
    panel.findMentions();
    // Passing 1 skips the load that filled the panel at the start and waits for the search after
    // it.
    ASSERT_TRUE(loaded(panel, 1));
    EXPECT_EQ(panel.mentionsTitle()->text(), "未链接的提及 0");
    // The labels are collected again because the search has changed the panel's content since the
    // first list was made.
    const auto after = panel.findChildren<QLabel*>();
    EXPECT_TRUE(
        std::any_of(after.begin(), after.end(), [](QLabel* label) { return label->text() == "没有找到"; }));
}

// The panel takes its facts from the record it is given, so the test changes its own copy of the
// record instead of the files.
TEST_F(InspectorTest, InfoPanelShowsTheFileFactsAndTheSummaryOnlyWhenThereIsOne) {
    writeLibrary({{"notes/deep/Plan.md", "# Plan\n\n正文\n"}});
    auto& m = makeModel();
    ASSERT_NO_FATAL_FAILURE(launch(m));
    auto document = record("notes/deep/Plan.md");
    // This size is not that of the small file on disk; "12 KB" further down shows that the
    // record's value is used.
    document.size = 12345;
    InfoPanel panel(m, document);
    EXPECT_EQ(panel.sectionTitles(), QStringList({"标签", "文件"}));
    auto rows = panel.fileRows();
    // Type, source, change, size and place; the project row is added only when the record names a
    // project.
    ASSERT_EQ(rows.size(), 5u) << "no project row outside a project";
    QStringList labels;
    for (const auto& [label, value] : rows)
        labels.append(label);
    EXPECT_EQ(labels, QStringList({"类型", "来源", "修改", "大小", "位置"}));
    EXPECT_EQ(rows[3].second, "12 KB");
    EXPECT_EQ(rows[4].second, "~/notes/deep");

    // An empty summary is set, unlike a missing one, so its section appears. At the first look the
    // record had none and there were only two sections.
    document.summary = "";
    document.projectName = "quillet";
    panel.showDocument(document);
    EXPECT_EQ(panel.sectionTitles(), QStringList({"标签", "AI 摘要", "文件"}))
        << "an empty summary still shows";
    EXPECT_EQ(panel.fileRows().size(), 6u);
    // The project goes in third, after the source, and moves the later rows down by one.
    EXPECT_EQ(panel.fileRows()[2], std::make_pair(QString("项目"), QString("quillet")));

    EXPECT_EQ(InfoPanel::folderText("/srv/docs/a.md", "/home/me"), "/srv/docs");
    EXPECT_EQ(InfoPanel::folderText("/home/me/a.md", "/home/me"), "~");
    // "/home/meg" begins with the same characters as "/home/me" but is another folder. Comparing
    // characters alone would have turned it into "~g".
    EXPECT_EQ(InfoPanel::folderText("/home/meg/a.md", "/home/me"), "/home/meg");
}

// Switching documents while tags are still loading leaves two loads whose results may arrive in
// either order. The panel must drop the one that belongs to the document no longer shown.
TEST_F(InspectorTest, AQuickSwitchNeverShowsTheFirstDocumentsTagsUnderTheSecond) {
    writeLibrary({{"notes/a.md", "# a\n"}, {"notes/b.md", "# b\n"}});
    auto& m = makeModel();
    ASSERT_NO_FATAL_FAILURE(launch(m));
    auto a = record("notes/a.md");
    auto b = record("notes/b.md");
    // Each document gets exactly one tag, with a different name, so a mixed-up list can be
    // recognised by its content.
    m.addTag("甲", {a.id});
    m.addTag("乙", {b.id});
    runReloads();

    // The tag editor sees every list the panel hands it, with the document it belongs to.
    std::vector<std::pair<std::int64_t, std::vector<std::string>>> handed;
    // The slot is a pair: one function makes the editor, the other is given each new list of tags.
    // It is shared by all panels and writes into the local list above, so it is cleared below
    // before that list goes away.
    InfoPanel::setTagEditorSlot(
        {[](AppModel&) { return new QWidget; },
         [&](QWidget*, const DocumentRecord& document, const std::vector<DocumentTag>& tags) {
             std::vector<std::string> names;
             for (const auto& tag : tags)
                 names.push_back(tag.tag.name);
             handed.push_back({document.id, names});
         }});
    // The order in which the two loads finish can differ from run to run, so the switch is
    // repeated with a new panel each time.
    for (int round = 0; round < 5; ++round) {
        InfoPanel panel(m, a);
        // Called straight after the constructor, when the load for the first document has been
        // started but its tags have not been waited for.
        panel.showDocument(b);
        ASSERT_TRUE(waitUntil([&] { return panel.tags().size() == 1 && panel.tags()[0].tag.name == "乙"; }));
        // Gives a late result for the first document time to arrive; the check is then made again,
        // as such a result would replace the right tags after the wait had succeeded.
        settle();
        EXPECT_EQ(panel.tags()[0].tag.name, "乙");
    }
    InfoPanel::setTagEditorSlot({});
    // Looks at every list handed over, not just the last, so tags that were wrong only for a
    // moment are found too. An empty list under the second document is allowed, because its tags
    // may not have been loaded yet.
    for (const auto& [id, names] : handed) {
        if (id == b.id) {
            EXPECT_NE(names, std::vector<std::string>{"甲"}) << "the first document's tags under the second";
        }
    }
}

} // namespace
} // namespace quillet::testing

namespace quillet::testing {
namespace {

// The inspector drawn for the reviewer, one picture per tab, into the test output folder when
// one is named (else the test's own home).
TEST_F(InspectorTest, AScreenshotOfEachTabShowsItsChineseTextsAndRows) {
    // The notes are chosen to fill every tab: headings on three levels for the outline, links in
    // both directions, an embed without a target, and one note that names the plan without linking
    // to it.
    writeLibrary({
        {"notes/计划.md",
         "# 计划\n\n## 目标\n\n### 第一阶段\n\n#### 细节\n\n## 风险\n\n见 [[周报]] 与 ![[草图]]。\n"},
        {"notes/周报.md", "# 周报\n\n本周按 [[计划]] 推进，[[计划#目标]] 已完成一半。\n"},
        {"notes/会议.md", "# 会议\n\n讨论了计划的风险。\n"},
    });
    auto& m = makeModel();
    ASSERT_NO_FATAL_FAILURE(launch(m));
    auto plan = record("notes/计划.md");
    m.addTag("项目", {plan.id});
    runReloads();
    // Set only on the local copy, so the summary section appears in the info tab without being
    // stored in the library.
    plan.summary = "季度计划：目标、阶段和风险。";
    reader->shown = plan;
    InspectorStateDouble state;
    state.items = {
        {2, "目标", "mu-biao"}, {3, "第一阶段", "di-yi"}, {4, "细节", "xi-jie"}, {2, "风险", "feng-xian"}};
    InspectorView inspector(m, state);
    inspector.resize(320, 620);
    inspector.show();
    // When the variable is set, its folder must already exist, since saving a picture does not
    // create folders and a failed save fails the test.
    const char* folder = std::getenv("QUILLET_TEST_OUTPUT");
    const QString base = QString::fromStdString(folder ? std::string(folder) : home);
    // Indexed by tab, so the order must stay that of the tab bar.
    const char* names[] = {"outline", "links", "graph", "info"};
    for (int tab = 0; tab < 4; ++tab) {
        inspector.tabs()->setCurrentIndex(tab);
        // Only the links tab needs more than being chosen: mentions are searched on request, and
        // without this call the picture would show the section before any search.
        if (auto* links = dynamic_cast<LinksPanel*>(inspector.panel())) {
            links->findMentions();
            ASSERT_TRUE(waitUntil([&] { return links->finishedLoads() > 0 && links->showsMentions(); }));
        }
        settle();
        // The window must have been shown on screen before it is grabbed, so that its layout is
        // complete.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&inspector));
        ASSERT_TRUE(inspector.grab().save(base + "/inspector-" + names[tab] + ".png"));
    }
}

} // namespace
} // namespace quillet::testing
