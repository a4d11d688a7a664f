// AI set-up through the service: the model list of a service against a real HTTP server on
// 127.0.0.1 (what is sent, how every answer maps, which addresses are refused before anything
// is sent), and the organizer's settings with the excluded folders shared with the command-line
// tool.
#include "../Support/LoopbackHTTPServer.hpp"
#include "AIFakes.hpp"
#include "ChildRun.hpp"
#include "LibraryCore/AI/ChatClient.hpp"
#include "LibraryCore/Recordings/RecordingAI.hpp"
#include "LibraryCore/Recordings/RecordingAIError.hpp"
#include "ServiceSupport.hpp"

using namespace quillet;
using namespace quillet::testing;

namespace {

using Kind = ChatClient::ChatError::Kind;
using quillet::testing::FakeClock;
using quillet::testing::FakeConditions;

// Returns the error by value so that a test can inspect it after the call. A call that succeeds
// throws `runtime_error` instead, which fails the test, and exceptions of other types pass through
// unchanged.
ChatClient::ChatError modelListError(const std::string& address, const std::string& key = "k") {
    try {
        LibraryService::availableModels(address, key);
    } catch (const ChatClient::ChatError& error) {
        return error;
    }
    throw std::runtime_error("no error for " + address);
}

} // namespace

TEST(ServiceAI, AvailableModelsListsTheSortedIdsWithTheTrimmedKey) {
    LoopbackHTTPServer server;
    // Entries without an id or with a numeric one are skipped and do not spoil the list. The rest
    // sort by byte value, which puts `B-upper` before `a-reasoner`, and the repeated id is kept
    // twice.
    server.reply(200, R"({"object":"list","data":[{"id":"b-chat"},{"object":"model"},{"id":7},)"
                      R"({"id":"a-reasoner"},{"id":"B-upper"},{"id":"a-reasoner"}]})");

    // Blanks around the address and the line break after the key must both go before the request
    // is built, and the trailing slash must not double up in `/v1/models`.
    const auto models = LibraryService::availableModels(" \t" + server.url("/v1/") + "  ", "  sk-test-1\n");
    EXPECT_EQ(models, (std::vector<std::string>{"B-upper", "a-reasoner", "a-reasoner", "b-chat"}));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/v1/models");
    EXPECT_EQ(requests[0].headers["authorization"], "Bearer sk-test-1");
    EXPECT_FALSE(requests[0].headers.contains("cookie"));

    // A base without a path, by the local name.
    server.reply(200, R"({"data":[]})");
    // An empty `data` array is a valid answer with no models, not a malformed one.
    EXPECT_TRUE(
        LibraryService::availableModels("http://localhost:" + std::to_string(server.port()), "k").empty());
    // `requests` is a copy taken earlier, so it has to be fetched again to see the second request.
    requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/models");
}

TEST(ServiceAI, EveryAnswerOfTheServiceMapsToItsError) {
    LoopbackHTTPServer server;
    // 200 characters of three bytes make 600 bytes. A cut at 500 bytes still leaves 166 whole
    // characters, more than the 160 the description shows, so this case tests the character limit.
    const std::string chinese400 = [] {
        std::string text;
        for (int i = 0; i < 200; ++i)
            text += "错";
        return text;
    }();
    std::string cutInside(499, 'x'); // the 500th byte is the first of a three-byte character
    cutInside += "中rest";

    struct Case {
        const char* name;
        LoopbackHTTPServer::Reply reply;
        Kind kind;
        std::string description;
    };
    const auto json = [](int status, std::string body) {
        return LoopbackHTTPServer::Reply{
            status, "Status", {{"Content-Type", "application/json"}}, std::move(body)};
    };
    // `substr` counts bytes, hence `160 * 3` for 160 Chinese characters, while the `x` case needs
    // only 160. Rows with status 200 cover answers that arrive properly but hold no usable list:
    // no JSON, no `data`, or `data` whose entries are not objects.
    const Case cases[] = {
        {"400, cut to 160 characters", json(400, chinese400), Kind::badRequest,
         "请求被拒绝：" + chinese400.substr(0, 160 * 3)},
        {"404 body cut at byte 500", json(404, cutInside), Kind::badRequest,
         "请求被拒绝：" + std::string(160, 'x')},
        {"401", json(401, "{}"), Kind::invalidKey, "密钥无效或没有权限"},
        {"403", json(403, "{}"), Kind::invalidKey, "密钥无效或没有权限"},
        {"402", json(402, "{}"), Kind::insufficientBalance, "账户余额不足"},
        {"429", {429, "Too Many", {{"Retry-After", "1.5"}}, ""}, Kind::rateLimited, "请求太频繁，请稍后再试"},
        {"503", json(503, "down"), Kind::server, "服务暂时不可用（503）"},
        {"not JSON", json(200, "<html>"), Kind::malformedResponse, "服务返回的内容无法解析"},
        {"no data", json(200, R"({"models":[]})"), Kind::malformedResponse, "服务返回的内容无法解析"},
        {"data not objects", json(200, R"({"data":["a"]})"), Kind::malformedResponse,
         "服务返回的内容无法解析"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reply must be in place before the call, since `modelListError` sends its request at
        // once.
        server.reply(c.reply);
        const ChatClient::ChatError error = modelListError(server.url("/v1"));
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.description(), c.description);
        EXPECT_STREQ(error.what(), c.description.c_str());
    }
    // `message()` keeps more of the body than `description()` does: the 499 letters plus a
    // replacement character, against 160 letters in the table above.
    server.reply(json(404, cutInside));
    const ChatClient::ChatError cut = modelListError(server.url());
    EXPECT_EQ(cut.message(), std::string(499, 'x') + "\xEF\xBF\xBD") << "the cut character reads as U+FFFD";
    // `Retry-After` is read as a number of seconds, fractions included. The date form that HTTP
    // also permits gives no value, but the error itself is still reported.
    server.reply({429, "Too Many", {{"Retry-After", "1.5"}}, ""});
    EXPECT_EQ(modelListError(server.url()).retryAfter(), 1.5);
    server.reply({429, "Too Many", {{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}}, ""});
    EXPECT_EQ(modelListError(server.url()).retryAfter(), std::nullopt);
}

TEST(ServiceAI, AddressesTheKeyMustNotTravelToAreRefusedBeforeAnyRequest) {
    LoopbackHTTPServer server;
    const std::string port = std::to_string(server.port());
    const std::string refused[] = {
        "ftp://127.0.0.1:" + port,
        "127.0.0.1:" + port + "/v1", // no scheme
        "//127.0.0.1:" + port,
        "\nhttp://127.0.0.1:" + port, // only blanks are trimmed, not line breaks
        "HTTP://127.0.0.1:" + port,
        "http://example.com/v1", // plain http to another machine
        "http://127.0.0.1.example.com:" + port,
        "http://10.0.0.7:" + port,
        "http:///v1",
        "",
    };
    for (const std::string& address : refused) {
        SCOPED_TRACE(address);
        const ChatClient::ChatError error = modelListError(address);
        EXPECT_EQ(error.kind(), Kind::badRequest);
        EXPECT_EQ(error.description(), "请求被拒绝：服务地址不正确");
    }
    // The same server stands behind the loopback entries in the list, so an empty log shows that
    // they were turned down before anything was sent, key included.
    EXPECT_TRUE(server.requests().empty());

    // Loopback in all its spellings may go in plain text.
    EXPECT_TRUE(LibraryService::availableModels("http://127.0.0.1:" + port, "k").empty());
    // No reply was set in this test, so both calls also rely on the server's default answer
    // reading as an empty list.
    EXPECT_TRUE(LibraryService::availableModels("http://LocalHost:" + port + "/", "k").empty());
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(ServiceAI, TransportFailuresAreNetworkErrors) {
    int port = 0;
    {
        // The server lives only to the end of this block. That yields a port number that was just
        // in use and on which nothing listens any more, so the connection is refused.
        LoopbackHTTPServer closed;
        port = closed.port();
    }
    const ChatClient::ChatError error = modelListError("http://127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(error.kind(), Kind::network);
    EXPECT_EQ(error.description(), "网络错误：无法连接到服务器");

    // TLS to a server that speaks plain HTTP fails in the handshake.
    LoopbackHTTPServer plain;
    EXPECT_EQ(modelListError("https://127.0.0.1:" + std::to_string(plain.port())).kind(), Kind::network);
}

TEST(ServiceAI, AddressesJoinTheirPathWithOneSlash) {
    // `address()` only builds a string, so these made-up hosts are never contacted.
    const auto session = ChatClient::Session::ephemeral();
    EXPECT_EQ(ChatClient("https://api.example.com/api", "", "", session).address("chat/completions"),
              "https://api.example.com/api/chat/completions");
    EXPECT_EQ(ChatClient("https://api.example.com/api/", "", "", session).address("chat/completions"),
              "https://api.example.com/api/chat/completions");
    EXPECT_EQ(ChatClient("https://api.example.com", "", "", session).address("models"),
              "https://api.example.com/models");
}

TEST(ServiceAI, ConfiguringSharesTheExcludedPatternsAndSetsThePause) {
    ServiceHarness h;
    LibraryService::Options options;
    // The fakes must be in the options before `open`, which takes the options over by move. They
    // keep the machine's real state and time from deciding the pause.
    options.aiConditions = std::make_shared<FakeConditions>();
    options.aiClock = std::make_shared<FakeClock>(Date::now().secondsSince1970);
    LibraryService& service = h.open(std::move(options));
    const auto pauseBecomes = [&](std::optional<AIPauseReason> pause) {
        // Polls because the organizer may take up new settings after `configureAI` has returned; a
        // single read could still see the old reason.
        return eventually([&] { return service.aiProgress().pause == pause; });
    };
    AISettings settings;
    settings.enabled = true;
    settings.excludedPatterns = {"~/Private", "日记/", "a\"b"};
    service.configureAI(settings, std::string(" \n"));
    // Read without polling, so the patterns must be stored by the time `configureAI` returns. They
    // are kept as a JSON array, which is why the quote in the third pattern is escaped.
    EXPECT_EQ(h.meta("privacy.excludedPatterns"), R"(["~/Private","日记/","a\"b"])");
    EXPECT_TRUE(pauseBecomes(AIPauseReason::noKey)) << "a blank key counts as none";

    // Clearing the list has to overwrite the stored value with `[]`; leaving the row alone would
    // keep the old folders excluded for the tool.
    settings.excludedPatterns.clear();
    service.configureAI(settings, std::string("sk-1"));
    EXPECT_EQ(h.meta("privacy.excludedPatterns"), "[]");
    EXPECT_TRUE(pauseBecomes(std::nullopt));
    service.setAIPaused(true);
    EXPECT_TRUE(pauseBecomes(AIPauseReason::userPaused));
    service.setAIPaused(false);
    EXPECT_TRUE(pauseBecomes(std::nullopt));
    // The key stays valid here, so the reason can only come from the switch.
    settings.enabled = false;
    service.configureAI(settings, std::string("sk-1"));
    EXPECT_TRUE(pauseBecomes(AIPauseReason::disabled));
    EXPECT_TRUE(h.waitForEvent([](const LibraryEvent& e) {
        return e.kind() == LibraryEvent::Kind::aiProgress;
    })) << "the organizer's progress reaches the event stream";
}

TEST(ServiceAI, ClearingAIResultsAnnouncesTheDocumentsThatHadAITags) {
    ServiceHarness h;
    LibraryService& service = h.open();
    h.write("a.md", "# a\n");
    h.write("b.md", "# b\n");
    const std::int64_t a = service.indexFile(h.path("a.md"))->id;
    const std::int64_t b = service.indexFile(h.path("b.md"))->id;
    {
        // Gives `a` only an AI tag and `b` only an AI summary and kind, so the two effects of
        // clearing can be told apart. The block closes this connection before the service writes.
        Database db(h.databasePath());
        db.run("INSERT INTO tags (name, created_at) VALUES ('ai-tag', 0)");
        db.run("INSERT INTO document_tags (document_id, tag_id, source, pending, created_at) "
               "VALUES (?, (SELECT id FROM tags WHERE name = 'ai-tag'), 1, 1, 0)",
               {a});
        db.run("UPDATE documents SET summary = 'AI words', ai_kind = 'plan' WHERE id = ?", {b});
    }
    // Indexing the two files announced changes of its own. Without dropping those events, the wait
    // below could pick up one of them instead of the one from clearing.
    h.dropEvents();
    service.clearAIResults();
    auto event = h.waitForEvent(
        [](const LibraryEvent& e) { return e.kind() == LibraryEvent::Kind::documentsChanged; }, 5s);
    ASSERT_TRUE(event);
    // Only `a` is announced, although the summary of `b` is cleared as well.
    EXPECT_EQ(event->as<LibraryEvent::DocumentsChanged>()->changed, std::set<std::int64_t>{a});
    EXPECT_EQ(h.column(h.path("b.md"), "summary"), std::nullopt);
    Database db = h.reader();
    // The tag itself must go too once no document carries it.
    EXPECT_EQ(
        db.queryOne("SELECT COUNT(*) FROM tags", {}, [](const Statement::Row& r) { return r.integer(0); }),
        0);
}

// What `quillet search --keyword --json` prints about the harness's index, which the tool finds
// in the data folder's support folder.
static std::string toolSearch(ServiceHarness& h, const std::string& query) {
    const std::filesystem::path data = h.temp() / "data";
    // A test may search more than once, and creating the link a second time would throw, so it is
    // made only on the first call.
    if (!std::filesystem::exists(data / "cn.ferrow.quillet")) {
        std::filesystem::create_directories(data);
        std::filesystem::create_symlink(std::filesystem::path(h.databasePath()).parent_path(),
                                        data / "cn.ferrow.quillet");
    }
    const std::string output = (h.temp() / "out.json").string();
    // The child gets its own `HOME` and data folder, so it reads the harness's index rather than
    // the user's, and a pattern such as `~/Private` refers to the harness's home.
    const auto run = bench::runChild(
        {QUILLET_CLI_PATH, "search", query, "--keyword", "--json"},
        {.output = output, .environment = {"HOME=" + h.home(), "XDG_DATA_HOME=" + data.string()}});
    EXPECT_TRUE(run) << "quillet search failed";
    return TemporaryDirectory::read(output);
}

TEST(ServiceAI, TheCommandLineToolLeavesOutTheFoldersExcludedFromAI) {
    ServiceHarness h;
    h.write("Private/diary.md", "# Diary\nzebrafish in private\n");
    h.write("notes/public.md", "# Public\nzebrafish in public\n");
    LibraryService& service = h.open();
    service.indexFile(h.path("Private/diary.md"));
    service.indexFile(h.path("notes/public.md"));
    const auto search = [&] { return toolSearch(h, "zebrafish"); };
    AISettings settings;
    settings.excludedPatterns = {};
    service.configureAI(settings, std::nullopt);
    // The first search proves that both files are indexed and findable. Only then does the missing
    // diary in the second search show that the exclusion works, as nothing is indexed again in
    // between.
    const std::string before = search();
    EXPECT_NE(before.find("diary.md"), std::string::npos) << before;
    EXPECT_NE(before.find("public.md"), std::string::npos) << before;

    settings.excludedPatterns = {"~/Private"};
    service.configureAI(settings, std::nullopt);
    const std::string after = search();
    EXPECT_EQ(after.find("diary.md"), std::string::npos) << after;
    EXPECT_NE(after.find("public.md"), std::string::npos) << after;
}

// A generated library organized end to end: scanned by the service, sent to the service on
// 127.0.0.1 (which answers per document), written back, announced, and found by the tool.
TEST(ServiceAI, AGeneratedLibraryIsOrganizedEndToEnd) {
    ServiceHarness h;
    constexpr int documents = 50;
    // Even numbers give 25 Chinese notes and odd numbers 25 English ones; the counts at the end
    // rely on this split.
    for (int i = 0; i < documents; ++i) {
        const std::string n = std::to_string(i);
        if (i % 2 == 0)
            h.write("notes/笔记" + n + ".md",
                    "# 第" + n + "篇\n\n## 背景\n关于缓存和部署的中文记录 " + n + "。\n");
        else
            h.write("docs/note" + n + ".md",
                    "# Note " + n + "\n\nRelease plan number " + n + " for the team.\n");
    }
    LoopbackHTTPServer chat;
    chat.respond([](const LoopbackHTTPServer::Request& request) {
        const std::string user = JSON::parse(request.body)["messages"][1]["content"];
        // The file name is the rest of the line after its label in the user message. Echoing it in
        // the summary lets the search at the end trace an answer back to its document.
        const std::size_t at = user.find("文件名：") + std::string("文件名：").size();
        const std::string file = user.substr(at, user.find('\n', at) - at);
        const bool chinese = file.starts_with("笔记");
        // The tags are chosen to be filtered. Of the four Chinese ones, `笔记` and `第三` must be
        // dropped, leaving two, and `release` and `Release` must become one.
        const JSON content = {
            {"tags",
             chinese ? JSON::array({"缓存", "部署", "笔记", "第三"}) : JSON::array({"release", "Release"})},
            {"type", chinese ? "note" : "plan"},
            {"summary", "摘要：" + file},
            {"confidence", 0.9},
        };
        const JSON body = {{"choices", JSON::array({{{"message", {{"content", content.dump()}}}}})},
                           {"usage", {{"prompt_tokens", 200}, {"completion_tokens", 40}}}};
        return LoopbackHTTPServer::Reply{200, "OK", {{"Content-Type", "application/json"}}, body.dump()};
    });

    LibraryService::Options options;
    options.aiConditions = std::make_shared<FakeConditions>();
    options.aiClock = std::make_shared<FakeClock>(Date::now().secondsSince1970);
    LibraryService& service = h.open(std::move(options));
    h.scan(ScanMode::full);
    AISettings settings;
    settings.enabled = true;
    settings.baseURL = chat.url("/v1");
    // The scan's own change events would fill `announced` without the organizer having done
    // anything, so they are dropped before it starts.
    h.dropEvents();
    service.configureAI(settings, std::string("sk-local"));

    int progressEvents = 0;
    std::set<std::int64_t> announced;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The inner loop takes events until none arrives for 50 ms, then the outer one looks at the
    // progress again. If the work stalls, the deadline ends the wait and the assertion below
    // reports how far it got.
    while (std::chrono::steady_clock::now() < deadline && service.aiProgress().done < documents) {
        while (auto event = h.waitForEvent([](const LibraryEvent&) { return true; }, 50ms)) {
            if (event->kind() == LibraryEvent::Kind::aiProgress) ++progressEvents;
            if (const auto* change = event->as<LibraryEvent::DocumentsChanged>())
                announced.insert(change->changed.begin(), change->changed.end());
        }
    }
    const AIProgress progress = service.aiProgress();
    ASSERT_EQ(progress.done, documents);
    EXPECT_EQ(progress.total, documents);
    EXPECT_GT(progressEvents, 0);
    EXPECT_EQ(announced.size(), static_cast<std::size_t>(documents));
    // One request for each document: nothing was sent twice or retried.
    EXPECT_EQ(chat.requests().size(), static_cast<std::size_t>(documents));

    Database db = h.reader();
    const auto count = [&](const std::string& sql) {
        // Dereferencing without a check works because an aggregate query without grouping returns
        // one row even when nothing matches.
        return *db.queryOne(sql, {}, [](const Statement::Row& row) { return row.integer(0); });
    };
    EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE summary IS NOT NULL AND ai_kind IS NOT NULL"),
              documents);
    EXPECT_EQ(count("SELECT MAX(n) FROM (SELECT COUNT(*) AS n FROM document_tags WHERE source = 1 GROUP BY "
                    "document_id)"),
              2);
    // All 25 English notes share the one tag name.
    EXPECT_EQ(count("SELECT COUNT(*) FROM document_tags dt JOIN tags t ON t.id = dt.tag_id WHERE t.name = "
                    "'release'"),
              documents / 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tags WHERE name IN ('笔记', '第三')"), 0);
    // 50 answers of 200 and 40 tokens add up to 10,000 and 2,000, so the month's total is 12,000.
    // The answers name no cached tokens, which are stored as 0. The fake clock starts at the real
    // time, so the usage falls under the current month's key.
    EXPECT_EQ(h.meta(AITagger::monthKey(Date::now())),
              R"({"cacheHitTokens":0,"completionTokens":2000,"promptTokens":10000})");
    EXPECT_EQ(progress.monthTokens, 12000);

    // The command-line tool reads the summaries from the index.
    const std::string found = toolSearch(h, "Release plan");
    EXPECT_NE(found.find("摘要：note1.md"), std::string::npos) << found;
}

// The recordings' polish and summary through the service's cloud model against a loopback chat
// service: the prompts carry the answer formats, and every request's tokens go into the month's
// usage the organizer keeps.
TEST(ServiceAI, ARecordingIsPolishedAndSummarizedEndToEndAndCountsAgainstTheBudget) {
    ServiceHarness h;
    LoopbackHTTPServer chat;
    // Atomic because the handler may run on another thread than the test that reads the counts.
    std::atomic<int> polishRequests = 0, summaryRequests = 0;
    chat.respond([&](const LoopbackHTTPServer::Request& request) {
        const JSON sent = JSON::parse(request.body);
        const std::string system = sent["messages"][0]["content"];
        const std::string user = sent["messages"][1]["content"];
        JSON content;
        // The two kinds of request are told apart by how the system prompt ends, so changing the
        // answer format there means changing these strings too. A prompt that matches neither gets
        // `null` as its content.
        if (system.ends_with(R"(只输出 JSON：{"text": "润色后的正文"})")) {
            ++polishRequests;
            // Echoes the first line of the chunk, which lets the test check that the polished text
            // begins with the first segment.
            content = {{"text", "润色：" + user.substr(0, user.find('\n'))}};
        } else if (system.ends_with(R"("todos": [""]})")) {
            ++summaryRequests;
            content = {{"title", "周会"},
                       {"abstract", {"讨论了发布"}},
                       {"points", JSON::array({{{"text", "发布定在周五"}, {"time", "04:12"}}})},
                       {"todos", {"写发布说明"}}};
        }
        // The content starts with a line of chat before the JSON, so the reader has to find the
        // object inside the answer instead of parsing the whole string.
        const JSON body = {
            {"choices", JSON::array({{{"message", {{"content", "好的：\n" + content.dump()}}}}})},
            {"usage", {{"prompt_tokens", 300}, {"completion_tokens", 50}}}};
        return LoopbackHTTPServer::Reply{200, "OK", {{"Content-Type", "application/json"}}, body.dump()};
    });

    LibraryService::Options options;
    options.aiConditions = std::make_shared<FakeConditions>();
    options.aiClock = std::make_shared<FakeClock>(Date::now().secondsSince1970);
    LibraryService& service = h.open(std::move(options));
    AISettings settings;
    // The blanks around the address must be trimmed before it is used.
    settings.baseURL = " " + chat.url("/v1") + "\t";

    // Thirty minutes of speech, a segment every ten seconds.
    Recording recording;
    recording.id = "2025-03-01 083000";
    // 180 segments at 10-second steps cover 1,800 seconds, each ending half a second before the
    // next begins.
    for (int k = 0; k < 180; ++k)
        recording.segments.push_back(
            {k * 10.0, k * 10.0 + 9.5, "第" + std::to_string(k) + "段：我们讨论发布计划和缓存部署的安排。"});

    const std::optional<CloudRecordingModel> model = service.cloudRecordingModel(settings, "sk-local");
    // Has to stop the test on failure, since the model is dereferenced right after.
    ASSERT_TRUE(model.has_value());
    const std::string polished = RecordingAI::polish(recording, *model, [](double) {});
    const RecordingSummary summary = RecordingAI::summarize(recording, *model, [](double) {});
    EXPECT_TRUE(polished.starts_with("润色：第0段")) << polished.substr(0, 60);
    EXPECT_EQ(summary.title, "周会");
    ASSERT_EQ(summary.points.size(), 1u);
    EXPECT_EQ(summary.points[0].time, "04:12");
    EXPECT_GE(polishRequests.load(), 2) << "30 minutes of text is more than one polish chunk";
    EXPECT_EQ(summaryRequests.load(), 1);
    // The number of polish chunks is not fixed here, so the token checks multiply by the requests
    // actually counted.
    const int requests = polishRequests + summaryRequests;
    EXPECT_EQ(static_cast<int>(chat.requests().size()), requests);

    const std::string month = AITagger::monthKey(Date::now());
    // Opens a new reader for each call and returns no value if the month has no row yet.
    const auto usage = [&] {
        return h.reader().queryOne("SELECT value FROM meta WHERE key = ?", {month},
                                   [](const Statement::Row& row) { return JSON::parse(row.text(0)); });
    };
    ASSERT_TRUE(usage().has_value());
    // Each request adds 300 and 50 tokens; with three requests, for example, the row would hold
    // 900 and 150, and the month's total would be 1,050.
    EXPECT_EQ((*usage())["promptTokens"], 300 * requests);
    EXPECT_EQ((*usage())["completionTokens"], 50 * requests);
    EXPECT_EQ(service.aiProgress().monthTokens, 350 * requests);

    // The budget: reached at the limit, one token below it still builds a model.
    settings.monthlyTokenLimit = 350 * requests;
    EXPECT_THROW(service.cloudRecordingModel(settings, "sk-local"), RecordingAIError);
    settings.monthlyTokenLimit = 350 * requests + 1;
    EXPECT_TRUE(service.cloudRecordingModel(settings, "sk-local").has_value());
    // An address that is no URL gives no model and no error.
    settings.baseURL = "not a url";
    EXPECT_FALSE(service.cloudRecordingModel(settings, "sk-local").has_value());
}
