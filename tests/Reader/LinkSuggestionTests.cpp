// Wiki-link suggestions in the live page: the entries offered for a query, the list's size and
// place beside the caret, its keys, and the reader's side of the page's suggestion mode over a
// real web view whose editor answers are stood in by small page functions. Also the inspector
// over the real reader: a click on a heading scrolls the page, and the chosen tab survives a
// restart.
#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/Queries/LibraryQueries.hpp"
#include "LibraryCore/Scanning/DocumentReader.hpp"
#include "LibraryCore/Scanning/FileStat.hpp"
#include "MarkdownRendering/RenderOptions.hpp"
#include "Model/AppModel.hpp"
#include "Model/Preferences.hpp"
#include "Reader/LinkSuggestionPanel.hpp"
#include "Reader/ReaderController.hpp"
#include "Support/BackgroundCall.hpp"
#include "Support/EventLoopWait.hpp"
#include "Support/TildePath.hpp"
#include "Views/Inspector/ClickableRow.hpp"
#include "Views/Inspector/InspectorView.hpp"
#include "Views/Inspector/OutlineView.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace quillet {
namespace {

namespace fs = std::filesystem;

// Gives back whether the condition came true within the timeout, 20 seconds unless told otherwise.
// A false result fails nothing by itself, so calls stand inside an ASSERT or EXPECT.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 20000) {
    return testing::waitUntil(condition, timeoutMs);
}

// A library of notes written into a folder and indexed; its link-target index.
class NoteLibrary {
public:
    // Writes one small Markdown file per relative path, its heading the file's stem
    // ("notes/Plan.md" holds "# Plan"), then stats and reads each as a scan would and applies them
    // to the index in one batch.
    explicit NoteLibrary(const std::vector<std::string>& relatives) {
        folder = fs::path(directory.path().toStdString());
        const auto database = (folder / "index.sqlite").string();
        {
            // The index lives in its own scope, so it is destroyed before LibraryQueries opens the
            // same database file below.
            LibraryIndex index(database);
            std::vector<DocumentUpsert> upserts;
            for (const auto& relative : relatives) {
                auto path = folder / relative;
                fs::create_directories(path.parent_path());
                // The stream is a temporary and closes at the end of this statement, so the bytes
                // are on disk before the file is stat'ed and read.
                std::ofstream(path, std::ios::binary) << "# " << path.stem().string() << "\n";
                DocumentUpsert upsert;
                upsert.file = *FileStat::read(path.string());
                upsert.content = DocumentReader::read(upsert.file);
                upserts.push_back(std::move(upsert));
            }
            index.apply(upserts, {});
        }
        links = LibraryQueries(database).linkTargetIndex();
    }
    // A record for the note being written in, built by hand: its file need not exist and it is not
    // in the index. A test that shows it in a reader gives it an id of its own first.
    DocumentRecord source(const std::string& relative) const {
        DocumentRecord record;
        record.id = 9999;
        record.path = (folder / relative).string();
        record.title = fs::path(relative).stem().string();
        return record;
    }

    // Deletes the folder with the notes and the database when the library is destroyed, so a
    // library must outlive the readers that show files from it.
    QTemporaryDir directory;
    fs::path folder;
    LinkTargetIndex links;
};

// Keeps the order of the list, so one comparison checks the ranking and that the create entry
// stands last.
std::vector<std::string> names(const std::vector<LinkSuggestion>& suggestions) {
    std::vector<std::string> result;
    for (const auto& entry : suggestions)
        result.push_back(entry.name);
    return result;
}

TEST(LinkSuggestionListTest, TheIndexAnswersFirstAndTheCreateEntryComesLastOnlyForANewName) {
    std::vector<std::string> notes = {"notes/Plan.md", "notes/Planet.md", "notes/Explanation.md"};
    // With the three named notes this makes 63, more than the 50 an empty query may list, so the
    // cap is really reached.
    for (int n = 0; n < 60; ++n)
        notes.push_back("notes/n" + std::to_string(n) + ".md");
    NoteLibrary library(notes);
    const auto source = library.source("notes/today.md");

    auto all = ReaderController::linkSuggestions(library.links, "", source);
    EXPECT_EQ(all.size(), 50u) << "an empty query lists at most 50 and no create entry";
    // An empty path marks the create entry, which stands for no file. The other tests tell it
    // apart the same way.
    EXPECT_TRUE(std::none_of(all.begin(), all.end(), [](const auto& entry) { return entry.path.empty(); }));

    // "pla" begins Plan and Planet and also lies inside Explanation. Only the two ends of the list
    // are checked: the best match first, the create entry last.
    auto plan = ReaderController::linkSuggestions(library.links, "pla", source);
    ASSERT_FALSE(plan.empty());
    EXPECT_EQ(plan[0].name, "Plan");
    EXPECT_EQ(plan[0].markup(), "[[Plan]]");
    EXPECT_EQ(plan.back().name, "pla") << "no listed name is the query itself: the create entry comes last";
    EXPECT_TRUE(plan.back().path.empty());

    struct Case {
        std::string query;
        bool offersCreate;
        const char* fault;
    };
    // Whether a create entry is offered depends on the trimmed query: nothing left, or a name
    // already there whatever its case, offers none.
    const Case cases[] = {
        {"   ", false, "a query of spaces names nothing"},
        {" PLAN ", false, "the same name apart from case and surrounding spaces"},
        {"Cafe\xCC\x81", true, "a new name, decomposed"},
        {"  全新的笔记\t", true, "a name nobody has"},
    };
    for (const auto& c : cases) {
        auto list = ReaderController::linkSuggestions(library.links, c.query, source);
        // The create entry can only be the last one, so looking at the end is enough. The empty
        // check comes first because back() on an empty vector is undefined.
        const bool created = !list.empty() && list.back().path.empty();
        EXPECT_EQ(created, c.offersCreate) << c.fault;
    }
    // No note contains these characters, so the create entry stands alone. Its markup must hold
    // neither the leading blanks nor the trailing tab.
    auto fresh = ReaderController::linkSuggestions(library.links, "  全新的笔记\t", source);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0].markup(), "[[全新的笔记]]") << "the trimmed query, written as a plain wiki link";
    // An entry without a file has no folder to show, so its detail text says "not created"
    // whatever home folder is passed.
    EXPECT_EQ(LinkSuggestionPanel::detail(fresh[0], "/home/me"), "未创建");
}

TEST(LinkSuggestionListTest, TwoDocumentsOfOneNameAreWrittenWithTheirFolder) {
    NoteLibrary library({"a/Plan.md", "b/Plan.md"});
    // The query equals the name Plan apart from case, so the two documents are the whole list. The
    // source lies in a third folder and is next to neither of them.
    auto list = ReaderController::linkSuggestions(library.links, "plan", library.source("c/today.md"));
    std::vector<std::string> markups;
    for (const auto& entry : list)
        markups.push_back(entry.markup());
    // The first Plan in path order is what "[[Plan]]" resolves to; the other needs its folder.
    EXPECT_EQ(markups, (std::vector<std::string>{"[[Plan]]", "[[b/Plan|Plan]]"}));
    EXPECT_TRUE(std::none_of(list.begin(), list.end(), [](const auto& entry) { return entry.path.empty(); }));
}

// Entries named 第0篇, 第1篇 and so on. They share one path, so only the name tells them apart, and
// the path lies below the real home folder so that its detail can be shortened to a tilde.
std::vector<LinkSuggestion> entries(int count) {
    std::vector<LinkSuggestion> list;
    for (int n = 0; n < count; ++n)
        list.push_back(
            {"第" + std::to_string(n) + "篇", TildePath::home().toStdString() + "/notes/n.md", "n"});
    return list;
}

TEST(LinkSuggestionPanelTest, TheListIsSizedByItsRowsPlacedByTheCaretAndKeptInsideTheWindow) {
    QWidget window;
    window.resize(900, 600);
    window.show();
    LinkSuggestionPanel panel;
    const QRect caret(200, 100, 1, 18);

    // The list starts 14 points left of the caret (200 - 14 = 186) and 4 below its bottom (100 +
    // 18 + 4 = 122). One row of 24 plus 10 of margin gives the height 34.
    panel.show(entries(1), caret, &window);
    EXPECT_EQ(panel.geometry(), QRect(186, 122, 360, 34));
    EXPECT_EQ(panel.parentWidget(), &window) << "a child of the window, not a window of its own";
    EXPECT_FALSE(panel.isWindow());
    EXPECT_EQ(panel.focusPolicy(), Qt::NoFocus);

    // The height stops growing at eight rows: 8 * 24 + 10 = 202, although twelve entries are
    // given.
    panel.show(entries(12), caret, &window);
    EXPECT_EQ(panel.height(), 202);
    // The scroll range follows from the layout of the rows, which an item view may put off, so it
    // is waited for instead of read at once.
    ASSERT_TRUE(waitFor([&] { return panel.list()->verticalScrollBar()->maximum() > 0; }))
        << "rows past eight scroll";

    struct Case {
        QRect caret;
        QRect placed;
        const char* fault;
    };
    // In the first case a list below the caret would end at 560 + 18 + 4 + 202 = 784, past the
    // window's 600, so it goes above with its top at 354. In the second 5 - 14 = -9 is raised to
    // 4. In the third 880 - 14 + 360 = 1226 passes 900, so the left edge moves back to 536.
    const Case cases[] = {
        {QRect(200, 560, 1, 18), QRect(186, 560 - 4 - 202, 360, 202), "no room below: above the caret"},
        {QRect(5, 100, 1, 18), QRect(4, 122, 360, 202), "kept 4 points from the left edge"},
        {QRect(880, 100, 1, 18), QRect(900 - 364, 122, 360, 202), "kept 4 points from the right edge"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LinkSuggestionPanel::placement(12, c.caret, window.size()), c.placed) << c.fault;
    // Both edges cannot be kept here. The left edge lands at -64, so the limit on the right must
    // be applied after the one on the left.
    EXPECT_EQ(LinkSuggestionPanel::placement(12, QRect(100, 100, 1, 18), QSize(300, 600)).x(), 300 - 364)
        << "on a window narrower than the list the right edge wins";
    // The detail is the folder of the entry's file without the file name, with the home folder
    // written as a tilde.
    EXPECT_EQ(LinkSuggestionPanel::detail(entries(1)[0], TildePath::home()), "~/notes");
}

TEST(LinkSuggestionPanelTest, SelectionWrapsSurvivesAnUpdateAndAClickAccepts) {
    QWidget window;
    window.resize(900, 600);
    window.show();
    LinkSuggestionPanel panel;
    std::vector<std::string> accepted;
    // Collects the names in the order they were accepted, whether by accept() or by a click.
    panel.onAccept = [&](const LinkSuggestion& entry) { accepted.push_back(entry.name); };
    auto list = entries(3);
    panel.show(list, QRect(100, 100, 1, 18), &window);
    EXPECT_EQ(panel.selectedRow(), 0);
    panel.moveSelection(-1);
    EXPECT_EQ(panel.selectedRow(), 2) << "up on the first row selects the last";
    panel.moveSelection(1);
    EXPECT_EQ(panel.selectedRow(), 0) << "down on the last row selects the first";
    // Moves from the first row to the second, 第1篇, which is the entry the update below has to
    // keep.
    panel.moveSelection(1);

    // The selected entry stays selected when a newer list still holds it.
    std::vector<LinkSuggestion> updated = {list[2], list[1]};
    // 第1篇 is in the second row of the new list too. Had the update gone back to the first row,
    // accept() would hand over 第2篇 instead.
    panel.show(updated, QRect(100, 100, 1, 18), &window);
    EXPECT_EQ(panel.selectedRow(), 1);
    panel.accept();
    EXPECT_EQ(accepted, std::vector<std::string>{"第1篇"});

    // accept() by itself leaves the list open and only calls onAccept; it is the reader that
    // closes it in the flow tests below.
    ASSERT_TRUE(waitFor([&] { return panel.isVisible(); }));
    auto* viewport = panel.list()->viewport();
    // The item's rectangle is in viewport coordinates, so the click goes to the viewport and not
    // to the list widget around it.
    QTest::mouseClick(viewport, Qt::LeftButton, {},
                      panel.list()->visualItemRect(panel.list()->item(0)).center());
    EXPECT_EQ(accepted.back(), "第2篇");
    // A click also moves the selection to the clicked row, here from the second back to the first.
    EXPECT_EQ(panel.selectedRow(), 0);
    EXPECT_NE(QApplication::focusWidget(), panel.list()) << "the list never takes the keyboard";

    panel.close();
    // Closing drops the entries, so the accept() that follows finds no selected one and does not
    // call onAccept. The count stays at two: one accept() and one click.
    EXPECT_TRUE(panel.items().empty());
    panel.accept();
    EXPECT_EQ(accepted.size(), 2u) << "nothing to accept once closed";
}

// A live document whose link query the test sets; a dismissed opening reports none.
class SuggestingDocument final : public PageDocument {
public:
    bool isEditable() const override { return true; }
    std::shared_ptr<EditorControlling> ensureEditor() override { return nullptr; }
    void reload(const std::string&, const std::optional<DocumentWriter::Loaded>&) override {}
    std::int64_t recordID() const override { return 1; }
    QVariantMap loadPayload() const override { return {}; }
    void handle(const QVariantMap&) override {}
    void resync(std::optional<std::int64_t>) override {}
    // Ignores the position and answers with the query the test set, unless its opening is the
    // dismissed one. An empty "dismissed" is unequal to every number, so it hides nothing.
    std::optional<LinkTrigger::Open> linkQuery(std::int64_t) override {
        if (!query || std::int64_t(query->open) == dismissed) return std::nullopt;
        return query;
    }
    // The reader calls this when the list is dismissed; linkQuery() then holds back the query with
    // this opening until the test resets it.
    void setDismissedLinkOpen(std::optional<std::int64_t> open) override { dismissed = open; }

    // The opening is the offset in the text at which the brackets begin, and it identifies the
    // link while its query grows.
    std::optional<LinkTrigger::Open> query;
    std::optional<std::int64_t> dismissed;
};

class SuggestionFlowTest : public ::testing::Test {
protected:
    // The reader takes its zoom and inspector tab from the preferences, so values left by an
    // earlier test would change sizes and tabs here.
    void SetUp() override { Preferences::settings().clear(); }

    // Places the web view in the fixture's window, since the suggestion list becomes a child of
    // that window. Tests keep the reader in a local variable, so it is destroyed before the window
    // member.
    std::unique_ptr<ReaderController> makeReader() {
        auto reader = std::make_unique<ReaderController>();
        window.resize(900, 700);
        reader->webView()->setParent(&window);
        reader->webView()->setGeometry(0, 0, 900, 700);
        window.show();
        return reader;
    }

    // Runs the text as a function body in the page, so a value comes back only through "return". A
    // page error fails the test with its message but does not stop it.
    QVariant evaluate(ReaderController& reader, const QString& body) {
        auto result = QCoro::waitFor(reader.callAsync(body));
        EXPECT_TRUE(result.succeeded) << result.error.toStdString();
        return result.value;
    }

    QVariantList calls(ReaderController& reader) { return evaluate(reader, "return window.calls").toList(); }

    QWidget window;
};

TEST_F(SuggestionFlowTest, TheListOpensAtTheZoomedCaretFollowsTheKeysAndInsertsTheAcceptedLink) {
    NoteLibrary library({"notes/Plan.md", "notes/Planet.md"});
    auto reader = makeReader();
    auto record = library.source("notes/today.md");
    // Must equal the recordID() of SuggestingDocument, as the reader ties a live document to the
    // record it shows.
    record.id = 1;
    // "# today" and two line feeds take 9 units, so the link opens at 9 and the caret after
    // "[[pla" is at 14, the numbers used below.
    std::ofstream(record.path) << "# today\n\n[[pla\n";
    reader->setZoom(1.5);
    reader->show(record, library.links, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return reader->state() == ReaderControlling::State::ready; }));
    evaluate(*reader, "window.calls = [];"
                      "quillet.edit.suggest = (on) => { calls.push(['suggest', on]);"
                      "  return on ? {x: 40, y: 30, height: 10} : undefined; };"
                      "quillet.edit.command = (name, args) => { calls.push([name, args.text]); };");
    auto live = std::make_shared<SuggestingDocument>();
    live->query = LinkTrigger::Open{9, "pla"};
    reader->setLive(live);

    // The message carries only the caret's position. The reader asks the live document for the
    // query there, then asks the page where the caret is drawn.
    reader->handleMessage(QVariantMap{{"type", "suggestCaret"}, {"from", 14}});
    ASSERT_TRUE(waitFor([&] { return reader->linkPanel() && reader->linkPanel()->isVisible(); }));
    auto* panel = reader->linkPanel();
    EXPECT_EQ(panel->parentWidget(), &window);
    EXPECT_EQ(names(panel->items()), (std::vector<std::string>{"Plan", "Planet", "pla"}));
    const QPoint caret = reader->webView()->mapTo(&window, QPoint(60, 45));
    // At zoom 1.5 the page's 40, 30 and 10 become 60, 45 and 15. Three rows make the height 82.
    EXPECT_EQ(panel->geometry(), QRect(caret.x() - 14, caret.y() + 15 + 4, 360, 3 * 24 + 10))
        << "page units times the zoom, 4 points below a 15-point caret";

    // The selection goes from row 0 to 1, back to 0, round to 2 and round again to 0, so the
    // accept takes Plan.
    reader->handleMessage(QVariantMap{{"type", "suggest"}, {"key", "down"}});
    EXPECT_EQ(panel->selectedRow(), 1);
    reader->handleMessage(QVariantMap{{"type", "suggest"}, {"key", "up"}});
    reader->handleMessage(QVariantMap{{"type", "suggest"}, {"key", "up"}});
    EXPECT_EQ(panel->selectedRow(), 2) << "up on the first row wraps to the last";
    reader->handleMessage(QVariantMap{{"type", "suggest"}, {"key", "down"}});
    reader->handleMessage(QVariantMap{{"type", "suggest"}, {"key", "accept"}});
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(reader->linkQuery());
    // The order matters: the page leaves suggestion mode before the link command arrives.
    QVariantList expected{QVariantList{"suggest", true}, QVariantList{"suggest", false},
                          QVariantList{"link", "[[Plan]]"}};
    // Calls into the page are asynchronous, so the log is polled until all three have arrived.
    ASSERT_TRUE(waitFor([&] { return calls(*reader).size() >= 3; }));
    EXPECT_EQ(calls(*reader), expected);

    // A dismissed opening stays dismissed while the same link is typed on.
    reader->updateLinkSuggestions(live->linkQuery(14));
    ASSERT_TRUE(waitFor([&] { return panel->isVisible(); }));
    reader->handleMessage(QVariantMap{{"type", "suggest"}, {"key", "dismiss"}});
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(live->dismissed, std::optional<std::int64_t>(9));
    // The query has grown but its opening is still 9, the dismissed one, so linkQuery() answers
    // none.
    live->query = LinkTrigger::Open{9, "plan"};
    reader->handleMessage(QVariantMap{{"type", "suggestCaret"}, {"from", 15}});
    QTest::qWait(200); // time for the list to open, which it must not
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(reader->linkQuery());

    // While the page loads nothing opens.
    live->dismissed.reset();
    // The dismissal was lifted just above, so only the loading state can keep the list shut here.
    reader->show(record, library.links, std::nullopt, std::nullopt, std::nullopt);
    reader->setLive(live);
    reader->updateLinkSuggestions(live->query);
    EXPECT_FALSE(reader->linkQuery());
    ASSERT_TRUE(waitFor([&] { return reader->state() == ReaderControlling::State::ready; }));
}

TEST_F(SuggestionFlowTest, TheCreateEntryInsertsTheTrimmedQueryAndAKeyWithoutAQueryOnlyCloses) {
    NoteLibrary library({"notes/Plan.md"});
    auto reader = makeReader();
    auto record = library.source("notes/today.md");
    record.id = 1;
    std::ofstream(record.path) << "# today\n";
    reader->show(record, library.links, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return reader->state() == ReaderControlling::State::ready; }));
    // The caret is only 0.4 page units high at zoom 1, which tests the lower limit of one point.
    evaluate(*reader, "window.calls = [];"
                      "quillet.edit.suggest = (on) => { calls.push(['suggest', on]);"
                      "  return on ? {x: 10, y: 10, height: 0.4} : undefined; };"
                      "quillet.edit.command = (name, args) => { calls.push([name, args.text]); };");
    auto live = std::make_shared<SuggestingDocument>();
    reader->setLive(live);

    // No list was opened before, so an accept has no entry to insert and must not even switch the
    // page's suggestion mode off.
    reader->handleMessage(QVariantMap{{"type", "suggest"}, {"key", "accept"}});
    QTest::qWait(100); // time for a call into the page, which must not come
    EXPECT_TRUE(calls(*reader).isEmpty()) << "nothing open: a key changes nothing";

    // Hands the query over directly, past the live document. Plan does not match it, so the create
    // entry is the only one.
    reader->updateLinkSuggestions(LinkTrigger::Open{3, " 会议纪要 "});
    ASSERT_TRUE(waitFor([&] { return reader->linkPanel() && reader->linkPanel()->isVisible(); }));
    ASSERT_EQ(reader->linkPanel()->items().size(), 1u);
    const QPoint caret = reader->webView()->mapTo(&window, QPoint(10, 10));
    EXPECT_EQ(reader->linkPanel()->y(), caret.y() + 1 + 4)
        << "a caret under a point high counts as one point";
    reader->handleMessage(QVariantMap{{"type", "suggest"}, {"key", "accept"}});
    // Three calls are awaited: suggestions on, suggestions off, and the link, which is the last.
    ASSERT_TRUE(waitFor([&] { return calls(*reader).size() >= 3; }));
    EXPECT_EQ(calls(*reader).last().toList(), (QVariantList{"link", "[[会议纪要]]"}));

    // The same opening may be used again, because the accept before did not dismiss it.
    reader->updateLinkSuggestions(LinkTrigger::Open{3, "Pl"});
    ASSERT_TRUE(waitFor([&] { return reader->linkPanel()->isVisible(); }));
    reader->handleMessage(QVariantMap{{"type", "suggest"}, {"key", "tab"}});
    EXPECT_FALSE(reader->linkPanel()->isVisible()) << "an unknown key closes the list";
}

TEST_F(SuggestionFlowTest, TypingALinkInTheLiveDocumentOpensTheListAndADismissedOneStaysShut) {
    NoteLibrary library({"notes/Plan.md", "notes/Planet.md"});
    auto reader = makeReader();
    auto record = library.source("notes/today.md");
    record.id = 1;
    // The text is 9 units long, so typing at 9 appends to it.
    const std::string text = "# today\n\n";
    std::ofstream(record.path) << text;
    reader->show(record, library.links, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return reader->state() == ReaderControlling::State::ready; }));
    // Unlike the tests above, this one uses a real live document, which answers edits through
    // quillet.edit.apply. The empty function swallows those replies.
    evaluate(*reader, "window.calls = [];"
                      "quillet.edit.apply = () => {};"
                      "quillet.edit.suggest = (on) => { calls.push(['suggest', on]);"
                      "  return on ? {x: 20, y: 20, height: 12} : undefined; };"
                      "quillet.edit.command = (name, args) => { calls.push([name, args.text]); };");
    auto live = reader->makeLive(record, DocumentWriter::Loaded{text, TextFormat::utf8, "hash"}, true,
                                 RenderOptions());
    int sequence = 0;
    // Sends an insertion as the page would: "from" equal to "to" replaces nothing, and the
    // sequence number rises by one with each key.
    auto type = [&](const QString& typed, int at) {
        live->handle(
            QVariantMap{{"op", "insert"}, {"text", typed}, {"from", at}, {"to", at}, {"seq", ++sequence}});
    };

    // Four units at 9 put the end at 13, where the next letter goes.
    type("[[Pl", 9);
    ASSERT_TRUE(waitFor([&] { return reader->linkPanel() && reader->linkPanel()->isVisible(); }));
    EXPECT_EQ(names(reader->linkPanel()->items()), (std::vector<std::string>{"Plan", "Planet", "Pl"}));
    ASSERT_TRUE(reader->linkQuery());
    EXPECT_EQ(reader->linkQuery()->open, 9u);

    reader->handleMessage(QVariantMap{{"type", "suggest"}, {"key", "dismiss"}});
    EXPECT_FALSE(reader->linkPanel()->isVisible());
    // The real live document remembers the opening too, so the letter typed next, making "[[Pla",
    // must not bring the list back.
    EXPECT_EQ(live->dismissedLinkOpen, std::optional<std::int64_t>(9));
    type("a", 13);
    QTest::qWait(200); // time for the list to open, which it must not
    EXPECT_FALSE(reader->linkPanel()->isVisible()) << "typing on in the dismissed link opens nothing";
    EXPECT_FALSE(reader->linkQuery());
}

TEST_F(SuggestionFlowTest, TheInspectorScrollsThePageToAHeadingAndOpensOnTheTabChosenBefore) {
    auto reader = std::shared_ptr<ReaderController>(makeReader());
    QTemporaryDir folder;
    auto path = folder.path().toStdString() + "/long.md";
    {
        std::ofstream file(path);
        file << "# 长文\n\n## 开头\n\n";
        // Two hundred paragraphs put the last heading far below the 500 units the scroll must
        // exceed.
        for (int n = 0; n < 200; ++n)
            file << "第 " << n << " 段文字。\n\n";
        file << "## 结尾\n\n最后。\n";
    }
    DocumentRecord record;
    record.id = 1;
    record.path = path;
    record.title = "长文";
    AppModel::Environment environment{reader};
    AppModel model(std::move(environment));
    model.open(record);
    ASSERT_TRUE(waitFor([&] { return reader->state() == ReaderControlling::State::ready; }));

    auto inspector = std::make_unique<InspectorView>(model, *reader);
    auto* outline = dynamic_cast<OutlineView*>(inspector->panel());
    ASSERT_TRUE(outline);
    // The title and the two section headings; index 2 is therefore the last one, at the foot of
    // the page.
    ASSERT_EQ(outline->rows().size(), 3u);
    EXPECT_EQ(evaluate(*reader, "return window.scrollY").toDouble(), 0);
    outline->rows()[2]->click();
    // The click returns before the page has moved, so the position is polled.
    EXPECT_TRUE(waitFor([&] { return evaluate(*reader, "return window.scrollY").toDouble() > 500; }));

    // The tab is stored by name, not by index.
    inspector->tabs()->setCurrentIndex(2);
    EXPECT_EQ(Preferences::settings().value("reader.inspectorTab").toString(), "graph");
    inspector.reset();
    // A new controller stands for the next start of the app: it has nothing but the stored
    // preference to choose its tab from.
    ReaderController relaunched;
    InspectorView again(model, relaunched);
    EXPECT_EQ(again.tabs()->currentIndex(), 2);
    EXPECT_EQ(again.tabs()->tabText(again.tabs()->currentIndex()), "关系图");
}

} // namespace
} // namespace quillet
