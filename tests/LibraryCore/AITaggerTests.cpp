// The AI tagging loop over a real temporary index, against a chat service on 127.0.0.1. The
// loop's time is the test's own: every sleep is recorded, moves the clock on by its length and
// takes a thousandth of it in real time, so waits of minutes pass in milliseconds while the
// index sees the same clock. Tests that measure how fast the loop reacts use the real clock.
#include "../Support/LoopbackHTTPServer.hpp"
#include "AIFakes.hpp"
#include "CredentialShapes.hpp"
#include "IndexFixture.hpp"
#include "LibraryCore/Service/AITagger.hpp"
#include "ServiceSupport.hpp"

#include <ctime>

namespace quillet {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::FakeClock;
using testing::FakeConditions;
using testing::IndexFixture;
using testing::LoopbackHTTPServer;

// Seconds since 1970 of a local date and time.
double localTime(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return static_cast<double>(std::mktime(&parts));
}

LoopbackHTTPServer::Reply answer(const std::string& content, int prompt = 100, int completion = 20) {
    const JSON body = {
        {"choices", JSON::array({{{"message", {{"role", "assistant"}, {"content", content}}}}})},
        {"usage", {{"prompt_tokens", prompt}, {"completion_tokens", completion}}},
    };
    return {200, "OK", {{"Content-Type", "application/json"}}, body.dump()};
}

LoopbackHTTPServer::Reply status(int code, std::vector<std::pair<std::string, std::string>> headers = {},
                                 std::string body = "{}") {
    return {code, "Status", std::move(headers), std::move(body)};
}

// The file name line of the request's user message.
std::string fileNameOf(const LoopbackHTTPServer::Request& request) {
    const std::string user = JSON::parse(request.body)["messages"][1]["content"];
    const std::size_t start = user.find("文件名：");
    if (start == std::string::npos) return {};
    const std::size_t from = start + std::string("文件名：").size();
    return user.substr(from, user.find('\n', from) - from);
}

class AITaggerTest : public IndexFixture {
protected:
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(localTime(2026, 3, 15));
    std::shared_ptr<FakeConditions> conditions = std::make_shared<FakeConditions>();
    std::string taggerPath = (folder / "Tagger.sqlite").string();
    LibraryIndex store{taggerPath, [clock = clock] { return clock->now().secondsSince1970; }};
    Database check{taggerPath};
    SerialExecutor storeExecutor{"store"};
    LoopbackHTTPServer service;
    std::string home = (folder / "home").string();

    std::mutex mutex;
    std::vector<AIProgress> published;
    std::vector<std::int64_t> changed;
    std::unique_ptr<AITagger> tagger;

    void TearDown() override { tagger.reset(); }

    AITagger& makeTagger(std::shared_ptr<AITagger::Clock> withClock = {}) {
        tagger = std::make_unique<AITagger>(
            [this](const std::function<void(LibraryIndex&)>& step) {
                storeExecutor.submit([&] { step(store); }).get();
            },
            ChatClient::Session::ephemeral(),
            [this](const AIProgress& progress) {
                std::lock_guard<std::mutex> guard(mutex);
                published.push_back(progress);
            },
            [this](const std::set<std::int64_t>& ids) {
                std::lock_guard<std::mutex> guard(mutex);
                changed.insert(changed.end(), ids.begin(), ids.end());
            },
            AITagger::Environment{conditions, withClock ? withClock : clock, home});
        return *tagger;
    }

    AISettings settings() const {
        AISettings settings;
        settings.enabled = true;
        settings.baseURL = service.url("/v1");
        return settings;
    }

    std::int64_t add(const std::string& relative, const std::string& body) {
        const std::string path = home + "/" + relative;
        storeExecutor.submit([&] { store.apply({upsert(path, body)}, {}); }).get();
        return *check.queryOne("SELECT id FROM documents WHERE path = ?", {path},
                               [](const Statement::Row& row) { return row.integer(0); });
    }

    std::optional<std::int64_t> number(const std::string& sql, const Database::Arguments& arguments = {}) {
        return check
            .queryOne(sql, arguments,
                      [](const Statement::Row& row) { return row.column<std::optional<std::int64_t>>(0); })
            .value_or(std::nullopt);
    }
    std::optional<std::string> words(const std::string& sql, const Database::Arguments& arguments = {}) {
        return check.queryOne(sql, arguments, [](const Statement::Row& row) { return row.optionalText(0); })
            .value_or(std::nullopt);
    }
    std::optional<std::int64_t> stateStatus(std::int64_t id) {
        return number("SELECT status FROM ai_state WHERE document_id = ?", {id});
    }
    // (name, source, pending) of the document's tags by name.
    std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> tagsOf(std::int64_t id) {
        return check.query("SELECT t.name, dt.source, dt.pending FROM document_tags dt JOIN tags t ON t.id = "
                           "dt.tag_id WHERE dt.document_id = ? ORDER BY t.name",
                           {id}, [](const Statement::Row& row) {
                               return std::make_tuple(row.text(0), row.integer(1), row.integer(2));
                           });
    }
    AIProgress progress() { return tagger->currentProgress(); }
    bool pausedFor(AIPauseReason reason) {
        return eventually([&] { return progress().pause == reason && !progress().isWorking; });
    }
    std::size_t requestsFor(const std::string& fileName) {
        std::size_t count = 0;
        for (const auto& request : service.requests())
            if (fileNameOf(request) == fileName) ++count;
        return count;
    }
    void storeUsage(const std::string& key, std::int64_t prompt, std::int64_t completion) {
        check.run("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)",
                  {key, encodeJSONText(ChatClient::Usage{prompt, completion, 0})});
    }
};

TEST_F(AITaggerTest, AnswersBecomeTagsKindSummaryAndStateWithUsageCounted) {
    const std::int64_t id = add("计划.md", "# 发布计划\n下周发布 2.0 版本。\n");
    service.reply(
        answer(R"({"tags":["发布","版本管理","第三个"],"type":"plan","summary":"下周发布 2.0。"})", 150, 30));
    makeTagger().configure(settings(), std::string("sk-1"));

    ASSERT_TRUE(eventually([&] { return stateStatus(id) == 0; }));
    EXPECT_EQ(tagsOf(id), (std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>{
                              {"发布", 1, 0}, {"版本管理", 1, 0}}));
    EXPECT_EQ(words("SELECT ai_kind FROM documents WHERE id = ?", {id}), "plan");
    EXPECT_EQ(words("SELECT summary FROM documents WHERE id = ?", {id}), "下周发布 2.0。");
    EXPECT_EQ(number("SELECT attempts FROM ai_state WHERE document_id = ?", {id}), 0);
    // The full-text row carries the new tags, so tag search finds the document.
    EXPECT_EQ(number("SELECT COUNT(*) FROM documents_fts WHERE documents_fts MATCH ?", {"tags:版本管理"}), 1);
    EXPECT_EQ(words("SELECT value FROM meta WHERE key = 'ai.usage.2026-03'"),
              R"({"cacheHitTokens":0,"completionTokens":30,"promptTokens":150})");

    ASSERT_TRUE(eventually([&] { return progress().done == 1 && !progress().isWorking; }));
    const AIProgress done = progress();
    EXPECT_EQ(done.total, 1);
    EXPECT_EQ(done.monthTokens, 180);
    EXPECT_DOUBLE_EQ(done.monthCost, 150 * 2.0 / 1e6 + 30 * 3.0 / 1e6);
    EXPECT_EQ(done.lastError, std::nullopt);
    std::lock_guard<std::mutex> guard(mutex);
    EXPECT_EQ(changed, std::vector<std::int64_t>{id});
    EXPECT_TRUE(
        std::any_of(published.begin(), published.end(), [](const AIProgress& p) { return p.isWorking; }));

    const auto request = JSON::parse(service.requests().at(0).body);
    EXPECT_EQ(request["max_tokens"], 300);
    EXPECT_EQ(request["messages"][0]["content"],
              "你是 Markdown 文档整理助手。根据文档内容给出标签、类型和一句话摘要，只输出 JSON。");
}

TEST_F(AITaggerTest, AKeyArrivingLaterAndAStopWhileIdleTakeEffectWithinASecond) {
    add("a.md", "正文一");
    service.reply(answer(R"({"tags":["甲"]})"));
    AITagger& tagger = makeTagger(AITagger::Clock::system());
    tagger.configure(settings(), std::nullopt);
    ASSERT_TRUE(pausedFor(AIPauseReason::noKey));

    const auto keyed = std::chrono::steady_clock::now();
    tagger.configure(settings(), std::string(" sk-1\n"));
    ASSERT_TRUE(eventually([&] { return !service.requests().empty(); }, 3s));
    EXPECT_LT(std::chrono::steady_clock::now() - keyed, 1500ms);
    EXPECT_EQ(service.requests()[0].headers.at("authorization"), "Bearer sk-1");

    // Now idle with nothing due: the wait of two minutes ends at the stop.
    ASSERT_TRUE(eventually([&] { return progress().done == 1 && !progress().isWorking; }));
    const auto stopping = std::chrono::steady_clock::now();
    tagger.stop();
    tagger.join();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 1s);

    // A new loop starts with the next configuration.
    const std::int64_t later = add("b.md", "正文二");
    tagger.configure(settings(), std::string("sk-1"));
    EXPECT_TRUE(eventually([&] { return stateStatus(later) == 0; }, 5s));
}

TEST_F(AITaggerTest, ARefusedKeyStopsUntilAnotherKeyEvenAcrossPauses) {
    const std::int64_t id = add("a.md", "正文");
    service.reply(status(401));
    AITagger& tagger = makeTagger();
    tagger.configure(settings(), std::string("sk-old"));
    ASSERT_TRUE(pausedFor(AIPauseReason::invalidKey));
    EXPECT_EQ(stateStatus(id), std::nullopt) << "a refused key records nothing";

    tagger.setPaused(true);
    ASSERT_TRUE(pausedFor(AIPauseReason::userPaused));
    tagger.setPaused(false);
    ASSERT_TRUE(pausedFor(AIPauseReason::invalidKey));
    tagger.configure(settings(), std::string("sk-old"));
    ASSERT_TRUE(pausedFor(AIPauseReason::invalidKey)) << "the same key keeps the stop";
    const std::size_t before = service.requests().size();

    service.reply(answer(R"({"tags":["甲"]})"));
    tagger.configure(settings(), std::string("sk-new"));
    ASSERT_TRUE(eventually([&] { return stateStatus(id) == 0; }));
    EXPECT_EQ(service.requests().size(), before + 1);
    EXPECT_EQ(service.requests().back().headers.at("authorization"), "Bearer sk-new");

    // An empty account stops the same way. The reply changes before the document comes, or the
    // loop could tag it with the answer before.
    service.reply(status(402));
    add("b.md", "另一篇");
    ASSERT_TRUE(pausedFor(AIPauseReason::insufficientBalance));
}

TEST_F(AITaggerTest, TheReasonsToWaitAreTestedInOrder) {
    add("a.md", "正文");
    service.reply(answer("{}"));
    AITagger& tagger = makeTagger();
    AISettings off = settings();
    off.enabled = false;
    conditions->online = false;
    conditions->lowPower = true;
    conditions->onBattery = true;
    tagger.configure(off, std::string("k"));
    ASSERT_TRUE(pausedFor(AIPauseReason::disabled));
    tagger.configure(settings(), std::string("k"));
    ASSERT_TRUE(pausedFor(AIPauseReason::offline));
    conditions->online = true;
    tagger.poke();
    ASSERT_TRUE(pausedFor(AIPauseReason::lowPower));
    conditions->lowPower = false;
    tagger.poke();
    ASSERT_TRUE(pausedFor(AIPauseReason::onBattery));
    AISettings plugged = settings();
    plugged.pauseOnBattery = false;
    tagger.configure(plugged, std::string("k"));
    EXPECT_TRUE(eventually([&] { return !service.requests().empty(); }));
}

TEST_F(AITaggerTest, TheMonthlyBudgetHoldsBeforeEveryDocument) {
    for (const char* name : {"a.md", "b.md", "c.md"})
        add(name, std::string("正文 ") + name);
    AISettings limited = settings();
    limited.monthlyTokenLimit = 1000;
    storeUsage("ai.usage.2026-03", 900, 100);
    service.reply(answer(R"({"tags":["甲"]})", 40, 20));
    AITagger& tagger = makeTagger();
    tagger.configure(limited, std::string("k"));
    ASSERT_TRUE(pausedFor(AIPauseReason::budgetReached));
    EXPECT_TRUE(service.requests().empty());

    // One token under the limit: one document goes, and its 60 tokens stop the batch.
    storeUsage("ai.usage.2026-03", 900, 99);
    tagger.recordUsage({}); // re-reads the month, as the recording AI's reports do
    ASSERT_TRUE(eventually([&] { return service.requests().size() == 1; }));
    ASSERT_TRUE(eventually([&] { return progress().monthTokens == 1059; }));
    ASSERT_TRUE(pausedFor(AIPauseReason::budgetReached));
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(progress().monthTokens, 1059);
    EXPECT_TRUE(tagger.isBudgetReached(1059));
    EXPECT_FALSE(tagger.isBudgetReached(1060));
}

TEST_F(AITaggerTest, ABudgetPauseEndsWhenTheMonthTurns) {
    clock = std::make_shared<FakeClock>(localTime(2026, 1, 31, 23, 59, 0));
    const std::int64_t id = add("a.md", "正文");
    storeUsage("ai.usage.2026-01", 2'000'000, 0);
    service.reply(answer(R"({"tags":["甲"]})"));
    makeTagger().configure(settings(), std::string("k"));
    ASSERT_TRUE(eventually([&] { return progress().pause == AIPauseReason::budgetReached; }));
    // The paused loop's 30 s waits carry the clock into February, where the month is new.
    ASSERT_TRUE(eventually([&] { return stateStatus(id) == 0; }));
    EXPECT_EQ(words("SELECT value FROM meta WHERE key = 'ai.usage.2026-02'"),
              R"({"cacheHitTokens":0,"completionTokens":20,"promptTokens":100})");
    EXPECT_EQ(AITagger::monthKey(Date{localTime(2026, 2, 1, 0, 0, 1)}), "ai.usage.2026-02");
    EXPECT_EQ(AITagger::monthKey(Date{localTime(2025, 12, 31, 23, 59, 59)}), "ai.usage.2025-12");
}

TEST_F(AITaggerTest, PrivateDocumentsAreRecordedAsSkippedAndNeverSent) {
    const std::int64_t ssh = add(".ssh/notes.md", "服务器笔记");
    const std::int64_t key = add("keys.md", "备份\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaA==\n");
    const std::int64_t plain = add("plain.md", "普通正文");
    service.reply(answer(R"({"tags":["甲"]})"));
    makeTagger().configure(settings(), std::string("k"));
    // The skipped ones are recorded within the batch, not necessarily before the sent one.
    ASSERT_TRUE(eventually([&] { return stateStatus(plain) == 0 && stateStatus(ssh) && stateStatus(key); }));
    EXPECT_EQ(stateStatus(ssh), 1);
    EXPECT_EQ(stateStatus(key), 1);
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(requestsFor("plain.md"), 1u);
    EXPECT_EQ(words("SELECT error FROM ai_state WHERE document_id = ?", {ssh}), std::nullopt);
}

// No request carries a note with a credential in any common shape; notes that only resemble
// one (placeholders, hashes, public keys, prose about passwords) are organized as usual.
TEST_F(AITaggerTest, EveryCredentialShapeIsSkippedAndEveryLookAlikeSent) {
    const auto shapes = quillet::testing::credentialShapes();
    const auto lookAlikes = quillet::testing::credentialLookAlikes();
    std::vector<std::int64_t> secret, plain;
    for (std::size_t i = 0; i < shapes.size(); ++i)
        secret.push_back(add("shape-" + std::to_string(i) + ".md", "正文\n" + shapes[i].text));
    for (std::size_t i = 0; i < lookAlikes.size(); ++i)
        plain.push_back(add("alike-" + std::to_string(i) + ".md", "正文\n" + lookAlikes[i]));
    service.reply(answer(R"({"tags":["甲"]})"));
    makeTagger().configure(settings(), std::string("k"));
    ASSERT_TRUE(eventually(
        [&] {
            for (std::int64_t id : secret)
                if (!stateStatus(id)) return false;
            for (std::int64_t id : plain)
                if (!stateStatus(id)) return false;
            return true;
        },
        60s));
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        EXPECT_EQ(stateStatus(secret[i]), 1) << shapes[i].name;
        EXPECT_EQ(requestsFor("shape-" + std::to_string(i) + ".md"), 0u) << shapes[i].name;
    }
    for (std::size_t i = 0; i < lookAlikes.size(); ++i)
        EXPECT_EQ(stateStatus(plain[i]), 0) << lookAlikes[i];
    for (const LoopbackHTTPServer::Request& request : service.requests())
        for (const auto& shape : shapes)
            EXPECT_EQ(request.body.find(shape.secret), std::string::npos) << shape.name;
}

TEST_F(AITaggerTest, ManualLockedAndFileTagsStayWhileStaleAITagsGo) {
    const std::int64_t locked = add("locked.md", "锁定的文档");
    const std::int64_t manual = add("manual.md", "有手工标签的文档");
    const std::int64_t stale = add("stale.md", "有旧 AI 标签的文档");
    storeExecutor.submit([&] { store.setManualTags(locked, {"手工"}); }).get();
    // A manual tag without the lock, an old AI tag, and an unused pinned tag.
    check.run(
        "INSERT INTO tags (id, name, created_at, pinned) VALUES (100, '设计', 0, 0), (101, '旧标签', 0, 0), "
        "(102, '钉住', 0, 1)");
    check.run("INSERT INTO document_tags (document_id, tag_id, source, created_at) VALUES (?, 100, 0, 0), "
              "(?, 101, 1, 0)",
              {manual, stale});
    service.reply(answer(R"({"tags":["设计","缓存"],"type":"spec","summary":"一句话。"})"));
    makeTagger().configure(settings(), std::string("k"));
    ASSERT_TRUE(eventually(
        [&] { return stateStatus(locked) == 0 && stateStatus(manual) == 0 && stateStatus(stale) == 0; }));

    using Tags = std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>;
    EXPECT_EQ(tagsOf(locked), (Tags{{"手工", 0, 0}}));
    EXPECT_EQ(words("SELECT ai_kind FROM documents WHERE id = ?", {locked}), "spec");
    EXPECT_EQ(words("SELECT summary FROM documents WHERE id = ?", {locked}), "一句话。");
    EXPECT_EQ(tagsOf(manual), (Tags{{"缓存", 1, 0}, {"设计", 0, 0}}));
    EXPECT_EQ(number("SELECT confidence IS NULL FROM document_tags WHERE document_id = ? AND tag_id = 100",
                     {manual}),
              1);
    EXPECT_EQ(tagsOf(stale), (Tags{{"缓存", 1, 0}, {"设计", 1, 0}}));
    EXPECT_EQ(number("SELECT COUNT(*) FROM tags WHERE name = '旧标签'"), 0) << "unused, unpinned, uncoloured";
    EXPECT_EQ(number("SELECT COUNT(*) FROM tags WHERE name = '钉住'"), 1);
}

TEST_F(AITaggerTest, LowConfidenceTagsWaitForConfirmation) {
    const std::int64_t unsure = add("unsure.md", "不太确定");
    const std::int64_t plain = add("plain.md", "没有说");
    service.respond([](const LoopbackHTTPServer::Request& request) {
        return fileNameOf(request) == "unsure.md" ? answer(R"({"tags":["甲","乙"],"confidence":0.5})")
                                                  : answer(R"({"tags":["丙"]})");
    });
    makeTagger().configure(settings(), std::string("k"));
    ASSERT_TRUE(eventually([&] { return stateStatus(unsure) == 0 && stateStatus(plain) == 0; }));
    using Tags = std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>;
    EXPECT_EQ(tagsOf(unsure), (Tags{{"乙", 1, 1}, {"甲", 1, 1}}));
    EXPECT_EQ(tagsOf(plain), (Tags{{"丙", 1, 0}}));
    EXPECT_EQ(
        number("SELECT CAST(confidence * 10 AS INTEGER) FROM document_tags WHERE document_id = ?", {plain}),
        7);
}

TEST_F(AITaggerTest, RateLimitsAndServerFailuresWaitAndBackOff) {
    const std::int64_t id = add("a.md", "正文");
    std::vector<LoopbackHTTPServer::Reply> replies{
        status(429, {{"Retry-After", "1e9"}}), // held to five minutes
        status(429, {{"Retry-After", "30"}}),
        status(429, {{"Retry-After", "inf"}}), // no usable value: the back-off, 40 s by now
        status(500),                           // 80 s
        answer(R"({"tags":["甲"]})"),
    };
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    service.respond([replies, next](const LoopbackHTTPServer::Request&) {
        return replies[std::min((*next)++, replies.size() - 1)];
    });
    makeTagger().configure(settings(), std::string("k"));
    ASSERT_TRUE(eventually([&] { return progress().lastError == "服务暂时不可用，稍后重试"; }));
    // The progress is published as the failure is stored; a busy machine may show it first.
    EXPECT_TRUE(eventually([&] { return stateStatus(id) == 2; })) << stateStatus(id).value_or(-1);
    EXPECT_EQ(words("SELECT error FROM ai_state WHERE document_id = ?", {id}), "server(500)");
    // Failed ten minutes ago: due again, and now it works.
    ASSERT_TRUE(eventually([&] { return stateStatus(id) == 0; }));
    EXPECT_EQ(clock->longSleeps(), (std::vector<std::chrono::milliseconds>{300s, 30s, 40s, 80s}));
    EXPECT_EQ(service.requests().size(), 5u);
    EXPECT_TRUE(eventually([&] { return progress().lastError == std::nullopt; }));
}

TEST_F(AITaggerTest, RefusalsAndUnreadableAnswersFailOneDocumentAtATime) {
    const std::int64_t refused = add("refused.md", "被拒绝的");
    const std::int64_t prose = add("prose.md", "答非所问的");
    service.respond([](const LoopbackHTTPServer::Request& request) {
        return fileNameOf(request) == "refused.md"
                   ? status(400, {}, R"({"error":{"message":"content too long"}})")
                   : answer("以下是结果：{\"tags\":[\"甲\"]}", 50, 10);
    });
    makeTagger().configure(settings(), std::string("k"));
    // Three attempts ten minutes apart, then the document is left alone.
    ASSERT_TRUE(eventually([&] {
        return number("SELECT attempts FROM ai_state WHERE document_id = ?", {refused}) == 3 &&
               number("SELECT attempts FROM ai_state WHERE document_id = ?", {prose}) == 3;
    }));
    const double failedAt = clock->now().secondsSince1970;
    ASSERT_TRUE(eventually([&] { return clock->now().secondsSince1970 > failedAt + 1800; }));
    EXPECT_EQ(requestsFor("refused.md"), 3u);
    EXPECT_EQ(requestsFor("prose.md"), 3u);
    EXPECT_EQ(stateStatus(refused), 2);
    EXPECT_EQ(words("SELECT error FROM ai_state WHERE document_id = ?", {refused}),
              R"({"error":{"message":"content too long"}})");
    EXPECT_EQ(words("SELECT error FROM ai_state WHERE document_id = ?", {prose}), "输出格式不对");
    EXPECT_EQ(progress().monthTokens, 3 * 60) << "an unreadable answer's tokens still count";
    EXPECT_EQ(progress().lastError, R"({"error":{"message":"content too long"}})");
}

TEST_F(AITaggerTest, AnAddressTheKeyMayNotGoToWaitsInsteadOfSpinning) {
    const std::int64_t id = add("a.md", "正文");
    service.reply(answer(R"({"tags":["甲"]})"));
    AISettings remote = settings();
    remote.baseURL = "http://example.com/v1";
    AITagger& tagger = makeTagger();
    tagger.configure(remote, std::string("k"));
    ASSERT_TRUE(eventually([&] { return progress().lastError == "服务地址不正确"; }));
    const double seen = clock->now().secondsSince1970;
    ASSERT_TRUE(eventually([&] { return clock->now().secondsSince1970 > seen + 120; }));
    const auto sleeps = clock->sleeps();
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), std::chrono::milliseconds(200)), 0)
        << "no document was let through";
    EXPECT_EQ(stateStatus(id), std::nullopt) << "nothing is recorded";
    EXPECT_FALSE(progress().isWorking);

    tagger.configure(settings(), std::string("k"));
    EXPECT_TRUE(eventually([&] { return stateStatus(id) == 0; }));
}

TEST_F(AITaggerTest, NewPricesReachTheMonthsCost) {
    add("a.md", "正文");
    service.reply(answer(R"({"tags":["甲"]})", 1000, 500));
    AITagger& tagger = makeTagger();
    tagger.configure(settings(), std::string("k"));
    ASSERT_TRUE(eventually([&] { return progress().monthTokens == 1500 && !progress().isWorking; }));
    EXPECT_DOUBLE_EQ(progress().monthCost, 1000 * 2.0 / 1e6 + 500 * 3.0 / 1e6);
    AISettings dearer = settings();
    dearer.inputPricePerMillion = 4;
    dearer.outputPricePerMillion = 6;
    tagger.configure(dearer, std::string("k"));
    EXPECT_TRUE(eventually([&] { return progress().monthCost == 1000 * 4.0 / 1e6 + 500 * 6.0 / 1e6; }));

    tagger.recordUsage({10, 5, 3});
    EXPECT_EQ(progress().monthTokens, 1515);
    EXPECT_EQ(words("SELECT value FROM meta WHERE key = 'ai.usage.2026-03'"),
              R"({"cacheHitTokens":3,"completionTokens":505,"promptTokens":1010})");
}

} // namespace
} // namespace quillet
