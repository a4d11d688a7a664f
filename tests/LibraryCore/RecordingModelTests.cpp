/*
 * Checks the two models that can stand behind RecordingAI, one asking a cloud service and one a
 * model on the device, without a network or a real model. Fakes record the prompts they get and
 * return fixed answers or failures. The cloud tests follow a request from system prompt and token
 * limit through usage counting to the parsing of the answer, and also cover the monthly budget and
 * the service address. The device tests cover availability and the messages for failures. The last
 * test runs polishing and summarizing over a long recording with the cloud model.
 */
#include "LibraryCore/AI/ChatClient.hpp"
#include "LibraryCore/Recordings/CloudRecordingModel.hpp"
#include "LibraryCore/Recordings/OnDeviceRecordingModel.hpp"
#include "LibraryCore/Recordings/RecordingAI.hpp"
#include "LibraryCore/Recordings/RecordingAIError.hpp"
#include "LibraryCore/Recordings/RecordingPrompts.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <gtest/gtest.h>

using namespace quillet;

namespace {

struct Request {
    std::string system;
    std::string user;
    int maxTokens;
};

// A cloud model whose service answers `content` and reports 100 + 20 tokens per request.
struct ScriptedCloud {
    // Read at each request, so a test can change the answer after model() was called. The model's
    // functions hold this object's address, so it must outlive the model and stay where it is.
    std::string content;
    std::vector<Request> requests;
    std::vector<CloudRecordingModel::Usage> usage;

    CloudRecordingModel model() {
        return CloudRecordingModel(
            [this](const std::string& system, const std::string& user, int maxTokens) {
                requests.push_back({system, user, maxTokens});
                return CloudRecordingModel::Completion{content, {100, 20, 5}};
            },
            [this](const CloudRecordingModel::Usage& used) { usage.push_back(used); });
    }
};

bool isMalformed(const ChatClient::ChatError& error) {
    return error.kind() == ChatClient::ChatError::Kind::malformedResponse;
}

} // namespace

TEST(CloudRecordingModel, AsksWithTheAnswerFormatsAndItsLimits) {
    // The 362 bytes of the shared prompt plus 48 for the format line, which starts with a line
    // feed.
    EXPECT_EQ(CloudRecordingModel::polishSystemPrompt().size(), 410u);
    EXPECT_EQ(CloudRecordingModel::polishSystemPrompt(),
              std::string(RecordingPrompts::polish) + "\n只输出 JSON：{\"text\": \"润色后的正文\"}");

    ScriptedCloud cloud{R"({"text": "  你好。 "})"};
    const auto model = cloud.model();
    EXPECT_EQ(model.polishChunk(), 2500u);
    EXPECT_EQ(model.summaryChunk(), 40000u);
    // The text comes back untrimmed; trimming is done by RecordingAI::polish when it joins the
    // chunks.
    EXPECT_EQ(model.polish("原文"), "  你好。 ");
    // An answer with only some of the keys is enough for both summarize and merge.
    cloud.content = R"({"title": "周会"})";
    model.summarize("[00:00] 原文");
    model.merge("标题：甲");

    ASSERT_EQ(cloud.requests.size(), 3u);
    EXPECT_EQ(cloud.requests[0].user, "原文");
    EXPECT_EQ(cloud.requests[0].maxTokens, 6000);
    const std::string summaryFormat = "\n只输出 JSON：{\"title\": \"\", \"abstract\": [\"\"], \"points\": "
                                      "[{\"text\": \"\", \"time\": \"04:12\"}], "
                                      "\"todos\": [\"\"]}";
    EXPECT_EQ(cloud.requests[1].system, std::string(RecordingPrompts::summarize) + summaryFormat);
    EXPECT_EQ(cloud.requests[1].user, "[00:00] 原文");
    EXPECT_EQ(cloud.requests[1].maxTokens, 1500);
    EXPECT_EQ(cloud.requests[2].system, std::string(RecordingPrompts::merge) + summaryFormat);
    EXPECT_EQ(cloud.usage, std::vector<CloudRecordingModel::Usage>(3, {100, 20, 5}));
}

TEST(CloudRecordingModel, ReadsSummaryAnswersTolerantly) {
    struct Case {
        const char* name;
        std::string answer;
        std::optional<RecordingSummary> summary;
    };
    // The results fit an object read from the first { to the last }: a fence or sentence around it
    // does no harm, while two objects do not form one JSON value. Keys that are missing or of the
    // wrong type count as empty instead of failing. Abstract entries are trimmed, and blank or
    // non-string ones dropped. A point given as a bare string is kept as it is; one given as an
    // object loses spaces and tabs at its ends but keeps a line feed, and a blank or numeric time
    // becomes none.
    const Case cases[] = {
        {"fenced", "```json\n{\"title\": \" 周会 \\n\", \"todos\": [\"写文档\"]}\n```",
         RecordingSummary{"周会", {}, {}, {"写文档"}}},
        {"sentence before", "好的，总结如下：{\"abstract\": [\"甲\", \"  \", 3, \" 乙\\n\"]}",
         RecordingSummary{"", {"甲", "乙"}, {}, {}}},
        {"brace order", "} 没有 {", std::nullopt},
        {"two objects", "{\"title\": \"a\"}{\"title\": \"b\"}", std::nullopt},
        {"no object", "[\"甲\"]", std::nullopt},
        {"empty", "", std::nullopt},
        {"no keys", "{\"other\": 1}", RecordingSummary{}},
        {"abstract as one string", "{\"abstract\": \"甲\", \"title\": 5}", RecordingSummary{}},
        {"points",
         R"({"points": ["原样 ", "", {"text": " 结论\t", "time": " 04:12 "}, {"text": " \t"}, {"text": "数字", "time": 252},
             {"text": "空白时间", "time": "  "}, {"time": "01:00"}, 7, {"text": "换行\n"}]})",
         RecordingSummary{"",
                          {},
                          {{"原样 ", std::nullopt},
                           {"结论", "04:12"},
                           {"数字", std::nullopt},
                           {"空白时间", std::nullopt},
                           {"换行\n", std::nullopt}},
                          {}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CloudRecordingModel::parseSummary(c.answer), c.summary) << c.name;
}

TEST(CloudRecordingModel, UnusableAnswersFailAsMalformedAfterTheirUsageIsCounted) {
    // Polishing is stricter than summaries: a "text" that is missing or not a string is an error,
    // since there would be nothing to show in its place.
    for (const std::string answer : {"} {", "{\"text\": 5}", "不是 JSON", "{\"content\": \"a\"}"}) {
        ScriptedCloud cloud{answer};
        const auto model = cloud.model();
        EXPECT_THROW(
            try { model.polish("x"); } catch (const ChatClient::ChatError& error) {
                EXPECT_TRUE(isMalformed(error));
                EXPECT_EQ(error.description(), "服务返回的内容无法解析");
                // Rethrown so that the surrounding EXPECT_THROW still sees the error.
                throw;
            },
            ChatClient::ChatError)
            << answer;
        // Usage is reported before the answer is parsed, as the tokens are spent whether or not
        // the answer can be used.
        EXPECT_EQ(cloud.usage.size(), 1u) << answer;
    }
    ScriptedCloud cloud{"}{"};
    const auto model = cloud.model();
    EXPECT_THROW(model.summarize("x"), ChatClient::ChatError);
    EXPECT_THROW(model.merge("x"), ChatClient::ChatError);
    EXPECT_EQ(cloud.usage.size(), 2u);
}

TEST(CloudRecordingModel, AFailedRequestCountsNoUsage) {
    std::vector<CloudRecordingModel::Usage> usage;
    const CloudRecordingModel model(
        [](const std::string&, const std::string&, int) -> CloudRecordingModel::Completion {
            // Thrown before there is a Completion, so there are no token counts to report.
            throw ChatClient::ChatError::server(503);
        },
        [&](const CloudRecordingModel::Usage& used) { usage.push_back(used); });
    EXPECT_THROW(model.summarize("x"), ChatClient::ChatError);
    EXPECT_TRUE(usage.empty());
}

TEST(CloudRecordingModel, BudgetAndServiceAddress) {
    const auto refused = [](CloudRecordingModel::Usage month, std::int64_t limit) {
        try {
            CloudRecordingModel::checkBudget(month, limit);
            return false;
        } catch (const RecordingAIError& error) {
            EXPECT_STREQ(error.what(), "已达到本月 AI 用量上限，可以在设置 → AI 整理里调高");
            return true;
        }
    };
    // Prompt and completion tokens together must stay below the limit: 600 + 400 = 1000 is
    // refused, 600 + 399 = 999 passes. A limit of 0 therefore refuses even the first request.
    EXPECT_TRUE(refused({0, 0, 0}, 0));
    EXPECT_TRUE(refused({600, 400, 0}, 1000));
    EXPECT_FALSE(refused({600, 399, 0}, 1000));
    EXPECT_FALSE(refused({600, 399, 5000}, 1000)) << "cache hits are part of the prompt tokens";

    // Spaces and tabs around the address are removed. What is left needs an http or https scheme
    // and a host, and a space inside makes it unusable.
    EXPECT_EQ(CloudRecordingModel::serviceAddress(" \thttps://api.example.com/v1\t "),
              "https://api.example.com/v1");
    EXPECT_EQ(CloudRecordingModel::serviceAddress("http://127.0.0.1:8080"), "http://127.0.0.1:8080");
    for (const char* address : {"", "   ", "不是地址", "api.example.com", "https://", "http:// x"})
        EXPECT_EQ(CloudRecordingModel::serviceAddress(address), std::nullopt) << address;
}

namespace {

class FakeLocalModel : public OnDeviceLLM {
public:
    Availability available = Availability::available;
    SummaryOutput output;
    // Read at each call, so a test can switch failures on through its shared pointer after the
    // model was made.
    std::optional<GenerationError::Kind> failure;
    mutable std::vector<std::pair<std::string, std::string>> calls;

    Availability availability() const override { return available; }
    std::string respond(const std::string& instructions, const std::string& prompt) const override {
        calls.emplace_back(instructions, prompt);
        fail();
        // The spaces show that the device model passes the text on untrimmed.
        return " 润色 ";
    }
    SummaryOutput respondWithSummary(const std::string& instructions,
                                     const std::string& prompt) const override {
        calls.emplace_back(instructions, prompt);
        fail();
        return output;
    }

private:
    // Runs after the call is recorded. "platform text" stands out, so a test would notice it in
    // place of the message meant for the user.
    void fail() const {
        if (failure) throw GenerationError(*failure, "platform text");
    }
};

// Catches Unavailable alone; another exception type passes through and fails the test instead of
// being taken for a message.
std::string unavailableText(const std::function<void()>& body) {
    try {
        body();
    } catch (const OnDeviceRecordingModel::Unavailable& error) {
        return error.what();
    }
    return "(no error)";
}

} // namespace

TEST(OnDeviceRecordingModel, IsUnavailableOnThisSystem) {
    // Availability is checked when the model is made, so the error comes before a prompt is sent.
    // Without an argument, make() gives the same message as with a local model that reports itself
    // unavailable.
    EXPECT_EQ(unavailableText([] { OnDeviceRecordingModel::make(); }), "本机模型暂时不可用。");
    auto local = std::make_shared<FakeLocalModel>();
    local->available = OnDeviceLLM::Availability::unavailable;
    EXPECT_EQ(unavailableText([&] { OnDeviceRecordingModel::make(local); }), "本机模型暂时不可用。");
}

TEST(OnDeviceRecordingModel, MapsGeneratedSummariesAndFailures) {
    auto local = std::make_shared<FakeLocalModel>();
    // An empty time becomes none, but a time of one space is kept, and so are the spaces around
    // the text; the cloud parser would trim both.
    local->output = {"", {}, {{"结论", "04:12"}, {"无时间", ""}, {" 原样 ", " "}}, {}};
    const auto model = OnDeviceRecordingModel::make(local);
    EXPECT_EQ(model.polishChunk(), 800u);
    EXPECT_EQ(model.summaryChunk(), 1500u);
    EXPECT_EQ(model.polish("原文"), " 润色 ");
    EXPECT_EQ(model.summarize("[00:00] 原文"),
              (RecordingSummary{"", {}, {{"结论", "04:12"}, {"无时间", std::nullopt}, {" 原样 ", " "}}, {}}));
    model.merge("标题：甲");
    ASSERT_EQ(local->calls.size(), 3u);
    EXPECT_EQ(local->calls[0], std::make_pair(std::string(RecordingPrompts::polish), std::string("原文")));
    EXPECT_EQ(local->calls[1].first, RecordingPrompts::summarize);
    EXPECT_EQ(local->calls[2].first, RecordingPrompts::merge);

    using Kind = OnDeviceLLM::GenerationError::Kind;
    const std::pair<Kind, const char*> failures[] = {
        {Kind::exceededContextWindowSize, "内容超出了本机模型一次能处理的长度。"},
        {Kind::guardrailViolation,
         "本机模型的安全限制拒绝处理这段内容。可以在设置 → AI 整理里填写云端模型密钥后重试。"},
        {Kind::unsupportedLanguageOrLocale,
         "本机模型不支持这段内容的语言。可以在设置 → AI 整理里填写云端模型密钥后重试。"},
    };
    for (const auto& [kind, text] : failures) {
        local->failure = kind;
        EXPECT_EQ(unavailableText([&] { model.summarize("x"); }), text);
        EXPECT_EQ(unavailableText([&] { model.polish("x"); }), text);
    }
    // A kind without a message of its own keeps its type, so callers have to expect
    // GenerationError besides Unavailable.
    local->failure = Kind::other;
    EXPECT_THROW(model.merge("x"), OnDeviceLLM::GenerationError);
}

TEST(CloudRecordingModel, PolishesAndSummarizesAHalfHourRecordingEndToEnd) {
    // 30 minutes of 5-second segments of 110 characters: 17 polish chunks, 2 summary chunks
    // and one merge at the cloud model's limits.
    Recording recording;
    recording.id = "2025-03-01 083000";
    recording.audioExtension = "m4a";
    const std::string phrase = "我们下周发布新版本，测试组确认回归用例。";
    // Polish: 22 segments make 2420 characters and 23 would pass 2500, so 360 segments need 17
    // chunks. Summary: a line has 8 + 110 = 118 characters, so 338 lines make 39884 and the other
    // 22 go into a second chunk. The number at the start makes the segments differ, and the last
    // one starts at 29:55.
    for (int index = 0; index < 360; ++index) {
        std::string text = std::to_string(index) + "号";
        while (unicode::graphemeCount(text) < 110)
            text += phrase;
        recording.segments.push_back(
            {index * 5.0, index * 5.0 + 4.5, std::string(unicode::prefixGraphemes(text, 110))});
    }
    // Falls into segment 120, which runs from 600 to 604.5 seconds and lies in the first summary
    // chunk.
    recording.marks = {600.2};

    struct Seen {
        std::string system;
        std::string user;
        int maxTokens;
    };
    std::vector<Seen> seen;
    CloudRecordingModel::Usage month;
    const CloudRecordingModel model(
        [&](const std::string& system, const std::string& user, int maxTokens) {
            seen.push_back({system, user, maxTokens});
            // The prompt count follows the length of the message, so the monthly total would show
            // a request counted twice or left out.
            const CloudRecordingModel::Usage usage{static_cast<std::int64_t>(user.size() / 3), 40, 8};
            if (system == CloudRecordingModel::polishSystemPrompt())
                return CloudRecordingModel::Completion{
                    "{\"text\": \"段落" + std::to_string(seen.size()) + "\"}", usage};
            // A prefix is compared because the answer format follows the prompt text.
            if (system.rfind(RecordingPrompts::merge, 0) == 0)
                return CloudRecordingModel::Completion{
                    R"({"title": "发布计划", "abstract": ["下周发布"], "points": [{"text": "回归用例", "time": "10:00"}], "todos": ["确认回归"]})",
                    usage};
            const bool marked = user.find("【重点】") != std::string::npos;
            // Fenced, and with its point as a bare string, so the tolerant parsing is part of the
            // run.
            return CloudRecordingModel::Completion{"```json\n{\"title\": \"部分\", \"points\": [\"" +
                                                       std::string(marked ? "有重点" : "无重点") +
                                                       "\"]}\n```",
                                                   usage};
        },
        [&](const CloudRecordingModel::Usage& usage) {
            month.promptTokens += usage.promptTokens;
            month.completionTokens += usage.completionTokens;
            month.cacheHitTokens += usage.cacheHitTokens;
        });

    std::vector<double> polishProgress, summaryProgress;
    const std::string polished =
        RecordingAI::polish(recording, model, [&](double value) { polishProgress.push_back(value); });
    const RecordingSummary summary =
        RecordingAI::summarize(recording, model, [&](double value) { summaryProgress.push_back(value); });

    // Stops here if the count is off, as the checks below use fixed positions: 0 to 16 polish, 17
    // and 18 summarize, 19 merges.
    ASSERT_EQ(seen.size(), 17u + 2 + 1);
    for (std::size_t index = 0; index < 17; ++index) {
        EXPECT_EQ(seen[index].maxTokens, 6000);
        EXPECT_LE(unicode::graphemeCount(seen[index].user), 2500u);
        EXPECT_NE(seen[index].system.find("只输出 JSON：{\"text\": \"润色后的正文\"}"), std::string::npos);
    }
    EXPECT_EQ(polished.rfind("段落1\n\n段落2\n\n段落3\n\n", 0), 0u);
    // One report before each of the 17 chunks and the final 1.0.
    EXPECT_EQ(polishProgress.size(), 18u);
    for (std::size_t index = 17; index < 20; ++index) {
        EXPECT_EQ(seen[index].maxTokens, 1500);
        // the limit counts the lines, not the line feeds that join them
        const auto feeds =
            static_cast<std::size_t>(std::count(seen[index].user.begin(), seen[index].user.end(), '\n'));
        EXPECT_LE(unicode::graphemeCount(seen[index].user) - feeds, 40000u);
        EXPECT_NE(seen[index].system.find("只输出 JSON：{\"title\": \"\", \"abstract\": [\"\"]"),
                  std::string::npos);
    }
    EXPECT_EQ(seen[17].user.rfind("[00:00] 0号我们", 0), 0u);
    // The partials arrive in the order of the recording, parted by a blank line, and only the
    // first chunk held the marked line.
    EXPECT_EQ(seen[19].user, "标题：部分\n要点：有重点\n\n标题：部分\n要点：无重点");
    EXPECT_EQ(summary, (RecordingSummary{"发布计划", {"下周发布"}, {{"回归用例", "10:00"}}, {"确认回归"}}));
    EXPECT_EQ(summaryProgress, (std::vector<double>{0, 1.0 / 3, 2.0 / 3, 1}));

    std::int64_t prompt = 0;
    for (const auto& request : seen)
        prompt += static_cast<std::int64_t>(request.user.size() / 3);
    // All 20 requests are counted, each with 40 completion and 8 cache hit tokens.
    EXPECT_EQ(month, (CloudRecordingModel::Usage{prompt, 40 * 20, 8 * 20}));
}
