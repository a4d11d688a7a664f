/*
 * Exercises the model through its command URLs and its AI settings. The first tests parse URLs and
 * integers on their own. A fixture with two notes then sends whole URLs to the model and reads the
 * outcome from the notice, the selection, the search state, the new-note request and the reader.
 * Work may finish after a call returns, so checks on such work come after settle() or waitUntil().
 * The AI tests cover the choice of a model, a refused address, the order in which settings are
 * applied, and the notice after clearing results.
 */
#include "LibraryCore/Service/LibraryService.hpp"
#include "LibraryCore/Store/Database.hpp"
#include "Model/CommandURL.hpp"
#include "ModelTestSupport.hpp"

#include <QUrl>
#include <filesystem>
#include <sys/stat.h>

namespace quillet::testing {
namespace {

TEST(CommandURLTest, ItemsAreSplitAsWritten) {
    struct Case {
        const char* url;
        const char* name;
        // nullopt stands both for a missing item and for an item without "="; an item with "=" and
        // nothing after it gives an empty string.
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"quillet://search?q=a+b", "q", "a+b"},              // a plus sign stays one
        {"quillet://search?q=%E4%B8%AD%20x", "q", "中 x"},   // percent-decoded
        {"quillet://tag?name=a&name=b", "name", "a"},        // the first item wins
        {"quillet://tag?name&name=b", "name", std::nullopt}, // the first has no value
        {"quillet://tag?name=", "name", ""},                 // present but empty
        {"quillet://tag?Name=a", "name", std::nullopt},      // names are case-sensitive
        {"quillet://open/anything?id=3#top", "id", "3"},     // path and fragment ignored
        {"quillet://search?q=%zz&x=1", "x", std::nullopt},   // a broken escape: no items at all
        {"quillet://search?q=%FF", "q", std::nullopt},       // not UTF-8: no items
    };
    for (const auto& entry : cases) {
        // A broken query does not make the whole URL invalid: parse() still succeeds for
        // "q=%zz&x=1", and only its items are missing. Hence the assertion for each row.
        auto url = CommandURL::parse(entry.url);
        ASSERT_TRUE(url) << entry.url;
        EXPECT_EQ(url->value(entry.name), entry.value) << entry.url;
    }
    // The scheme must match exactly, capitals included, and a longer name that begins with it does
    // not count. The host keeps its capitals, and without "//" there is no host at all.
    EXPECT_FALSE(CommandURL::parse("QUILLET://search?q=x"));
    EXPECT_FALSE(CommandURL::parse("quillets://search"));
    EXPECT_EQ(CommandURL::parse("quillet://Search?q=x")->host(), std::optional<std::string>("Search"));
    EXPECT_EQ(CommandURL::parse("quillet:search")->host(), std::nullopt);
}

TEST(CommandURLTest, IntegersAreASignAndDigitsThatFitSixtyFourBits) {
    // The negative range reaches one further than the positive one, so 9223372036854775808 is
    // accepted with a minus sign and refused without it. White space is not trimmed on either
    // side.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"42", 42},
        {"+7", 7},
        {"-3", -3},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {" 7", std::nullopt},
        {"7 ", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"0x10", std::nullopt},
        {"١٢", std::nullopt}, // digits, but not ASCII ones
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(CommandURL::parseInteger(text), expected) << "\"" << text << "\"";
}

// Starts each test with a launched model and two known notes in different folders, so that a
// command can name either by id or by path.
class CommandsTest : public ModelTest {
protected:
    // The files are written before the launch, and their ids are looked up after it, once the
    // index can know them.
    void SetUp() override {
        ModelTest::SetUp();
        writeLibrary({{"notes/a.md", "# A\n"}, {"plans/b.md", "# B\n"}});
        launch(makeModel());
        a = idOf("notes/a.md");
        b = idOf("plans/b.md");
    }
    // Clears the notice first, so that a notice seen afterwards belongs to this command, and lets
    // the model's work finish before the caller checks anything.
    void run(const std::string& url) {
        model->setNotice(std::nullopt);
        model->handle(url);
        settle();
    }
    std::int64_t a = 0, b = 0;
};

TEST_F(CommandsTest, OpenFindsByIdElseByPathAndRefusesWhatIsNoReadableMarkdownFile) {
    // Besides the two notes, this makes a folder, a named pipe with a Markdown ending, a plain
    // text file and a Markdown file that the fixture did not write. Only the last of these may be
    // opened.
    std::filesystem::create_directories(home + "/outside");
    ::mkfifo((home + "/outside/pipe.md").c_str(), 0600);
    writeNote("outside/plain.txt", "plain text\n");
    writeNote("outside/new.md", "# New\n");
    const std::string notFound = "没有找到要打开的文档。";

    struct Case {
        std::string url;
        std::optional<std::string> shownPath; // none: the not-found notice
        // The line passed to the reader. "line=abc" is no integer, so the document still opens,
        // but without a line.
        std::optional<std::int64_t> line;
    };
    const Case cases[] = {
        {"quillet://open?id=" + std::to_string(b), home + "/plans/b.md", std::nullopt},
        {"quillet://open?id=%2B" + std::to_string(a), home + "/notes/a.md", std::nullopt},
        {"quillet://open?line=12&id=" + std::to_string(b), home + "/plans/b.md", 12},
        {"quillet://open?line=abc&id=" + std::to_string(a), home + "/notes/a.md", std::nullopt},
        // A valid id that names nothing: the path is not tried.
        {"quillet://open?id=999&path=" + home + "/plans/b.md", std::nullopt, std::nullopt},
        // A space makes the id absent, so the path decides.
        {"quillet://open?id=%20" + std::to_string(a) + "&path=~/plans/b.md", home + "/plans/b.md",
         std::nullopt},
        {"quillet://open?id=abc&path=~/outside/new.md", home + "/outside/new.md", std::nullopt},
        {"quillet://open", std::nullopt, std::nullopt},
        {"quillet://open?path=~/outside/pipe.md", std::nullopt, std::nullopt},
        {"quillet://open?path=~/outside/plain.txt", std::nullopt, std::nullopt},
        {"quillet://open?path=/dev/zero", std::nullopt, std::nullopt},
        {"quillet://open?path=~/outside", std::nullopt, std::nullopt},
    };
    // "%2B" decodes to a plus sign, which the integer parser takes as part of the number. "%20"
    // decodes to a space, which it refuses, so that id counts as absent and the path is used.
    for (const auto& entry : cases) {
        // Without this reset, the document from the previous row could pass for the result of this
        // one.
        reader->shown.reset();
        run(entry.url);
        if (!entry.shownPath) {
            // A refusal has two sides: the user is told, and the reader is not given a document.
            EXPECT_EQ(model->notice(), notFound) << entry.url;
            EXPECT_FALSE(reader->shown) << entry.url;
            continue;
        }
        // Stops the test here on failure, because the lines below read through this value.
        ASSERT_TRUE(reader->shown) << entry.url;
        EXPECT_EQ(reader->shown->path, *entry.shownPath) << entry.url;
        // The last recorded call is the one made by this command, since the list keeps growing
        // from row to row.
        EXPECT_EQ(reader->shows.back().line, entry.line) << entry.url;
        EXPECT_EQ(model->selection(), std::set<std::int64_t>{reader->shown->id});
        EXPECT_FALSE(model->notice()) << entry.url;
    }
    // None of the refused files reached the index.
    for (const char* refused : {"outside/pipe.md", "outside/plain.txt"})
        EXPECT_EQ(idOf(refused), -1) << refused;
    // The Markdown file opened by path has an entry of its own now; idOf() gives -1 for paths
    // without one.
    EXPECT_NE(idOf("outside/new.md"), -1);
}

TEST_F(CommandsTest, SearchTagAndCollectionCommands) {
    auto service = model->service();
    service->addTag("work", {a});
    auto folder = service->createCollection("计划", std::nullopt, std::nullopt, {b});
    ASSERT_TRUE(folder);
    // The model's summary has to take in the new tag before the test can read it; the size check
    // below guards the later use of tags[0].
    runReloads();
    ASSERT_EQ(model->summary().tags.size(), 1u);

    // Read before the two refused commands. The value after the first accepted search must be just
    // one higher, which shows that the refused ones did not ask for focus.
    auto focus = model->searchFocusRequest();
    run("QUILLET://search?q=x");
    run("quillet://Search?q=x");
    EXPECT_EQ(model->searchText(), "") << "scheme and host are compared as written";

    run("quillet://search?q=a+b");
    EXPECT_EQ(model->searchText(), "a+b");
    EXPECT_EQ(model->searchFocusRequest(), focus + 1);
    // Without a "q" item the old text "a+b" is replaced by an empty one; it does not stay in the
    // search field.
    run("quillet://search?mode=semantic");
    EXPECT_EQ(model->searchMode(), SearchMode::semantic);
    EXPECT_EQ(model->searchText(), "");
    run("quillet://search?mode=keyword&q=y");
    EXPECT_EQ(model->searchMode(), SearchMode::semantic) << "keyword mode is not switched back";
    // One activation for each of the three accepted searches, none for the two refused by capital
    // letters.
    EXPECT_EQ(desktop->activations, 3);

    // Tag names match regardless of case here, so "Work" selects the tag "work", and the text of
    // the last search is cleared.
    run("quillet://tag?name=Work");
    EXPECT_EQ(model->sidebarSelection(), SidebarItem::tag(model->summary().tags[0].id));
    EXPECT_EQ(model->searchText(), "");
    // "%23" decodes to "#", so the name is "#work", which is no tag. The search text gets one more
    // "#" in front and becomes "##work".
    run("quillet://tag?name=%23work");
    EXPECT_EQ(model->searchText(), "##work") << "no tag matches: a search for the name";
    // The first "name" item wins even without a value, so the second is not used and the text from
    // the previous command stays.
    run("quillet://tag?name&name=work");
    EXPECT_EQ(model->searchText(), "##work") << "the first item has no value: nothing";

    // No folder has this id, so the sidebar keeps the tag selected earlier.
    run("quillet://collection?id=99");
    EXPECT_EQ(model->sidebarSelection(), SidebarItem::tag(model->summary().tags[0].id));
    run("quillet://collection?id=" + std::to_string(*folder));
    EXPECT_EQ(model->sidebarSelection(), SidebarItem::collection(*folder));
    EXPECT_EQ(desktop->activations, 3) << "tags and folders do not raise the window";
}

TEST_F(CommandsTest, NewProposesANoteBesideItsSourceAndOnlyItKeepsTheWelcomePage) {
    // The source note lies in /plans, so the new note is proposed there.
    run("quillet://new?title=Plan&from=" + std::to_string(b));
    ASSERT_TRUE(model->newNoteRequest());
    EXPECT_EQ(model->newNoteRequest()->title, "Plan");
    EXPECT_EQ(model->newNoteRequest()->directory, home + "/plans");

    // A target with folders: the note goes into them beside its source, under its last name,
    // which is where the link looks for it; one that would leave the folder stays whole.
    struct Case {
        const char* title;
        // Relative to the home folder of the test, which is put in front for the comparison.
        const char* directory;
        const char* name;
    } cases[] = {
        {"子目录/计划", "/plans/子目录", "计划"},
        {"甲/乙/计划", "/plans/甲/乙", "计划"},
        {"plans/计划", "/plans", "计划"},
        {"../计划", "/plans", "../计划"},
        {"甲/../计划", "/plans", "甲/../计划"},
        {"/etc/计划", "/plans", "/etc/计划"},
        {"docs/", "/plans", "docs/"},
    };
    // From /plans/b.md, "甲/乙/计划" gives the folder /plans/甲/乙 and the name 计划. "plans/计划" stays in
    // /plans instead of asking for /plans/plans. A leading slash, a ".." part or an empty last
    // name keeps the title whole, and the folder is then the one of the source.
    for (const Case& c : cases) {
        // Slashes and Chinese characters are percent-encoded, so the title arrives as a single
        // query value.
        run("quillet://new?title=" + QUrl::toPercentEncoding(QString::fromUtf8(c.title)).toStdString() +
            "&from=" + std::to_string(b));
        ASSERT_TRUE(model->newNoteRequest()) << c.title;
        EXPECT_EQ(model->newNoteRequest()->title, c.name) << c.title;
        EXPECT_EQ(model->newNoteRequest()->directory, home + c.directory) << c.title;
    }
    // Made, the note is the one the link reaches.
    run("quillet://new?title=" + QUrl::toPercentEncoding("子目录/计划").toStdString() +
        "&from=" + std::to_string(b));
    // Creates the note from the pending request itself, so the folder and name checked above are
    // the ones used on disk.
    model->createNote(*model->newNoteRequest(), AppModel::NoteStart::reveal);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(home + "/plans/子目录/计划.md"); }));
    WikiLink link;
    link.target = "子目录/计划";
    // A file on disk does not mean that the link index has it yet, so the link is waited for
    // separately.
    ASSERT_TRUE(waitUntil(
        [&] { return model->linkIndex().resolve(link, home + "/plans/b.md", std::nullopt).has_value(); }));
    EXPECT_EQ(model->linkIndex().resolve(link, home + "/plans/b.md", std::nullopt)->path,
              home + "/plans/子目录/计划.md");

    // The first title is only white space and the second is absent; both give the default name. An
    // unknown source id and a missing one both fall back to the folder from the preferences.
    for (const char* url : {"quillet://new?title=%20%09%20&from=999", "quillet://new"}) {
        run(url);
        EXPECT_EQ(model->newNoteRequest()->title, "未命名") << url;
        EXPECT_EQ(model->newNoteRequest()->directory, Preferences::newNoteFolder()) << url;
    }

    // The phase is set by hand to tell the two commands apart: "new" leaves the welcome page in
    // place, while even an unknown command moves on to the library.
    model->setPhase(AppModel::Phase::welcome());
    run("quillet://new?title=x");
    EXPECT_EQ(model->phase(), AppModel::Phase::welcome());
    run("quillet://nothing");
    EXPECT_EQ(model->phase(), AppModel::Phase::library());
}

TEST_F(CommandsTest, ALinkClickedInThePageRunsItsCommand) {
    // The link goes through the reader's callback, not through handle() directly, so this also
    // checks that the two are connected. The anchor is percent-encoded UTF-8 and must reach the
    // reader decoded.
    reader->onOpenAppURL("quillet://open?id=" + std::to_string(a) + "&anchor=%E7%AC%AC%E4%B8%80%E8%8A%82");
    settle();
    ASSERT_TRUE(reader->shown);
    EXPECT_EQ(reader->shown->id, a);
    EXPECT_EQ(reader->shows.back().anchor, std::optional<std::string>("第一节"));
}

// Adds no set-up of its own: the tests that need a model make one, and only one of them launches
// it.
class AISettingsTest : public ModelTest {};

TEST_F(AISettingsTest, TheModelIsKeptWhenListedElseTheFirstFlashOrChatElseTheFirst) {
    struct Case {
        std::vector<std::string> ids;
        std::string expected;
    };
    const Case cases[] = {
        {{"a", "current", "x-chat"}, "current"},
        {{"a", "x-chat", "y-flash"}, "x-chat"},
        {{"a", "y-flash", "x-chat"}, "y-flash"},
        {{"a", "b"}, "a"},
        {{}, "current"},
        {{"Current", "CHAT"}, "Current"}, // compared as written
    };
    // A listed current model wins even when a chat model is listed too. Otherwise list order
    // decides between "flash" and "chat": "x-chat" wins when it comes before "y-flash", and the
    // reverse. An empty list keeps the current name.
    for (const auto& entry : cases)
        EXPECT_EQ(AppModel::chooseModel("current", entry.ids), entry.expected);
}

TEST_F(AISettingsTest, ABadAddressStoresNothing) {
    auto& created = makeModel();
    auto before = created.aiSettings();
    std::string failure;
    bool done = false;
    // The lambda captures nothing and takes references as parameters. A coroutine keeps its
    // parameters in its own frame, whereas captures would be gone with this temporary lambda after
    // the first suspension.
    [](AppModel& model, std::string& error, bool& flag) -> QCoro::Task<> {
        try {
            auto saving = model.saveAIKey("  abc\n", "sk-secret");
            // An error inside the task is thrown again at this point, which is how it reaches the
            // catch below.
            co_await saving;
        } catch (const std::exception& thrown) {
            error = thrown.what();
        }
        // Set after success and failure alike, so the wait below ends in both cases.
        flag = true;
    }(created, failure, done);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(failure, "请求被拒绝：服务地址不正确");
    // The key must not be stored either when the address is refused, and the settings must equal
    // the copy taken before the call.
    EXPECT_TRUE(secrets->items.empty());
    EXPECT_EQ(created.aiSettings(), before);
}

TEST_F(AISettingsTest, ApplicationsReachTheServiceInTheOrderTheyStarted) {
    writeLibrary({{"notes/a.md", "# A\n"}});
    launch(makeModel());
    // Each application publishes its excluded folders; the last one started must be what stays.
    auto settings = model->aiSettings();
    // The changes follow each other without waiting, so a later one can start before an earlier
    // one has finished. Each has its own number, which shows whose value was stored last.
    for (int n = 0; n < 30; ++n) {
        settings.excludedPatterns = {"~/private-" + std::to_string(n)};
        model->setAISettings(settings);
    }
    model->waitForAISettings();
    // Reads the stored value over a separate read-only connection, so the check does not depend on
    // what the model holds in memory.
    Database db(databasePath(), Database::Access::readOnly);
    auto stored =
        db.queryOne("SELECT value FROM meta WHERE key = ?", {std::string("privacy.excludedPatterns")},
                    [](const Statement::Row& row) { return row.text(0); });
    // The patterns are stored as a JSON array in one text value; n runs from 0 to 29, so 29 is the
    // last.
    EXPECT_EQ(stored, std::optional<std::string>("[\"~/private-29\"]"));

    // An equal value stores and applies nothing.
    model->setAISettings(settings);
    model->waitForAISettings();
    EXPECT_EQ(Preferences::aiSettings(), settings);
}

// There are no results to clear in this test, and the notice is still expected.
TEST_F(AISettingsTest, ClearingResultsAlwaysTellsTheUser) {
    auto& created = makeModel();
    created.clearAIResults();
    ASSERT_TRUE(waitUntil([&] { return created.notice().has_value(); }));
    EXPECT_EQ(*created.notice(), "已清除全部 AI 标签、类型与摘要。手动加的和文件里写的标签不受影响。");
}

} // namespace
} // namespace quillet::testing
