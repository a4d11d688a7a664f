// AI set-up through the service: the model list of a service against a real HTTP server on
// 127.0.0.1 (what is sent, how every answer maps, which addresses are refused before anything
// is sent), and the organizer's settings with the excluded folders shared with the command-line
// tool.
#include "../Support/LoopbackHTTPServer.hpp"
#include "ChildRun.hpp"
#include "LibraryCore/AI/ChatClient.hpp"
#include "ServiceSupport.hpp"

using namespace quillet;
using namespace quillet::testing;

namespace {

using Kind = ChatClient::ChatError::Kind;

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
    server.reply(200, R"({"object":"list","data":[{"id":"b-chat"},{"object":"model"},{"id":7},)"
                      R"({"id":"a-reasoner"},{"id":"B-upper"},{"id":"a-reasoner"}]})");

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
    EXPECT_TRUE(
        LibraryService::availableModels("http://localhost:" + std::to_string(server.port()), "k").empty());
    requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/models");
}

TEST(ServiceAI, EveryAnswerOfTheServiceMapsToItsError) {
    LoopbackHTTPServer server;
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
        server.reply(c.reply);
        const ChatClient::ChatError error = modelListError(server.url("/v1"));
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.description(), c.description);
        EXPECT_STREQ(error.what(), c.description.c_str());
    }
    server.reply(json(404, cutInside));
    const ChatClient::ChatError cut = modelListError(server.url());
    EXPECT_EQ(cut.message(), std::string(499, 'x') + "\xEF\xBF\xBD") << "the cut character reads as U+FFFD";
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
    EXPECT_TRUE(server.requests().empty());

    // Loopback in all its spellings may go in plain text.
    EXPECT_TRUE(LibraryService::availableModels("http://127.0.0.1:" + port, "k").empty());
    EXPECT_TRUE(LibraryService::availableModels("http://LocalHost:" + port + "/", "k").empty());
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(ServiceAI, TransportFailuresAreNetworkErrors) {
    int port = 0;
    {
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
    LibraryService& service = h.open();
    AISettings settings;
    settings.enabled = true;
    settings.excludedPatterns = {"~/Private", "日记/", "a\"b"};
    service.configureAI(settings, std::string(" \n"));
    EXPECT_EQ(h.meta("privacy.excludedPatterns"), R"(["~/Private","日记/","a\"b"])");
    EXPECT_EQ(service.aiProgress().pause, AIPauseReason::noKey) << "a blank key counts as none";

    settings.excludedPatterns.clear();
    service.configureAI(settings, std::string("sk-1"));
    EXPECT_EQ(h.meta("privacy.excludedPatterns"), "[]");
    EXPECT_EQ(service.aiProgress().pause, std::nullopt);
    service.setAIPaused(true);
    EXPECT_EQ(service.aiProgress().pause, AIPauseReason::userPaused);
    service.setAIPaused(false);
    EXPECT_EQ(service.aiProgress().pause, std::nullopt);
    settings.enabled = false;
    service.configureAI(settings, std::string("sk-1"));
    EXPECT_EQ(service.aiProgress().pause, AIPauseReason::disabled);
}

TEST(ServiceAI, ClearingAIResultsAnnouncesTheDocumentsThatHadAITags) {
    ServiceHarness h;
    LibraryService& service = h.open();
    h.write("a.md", "# a\n");
    h.write("b.md", "# b\n");
    const std::int64_t a = service.indexFile(h.path("a.md"))->id;
    const std::int64_t b = service.indexFile(h.path("b.md"))->id;
    {
        Database db(h.databasePath());
        db.run("INSERT INTO tags (name, created_at) VALUES ('ai-tag', 0)");
        db.run("INSERT INTO document_tags (document_id, tag_id, source, pending, created_at) "
               "VALUES (?, (SELECT id FROM tags WHERE name = 'ai-tag'), 1, 1, 0)",
               {a});
        db.run("UPDATE documents SET summary = 'AI words', ai_kind = 'plan' WHERE id = ?", {b});
    }
    h.dropEvents();
    service.clearAIResults();
    auto event = h.waitForEvent(
        [](const LibraryEvent& e) { return e.kind() == LibraryEvent::Kind::documentsChanged; }, 5s);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->as<LibraryEvent::DocumentsChanged>()->changed, std::set<std::int64_t>{a});
    EXPECT_EQ(h.column(h.path("b.md"), "summary"), std::nullopt);
    Database db = h.reader();
    EXPECT_EQ(
        db.queryOne("SELECT COUNT(*) FROM tags", {}, [](const Statement::Row& r) { return r.integer(0); }),
        0);
}

#ifdef QUILLET_CLI_PATH
TEST(ServiceAI, TheCommandLineToolLeavesOutTheFoldersExcludedFromAI) {
    ServiceHarness h;
    h.write("Private/diary.md", "# Diary\nzebrafish in private\n");
    h.write("notes/public.md", "# Public\nzebrafish in public\n");
    LibraryService& service = h.open();
    service.indexFile(h.path("Private/diary.md"));
    service.indexFile(h.path("notes/public.md"));
    // The tool finds the index in the data folder's support folder.
    std::filesystem::create_directories(h.temp() / "data");
    std::filesystem::create_symlink(std::filesystem::path(h.databasePath()).parent_path(),
                                    h.temp() / "data/cn.ferrow.quillet");

    const auto search = [&] {
        const std::string output = (h.temp() / "out.json").string();
        const auto run = bench::runChild(
            {QUILLET_CLI_PATH, "search", "zebrafish", "--keyword", "--json"},
            {.output = output,
             .environment = {"HOME=" + h.home(), "XDG_DATA_HOME=" + (h.temp() / "data").string()}});
        EXPECT_TRUE(run) << "quillet search failed";
        return TemporaryDirectory::read(output);
    };
    AISettings settings;
    settings.excludedPatterns = {};
    service.configureAI(settings, std::nullopt);
    const std::string before = search();
    EXPECT_NE(before.find("diary.md"), std::string::npos) << before;
    EXPECT_NE(before.find("public.md"), std::string::npos) << before;

    settings.excludedPatterns = {"~/Private"};
    service.configureAI(settings, std::nullopt);
    const std::string after = search();
    EXPECT_EQ(after.find("diary.md"), std::string::npos) << after;
    EXPECT_NE(after.find("public.md"), std::string::npos) << after;
}
#endif
