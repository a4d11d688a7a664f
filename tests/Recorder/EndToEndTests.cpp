// The road of one recording through the model, with the fake microphone and recogniser and a
// loopback chat service: record, mark, stop, summarize in the cloud, export into a folder of the
// test, and find the note indexed and shown in the library, its tokens in the month's usage.
#include "HubTestSupport.hpp"
#include "LibraryCore/Models/JSONCoding.hpp"
#include "LibraryCore/Service/AITagger.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "Support/LoopbackHTTPServer.hpp"

namespace quillet::testing {
namespace {

using Kind = Recorder::Phase::Kind;
using Tab = RecordingDocument::Tab;

TEST_F(HubTest, ARecordingIsMadeSummarizedExportedAndIndexed) {
    LoopbackHTTPServer chat;
    chat.respond([](const LoopbackHTTPServer::Request&) {
        const JSON content = {{"title", "发布计划"},
                              {"abstract", {"讨论了发布"}},
                              {"points", JSON::array({{{"text", "发布定在周五"}, {"time", "00:01"}}})},
                              {"todos", {"写发布说明"}}};
        const JSON body = {{"choices", JSON::array({{{"message", {{"content", content.dump()}}}}})},
                           {"usage", {{"prompt_tokens", 300}, {"completion_tokens", 50}}}};
        return LoopbackHTTPServer::Reply{200, "OK", {{"Content-Type", "application/json"}}, body.dump()};
    });
    speech->script = {{"we plan the release", 0.2, 1.4, true}};

    auto& appModel = makeModel();
    launch(appModel);
    AISettings settings = appModel.aiSettings();
    settings.baseURL = chat.url("/v1");
    appModel.setAISettings(settings);
    storedKey = "sk-local";
    makeHub();
    await(hub->start(&appModel));

    // Record two seconds with a mark, and stop.
    hub->record();
    ASSERT_TRUE(waitUntil([&] { return hub->recorder().phase().kind == Kind::recording; }));
    ASSERT_TRUE(rig.input->feed(tone(1.0, loud)));
    drain();
    rig.clock->advance(std::chrono::milliseconds(250));
    drain();
    hub->recorder().mark();
    ASSERT_TRUE(rig.input->feed(tone(1.0, loud)));
    drain();
    await(hub->stopRecording());
    ASSERT_TRUE(hub->finishedID());
    auto* document = hub->document(*hub->finishedID());
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->recording().marks, (std::vector<double>{1.0}));
    EXPECT_EQ(document->recording().segments.size(), 1u);
    EXPECT_TRUE(document->title().starts_with("新录音 "));

    // "生成总结": the job reports its progress, and the summary's title replaces the default one.
    std::vector<RecordingDocument::Job> seen;
    QObject::connect(document, &RecordingDocument::summaryJobChanged,
                     [&] { seen.push_back(document->summaryJob()); });
    const auto summary = document->start(Tab::summary);
    ASSERT_TRUE(finished(summary));
    EXPECT_TRUE(summary.result()) << document->summaryJob().text;
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), RecordingDocument::Job::running("正在总结"));
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const RecordingDocument::Job& job) {
        return job.isRunning() && job.fraction && *job.fraction > 0;
    }));
    EXPECT_EQ(document->title(), "发布计划");

    // The export into a folder of the test: "<day> <title>.md", indexed and shown.
    document->setOptions({RecordingMarkdown::Options::summary | RecordingMarkdown::Options::properties});
    document->setFolder(home + "/导出的录音");
    document->exportNote();
    ASSERT_TRUE(waitUntil([&] { return document->exportedURL().has_value(); }));
    const std::string note = *document->exportedURL();
    const std::string day = RecordingMarkdown::suggestedFileName(document->recording()).substr(0, 10);
    EXPECT_EQ(note, home + "/导出的录音/" + day + " 发布计划.md");
    ASSERT_TRUE(waitUntil([&] { return reader->shown && reader->shown->path == note; }));
    auto service = appModel.service();
    auto indexed = service->queries([&](LibraryQueries& queries) { return queries.document(note); });
    EXPECT_TRUE(indexed);

    // The recording's tokens are part of the month's usage, stored under the month's key.
    EXPECT_EQ(service->aiProgress().monthTokens, 350);
    Database db(databasePath());
    const auto usage = db.queryOne("SELECT value FROM meta WHERE key = ?", {AITagger::monthKey(Date::now())},
                                   [](const Statement::Row& row) { return JSON::parse(row.text(0)); });
    ASSERT_TRUE(usage.has_value());
    EXPECT_EQ((*usage)["promptTokens"], 300);
    EXPECT_EQ((*usage)["completionTokens"], 50);
}

} // namespace
} // namespace quillet::testing
