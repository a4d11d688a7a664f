// The library graph window and the inspector's graph panel over real indexed libraries.
#include "GraphTestSupport.hpp"
#include "Model/Preferences.hpp"
#include "Views/EmptyState/EmptyState.hpp"
#include "Views/Graph/GraphPanel.hpp"
#include "Views/Graph/GraphSettingsButton.hpp"
#include "Views/Graph/GraphView.hpp"
#include "Views/Graph/GraphWindowView.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QPromise>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace quillet::testing {
namespace {

// Runs the graph window, and through a derived fixture the inspector's graph panel, over small
// libraries written to disk and indexed by a model. A test writes its notes, launches the model,
// opens a view, waits for its load and then reads the graph, the labels and the canvas. Loads
// finish asynchronously, so results are awaited with waitUntil, and settle is called before
// checking that nothing further happened. Some tests replace the view's graph source with promises
// they hold themselves, to decide the order in which overlapping loads finish.
class GraphWindowTest : public ChineseViewTest {
protected:
    // Both views were built over *model, so they are destroyed before the base fixture tears down
    // its own state.
    void TearDown() override {
        window.reset();
        panel.reset();
        ChineseViewTest::TearDown();
    }

    // Creates the window without showing it, so a test can check it before any load or replace its
    // graph source first. The callback stands in for opening the main window and only counts the
    // calls.
    GraphWindowView& openWindow() {
        window = std::make_unique<GraphWindowView>(*model, [this] { ++mainWindowOpenings; });
        window->resize(900, 700);
        return *window;
    }
    // Showing the window is what starts the first load. A failed assertion in here leaves only
    // this helper, not the test that called it.
    void showAndLoad() {
        window->show();
        ASSERT_TRUE(waitUntil([&] { return window->isLoaded(); }, 30000));
    }
    // Usable only after openWindow, as it goes through the window.
    GraphCanvasView& canvas() { return *window->graphView()->canvas(); }

    std::unique_ptr<GraphWindowView> window;
    std::unique_ptr<GraphPanel> panel;
    int mainWindowOpenings = 0;
};

TEST_F(GraphWindowTest, ALargeLibraryDrawsFiveThousandAndSaysHowManyWereLeftOut) {
    std::vector<std::pair<std::string, std::string>> notes;
    // The notes form a ring: each links to the next and number 5999 links back to 0. None is an
    // orphan, so the 1,000 missing from the graph can only be due to the limit of 5,000.
    for (int n = 0; n < 6000; ++n)
        notes.push_back({"notes/n" + std::to_string(n) + ".md",
                         "# N" + std::to_string(n) + "\n\n[[n" + std::to_string((n + 1) % 6000) + "]]\n"});
    writeLibrary(notes);
    launch(makeModel());
    openWindow();
    EXPECT_EQ(window->subtitle(), "") << "nothing before the first load";
    EXPECT_FALSE(window->placeholder()->isVisibleTo(window.get()));
    showAndLoad();
    EXPECT_EQ(window->graph().nodes.size(), 5000u);
    EXPECT_EQ(window->subtitle(), "5,000 篇（另有 1,000 篇没画出来）");
    EXPECT_EQ(window->subtitleLabel()->text(), window->subtitle());
    EXPECT_EQ(canvas().ids().size(), 5000u);
    // The accessible text gives the drawn count without digit grouping or the number left out,
    // unlike the subtitle.
    EXPECT_EQ(canvas().accessibilityValue(), "5000 篇");
    EXPECT_FALSE(window->placeholder()->isVisibleTo(window.get()));
}

TEST_F(GraphWindowTest, ALibraryWithoutLinksShowsThePlaceholderWhenOrphansAreHidden) {
    writeLibrary({{"notes/a.md", "# A\n"}, {"notes/b.md", "# B\n"}});
    // Saved before the window opens, so the very first load already leaves the orphans out and
    // both notes are missing.
    GraphSettings hidden;
    hidden.showOrphans = false;
    hidden.save(GraphSettings::Scope::library);
    launch(makeModel());
    openWindow();
    showAndLoad();
    EXPECT_EQ(window->subtitle(), "0 篇");
    EXPECT_TRUE(window->placeholder()->isVisibleTo(window.get()));
    EXPECT_EQ(window->placeholder()->titleLabel()->text(), "没有链接");
    EXPECT_EQ(canvas().accessibilityValue(), "0 篇");
    // An empty graph gets no layout engine, so code that uses engine() has to allow for null.
    EXPECT_FALSE(canvas().engine());

    // The orphan switch reloads at once; the two documents show without a parenthesis.
    window->settingsButton()->orphansToggle()->click();
    ASSERT_TRUE(waitUntil([&] { return window->graph().nodes.size() == 2; }));
    EXPECT_EQ(window->subtitle(), "2 篇");
    EXPECT_FALSE(window->placeholder()->isVisibleTo(window.get()));
    EXPECT_TRUE(GraphSettings::load(GraphSettings::Scope::library).showOrphans) << "saved at once";
}

TEST_F(GraphWindowTest, RevisionsAndTheOrphanSwitchReloadWhileSlidersOnlyRedraw) {
    // One link joins a and b, and c starts as an orphan. Hiding orphans therefore takes the graph
    // from three nodes to two.
    writeLibrary({{"notes/a.md", "# A\n\n[[b]]\n"}, {"notes/b.md", "# B\n"}, {"notes/c.md", "# C\n"}});
    auto& created = makeModel();
    launch(created);
    openWindow();
    showAndLoad();
    settle();
    EXPECT_EQ(window->loadsStarted(), 1);
    EXPECT_EQ(window->graph().edges.size(), 1u);

    // 800 steps of 1000 give a node size of 0.5 + 2.5 × 0.8 = 2.5, and 100 steps give a tenth of
    // the repulsion range up to 800, which is 80.
    window->settingsButton()->nodeSizeSlider()->setValue(800);
    window->settingsButton()->repulsionSlider()->setValue(100);
    settle();
    EXPECT_EQ(window->loadsStarted(), 1) << "sliders do not reload";
    EXPECT_EQ(canvas().settings().nodeSize, 2.5);
    EXPECT_EQ(canvas().settings().repulsion, 80);
    EXPECT_EQ(GraphSettings::load(GraphSettings::Scope::library).nodeSize, 2.5);
    // The window writes to the library scope alone, so the panel's key must still be absent.
    EXPECT_EQ(Preferences::storedText("graph.local"), std::nullopt);

    window->settingsButton()->orphansToggle()->click();
    // Checked without waiting: the click itself has to start the load, even though its result
    // arrives later.
    EXPECT_EQ(window->loadsStarted(), 2) << "the orphan switch reloads at once";
    ASSERT_TRUE(waitUntil([&] { return window->graph().nodes.size() == 2; }));

    // An edit elsewhere: c now links to a; the model's reload raises the revision.
    const auto revision = created.revision();
    const auto path = writeNote("notes/c.md", "# C\n\n[[a]]\n");
    ASSERT_TRUE(created.service()->indexFile(path));
    ASSERT_TRUE(waitUntil([&] {
        // The test's timers move only when advanced, so each round of the wait steps them by a
        // second to let the delayed reload run.
        timers->advance(std::chrono::seconds(1));
        // Orphans are still hidden here, so c comes back only because it now has a link. Both
        // conditions are needed, as the revision rises before the window's own load has finished.
        return created.revision() > revision && window->graph().nodes.size() == 3;
    }));
    // One load for showing the window, one for the orphan switch and one for the new revision.
    EXPECT_EQ(window->loadsStarted(), 3);
    EXPECT_EQ(window->graph().edges.size(), 2u);
}

TEST_F(GraphWindowTest, NothingLoadsBeforeTheServiceExists) {
    writeLibrary({{"notes/a.md", "# A\n\n[[b]]\n"}, {"notes/b.md", "# B\n"}});
    auto& created = makeModel();
    // Opened while the model exists but has not been launched. The window has to stay blank,
    // without a count of zero, and then load by itself once launch has run.
    openWindow();
    window->show();
    settle();
    EXPECT_EQ(window->loadsStarted(), 0);
    EXPECT_FALSE(window->isLoaded());
    EXPECT_EQ(window->subtitle(), "");
    launch(created);
    ASSERT_TRUE(waitUntil([&] { return window->isLoaded(); }));
    EXPECT_EQ(window->subtitle(), "2 篇");
}

TEST_F(GraphWindowTest, OnlyTheNewestOfOverlappingLoadsIsApplied) {
    writeLibrary({{"notes/a.md", "# A\n"}});
    launch(makeModel());
    openWindow();
    std::vector<std::shared_ptr<QPromise<Outcome<LinkGraph>>>> held;
    // Replaced before show, which starts the first load. Every request then leaves a promise in
    // held, in the order of the requests, and nothing completes until the test says so.
    window->setGraphSource([&](bool) {
        auto promise = std::make_shared<QPromise<Outcome<LinkGraph>>>();
        promise->start();
        held.push_back(promise);
        return promise->future();
    });
    window->show();
    window->settingsButton()->orphansToggle()->click(); // a second load while the first runs
    ASSERT_EQ(held.size(), 2u);
    const LinkGraph newer = makeGraph({1, 2}, {{1, 2}});
    // The second request is answered first. The graphs have no ids in common, so the comparison at
    // the end tells clearly which of them was applied.
    held[1]->addResult(Outcome<LinkGraph>::success(newer));
    held[1]->finish();
    ASSERT_TRUE(waitUntil([&] { return window->isLoaded(); }));
    held[0]->addResult(Outcome<LinkGraph>::success(makeGraph({5, 6, 7}, {})));
    held[0]->finish();
    // Gives the late answer time to arrive; without it the checks below could pass before the
    // older result had been handled at all.
    settle();
    EXPECT_EQ(window->graph(), newer) << "the older graph replaced the newer one";
    EXPECT_EQ(canvas().graph(), newer);
}

TEST_F(GraphWindowTest, OpeningRevealsTheDocumentAndCopyingPutsItsLinkOnTheClipboard) {
    writeLibrary({{"notes/plan.md", "# Plan\n\n[[周报]]\n"}, {"notes/周报.md", "# 周报\n"}});
    auto& created = makeModel();
    launch(created);
    openWindow();
    showAndLoad();
    const auto id = idOf("notes/周报.md");

    (void)window->openDocument(id);
    // Opening runs asynchronously, so the test waits for the reader to hold the document before
    // looking at the selection and the count.
    ASSERT_TRUE(waitUntil([&] { return reader->shown && reader->shown->id == id; }));
    EXPECT_EQ(created.selection(), std::set<std::int64_t>{id});
    EXPECT_EQ(mainWindowOpenings, 1);
    // The canvas takes its focus from what the reader announces, so the focus is checked only
    // after this call.
    reader->announce();
    ASSERT_TRUE(waitUntil([&] { return canvas().focusID() == id; })) << "the focus follows the reader";

    // A known text to start from, so that the wait below ends as soon as the link has replaced it.
    QApplication::clipboard()->setText("before");
    (void)window->copyLink(id);
    ASSERT_TRUE(waitUntil([&] { return QApplication::clipboard()->text() != "before"; }));
    EXPECT_EQ(QApplication::clipboard()->text(), "[[周报]]");

    // A document removed since the graph loaded: nothing happens.
    (void)window->openDocument(987654);
    (void)window->copyLink(987654);
    // Nothing is expected to change, so there is no condition to wait for. Settling gives a wrong
    // opening or copy the time to show itself.
    settle();
    EXPECT_EQ(mainWindowOpenings, 1);
    EXPECT_EQ(QApplication::clipboard()->text(), "[[周报]]");
}

TEST_F(GraphWindowTest, ClosingTheWindowStopsTheLayoutEngine) {
    writeLibrary(
        {{"notes/a.md", "# A\n\n[[b]]\n"}, {"notes/b.md", "# B\n\n[[c]]\n"}, {"notes/c.md", "# C\n"}});
    launch(makeModel());
    openWindow();
    showAndLoad();
    // Kept in a local variable so the engine can still be questioned after the window and its
    // canvas are gone.
    auto engine = canvas().engine();
    ASSERT_TRUE(engine);
    // With a target above zero the layout does not cool down, so if frames stop it is because the
    // window closed and not because the graph came to rest.
    engine->perform([](GraphSimulation& simulation) { simulation.alphaTarget = 0.5; }); // never settles
    window.reset();
    EXPECT_TRUE(engine->isStopped());
    const auto version = engine->version();
    QTest::qWait(100); // time for several frames, which must not be computed
    // Allows for one frame that was already being computed when the version was read.
    EXPECT_LE(engine->version(), version + 1) << "frames computed after the window closed";
}

// The window drawn for a reviewer, saved as graph-window.png in the test output folder (or the
// test's home). The library is a few hundred linked notes; QUILLET_GRAPH_SOURCE may name a
// folder of real Markdown files to draw instead (their links as they are written).
TEST_F(GraphWindowTest, AScreenshotOfALinkedLibraryShowsASettledGraph) {
    std::vector<std::pair<std::string, std::string>> notes;
    if (const char* source = std::getenv("QUILLET_GRAPH_SOURCE")) {
        namespace fs = std::filesystem;
        for (const auto& entry :
             fs::recursive_directory_iterator(source, fs::directory_options::skip_permission_denied)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".md") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The path below the source folder is kept, so files of the same name in different
            // folders stay separate notes.
            notes.push_back({"docs/" + fs::relative(entry.path(), source).string(), text});
        }
    } else {
        const char* topics[] = {"登录方案", "周报",     "发布计划", "索引重建",
                                "搜索排序", "同步冲突", "标签整理", "阅读器"};
        // The topics repeat every eight notes, so notes 0 to 7 become the hubs and each later note
        // n links to hub n % 8.
        for (int n = 0; n < 240; ++n) {
            std::string body = "# " + std::string(topics[n % 8]) + " " + std::to_string(n) + "\n\n";
            // Each note links to its topic's hub and to one earlier note.
            if (n >= 8) body += "[[" + std::string(topics[n % 8]) + " " + std::to_string(n % 8) + "]]\n";
            // Every third note also links to note n / 3. Note 30 is on topic 6 and links to hub 6,
            // and as 30 / 3 is 10 it links to note 10, whose topic is 10 % 8 = 2. The topic is
            // worked out from the target's number so that the link matches the target's file name.
            if (n > 0 && n % 3 == 0)
                body += "[[" + std::string(topics[(n / 3) % 8]) + " " + std::to_string(n / 3) + "]]\n";
            notes.push_back({"notes/" + std::string(topics[n % 8]) + " " + std::to_string(n) + ".md", body});
        }
    }
    writeLibrary(notes);
    launch(makeModel());
    openWindow();
    window->resize(960, 720);
    showAndLoad();
    // Guards against a picture of almost nothing, and makes sure there is a node 0 for the search
    // below to start from.
    ASSERT_GT(window->graph().nodes.size(), 40u);
    // Waits for both: the layout must have come to rest and the canvas must have finished
    // refreshing, or the picture would catch an intermediate state.
    ASSERT_TRUE(waitUntil([&] { return canvas().isSettled() && !canvas().isRefreshing(); }, 120000));
    QApplication::processEvents();
    const char* folder = std::getenv("QUILLET_TEST_OUTPUT");
    const QString path = QString::fromStdString(folder ? std::string(folder) : home) + "/graph-window.png";
    ASSERT_TRUE(window->grab().save(path));

    // Zoomed in on the best-linked node and hovering it: its neighbourhood labelled.
    const auto& ids = canvas().graph().nodes;
    int hub = 0;
    // Finds the index of the node with the highest degree; in a tie the earlier one stays. The
    // index, not the id, is what screenPosition takes.
    for (int i = 1; i < static_cast<int>(ids.size()); ++i)
        if (ids[static_cast<std::size_t>(i)].degree > ids[static_cast<std::size_t>(hub)].degree) hub = i;
    canvas().zoom(1, canvas().screenPosition(hub));
    // zoom multiplies the current scale, so dividing 1.2 by that scale ends at 1.2 whatever it was
    // before.
    canvas().zoom(1.2 / canvas().scale(), canvas().screenPosition(hub));
    sendMove(canvas(), canvas().screenPosition(hub), Qt::NoButton);
    // Hovering brings the emphasis in gradually, so the picture waits until it has reached its
    // full value of 1.
    ASSERT_TRUE(waitUntil([&] { return canvas().emphasis() == 1 && !canvas().isRefreshing(); }, 20000));
    QApplication::processEvents();
    ASSERT_TRUE(window->grab().save(QString(path).replace(".png", "-hover.png")));
}

// --- the inspector's graph panel ------------------------------------------------------------

class GraphPanelTest : public GraphWindowTest {
protected:
    // Reads the document's record from the index first, so the model has to be launched before
    // this is called.
    GraphPanel& openPanel(const std::string& relative) {
        panel = std::make_unique<GraphPanel>(*model, record(relative));
        panel->resize(320, 400);
        panel->show();
        return *panel;
    }
    // The path must name an indexed note, as the query's result is dereferenced directly.
    DocumentRecord record(const std::string& relative) {
        auto id = idOf(relative);
        return *model->service()->queries([&](LibraryQueries& queries) { return queries.document(id); });
    }
    // Recognises a finished load by its node count alone, so a test that waits for a reload needs
    // a graph of a different size from the one already shown.
    bool loaded(std::size_t count) {
        return waitUntil([&] { return panel->graph().nodes.size() == count; });
    }
};

TEST_F(GraphPanelTest, ADocumentWithoutLinksCountsItselfUnderThePlaceholder) {
    writeLibrary({{"notes/alone.md", "# Alone\n"}, {"notes/other.md", "# Other\n"}});
    launch(makeModel());
    openPanel("notes/alone.md");
    ASSERT_TRUE(loaded(1));
    // The document itself is part of the panel's graph and of the count, although the canvas is
    // given an empty graph.
    EXPECT_EQ(panel->countLabel()->text(), "1 篇");
    EXPECT_TRUE(panel->placeholder()->isVisibleTo(panel.get()));
    EXPECT_TRUE(panel->graphView()->canvas()->graph().nodes.empty()) << "one node is not drawn";
    EXPECT_EQ(panel->nearButton()->text(), "直接相连");
    EXPECT_TRUE(panel->nearButton()->isChecked());
    EXPECT_EQ(panel->libraryGraphButton()->accessibleName(), "全部关系图");
}

TEST_F(GraphPanelTest, DepthChoosesHowFarTheGraphReachesWithTheDocumentFirst) {
    // hub ← a, hub → b, b → far; far is two steps from hub.
    writeLibrary({{"notes/far.md", "# Far\n"},
                  {"notes/b.md", "# B\n\n[[far]]\n"},
                  {"notes/hub.md", "# Hub\n\n[[b]]\n"},
                  {"notes/a.md", "# A\n\n[[hub]]\n"}});
    launch(makeModel());
    openPanel("notes/hub.md");
    ASSERT_TRUE(loaded(3));
    const auto hub = idOf("notes/hub.md"), a = idOf("notes/a.md"), b = idOf("notes/b.md");
    // The expected order below rests on b having the smaller id, so this fails first if the notes
    // were indexed in another order.
    ASSERT_LT(b, a);
    std::vector<std::int64_t> order;
    for (const auto& node : panel->graph().nodes)
        order.push_back(node.id);
    EXPECT_EQ(order, (std::vector<std::int64_t>{hub, b, a})) << "the document, then ascending ids";
    // One link comes in from a and one goes out to b; both directions count.
    EXPECT_EQ(panel->graph().nodes[0].degree, 2);
    // Degrees come from the whole library and not from the part shown: far adds to b's degree
    // although it is too distant to be in this graph.
    EXPECT_EQ(panel->graph().nodes[1].degree, 2) << "b is linked with hub and far";
    EXPECT_EQ(panel->countLabel()->text(), "3 篇");
    EXPECT_FALSE(panel->placeholder()->isVisibleTo(panel.get()));
    EXPECT_EQ(panel->graphView()->canvas()->focusID(), hub);

    panel->fartherButton()->click();
    ASSERT_TRUE(loaded(4));
    panel->nearButton()->click();
    ASSERT_TRUE(loaded(3));
    // The first load and one for each of the two depth changes.
    EXPECT_EQ(panel->loadsStarted(), 3);
}

TEST_F(GraphPanelTest, OpeningAnotherNodeRevealsItAndCopiedLinksNameTheirTarget) {
    // Both targets are called Plan, so a link has to carry the folder to tell them apart.
    writeLibrary({{"notes/doc.md", "# Doc\n\n[[a/Plan]] [[b/Plan]]\n"},
                  {"notes/a/Plan.md", "# Plan A\n"},
                  {"notes/b/Plan.md", "# Plan B\n"}});
    auto& created = makeModel();
    launch(created);
    openPanel("notes/doc.md");
    ASSERT_TRUE(loaded(3));
    const auto doc = idOf("notes/doc.md"), planA = idOf("notes/a/Plan.md");

    (void)panel->openDocument(doc);
    settle();
    // Looks at everything the reader was asked to show, so even a brief opening would be noticed.
    EXPECT_TRUE(reader->shows.empty()) << "opening the panel's own document does nothing";
    (void)panel->openDocument(planA);
    ASSERT_TRUE(waitUntil([&] { return reader->shown && reader->shown->id == planA; }));

    (void)panel->copyLink(planA);
    ASSERT_TRUE(waitUntil([&] { return QApplication::clipboard()->text().endsWith("|Plan]]"); }));
    // The ambiguous name gets its folder plus the plain name as the visible text, while doc, which
    // is unique, is copied as its name alone.
    EXPECT_EQ(QApplication::clipboard()->text(), "[[a/Plan|Plan]]");
    (void)panel->copyLink(doc);
    ASSERT_TRUE(waitUntil([&] { return QApplication::clipboard()->text() == "[[doc]]"; }));
}

TEST_F(GraphPanelTest, SettingsGoToTheLocalScopeAndStaleLoadsAreDropped) {
    writeLibrary({{"notes/a.md", "# A\n\n[[b]]\n"}, {"notes/b.md", "# B\n"}});
    launch(makeModel());
    openPanel("notes/a.md");
    ASSERT_TRUE(loaded(2));
    panel->settingsButton()->arrowsToggle()->click();
    EXPECT_TRUE(GraphSettings::load(GraphSettings::Scope::local).showArrows);
    // The panel saves under its own scope, so the window's key must not appear.
    EXPECT_EQ(Preferences::storedText("graph.library"), std::nullopt);
    EXPECT_TRUE(panel->graphView()->canvas()->settings().showArrows);

    std::vector<std::shared_ptr<QPromise<Outcome<LinkGraph>>>> held;
    // Installed after the first real load, so held receives just the two requests that follow.
    panel->setGraphSource([&](std::int64_t, int) {
        auto promise = std::make_shared<QPromise<Outcome<LinkGraph>>>();
        promise->start();
        held.push_back(promise);
        return promise->future();
    });
    // The panel starts at depth 1, so both calls are real changes and each starts a load while the
    // one before is still open.
    panel->setDepth(2);
    panel->setDepth(1);
    ASSERT_EQ(held.size(), 2u);
    const LinkGraph newer = makeGraph({1, 2, 3}, {{1, 2}});
    held[1]->addResult(Outcome<LinkGraph>::success(newer));
    held[1]->finish();
    ASSERT_TRUE(loaded(3));
    // Four nodes against the three already shown, so applying this late answer would be visible.
    held[0]->addResult(Outcome<LinkGraph>::success(makeGraph({1, 2, 3, 4}, {})));
    held[0]->finish();
    settle();
    EXPECT_EQ(panel->graph(), newer) << "the depth-2 graph arrived late and replaced the newer one";
}

TEST_F(GraphPanelTest, ALargeNeighbourhoodIsCutToOneHundredTwenty) {
    std::string hub = "# Hub\n\n";
    std::vector<std::pair<std::string, std::string>> notes;
    for (int n = 0; n < 130; ++n) {
        hub += "[[s" + std::to_string(n) + "]]\n";
        notes.push_back({"notes/s" + std::to_string(n) + ".md", "# S\n"});
    }
    // Added after its 130 neighbours, so its first place in the graph does not come from the order
    // of the notes.
    notes.push_back({"notes/hub.md", hub});
    writeLibrary(notes);
    launch(makeModel());
    openPanel("notes/hub.md");
    // The hub counts towards the limit: of 131 documents in reach, the hub and 119 neighbours
    // remain.
    ASSERT_TRUE(loaded(120));
    EXPECT_EQ(panel->graph().nodes[0].id, idOf("notes/hub.md"));
    EXPECT_EQ(panel->countLabel()->text(), "120 篇");
}

} // namespace
} // namespace quillet::testing
