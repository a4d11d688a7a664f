// The recordings hub over the fakes, inside the model tests' temporary home: audio files made
// with the real writer, a language model that counts its calls and can be held at a gate, and
// the hooks of the recorder panel and the window system recorded for the test.
#pragma once

#include "LibraryCore/Recordings/RecordingLanguageModel.hpp"
#include "ModelTestSupport.hpp"
#include "RecorderTestSupport.hpp"
#include "Recording/AudioFileWriter.hpp"
#include "Recording/RecordingDocument.hpp"
#include "Recording/RecordingLibrary.hpp"
#include "Recording/Testing/FakeAudioPlayer.hpp"
#include "Recording/Testing/FakeSpeechEngine.hpp"

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <glib.h>
#include <mutex>

namespace quillet::testing {

// `seconds` of a tone written by the real audio writer; the container follows the extension.
inline void writeAudio(const std::string& path, double seconds) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    AudioFileWriter writer(path, path.ends_with(".m4a") ? AudioFileWriter::Settings::aac(48000, 1)
                                                        : AudioFileWriter::Settings::capture());
    writer.write(tone(seconds, loud));
    writer.close();
}

// A language model that answers at once, or waits at its gate until the test opens it.
class CountingModel final : public RecordingLanguageModel {
public:
    std::size_t polishChunk() const override { return 2000; }
    std::size_t summaryChunk() const override { return 2000; }
    std::string polish(const std::string& text) const override {
        pass();
        ++polishes;
        return "润色：" + text;
    }
    RecordingSummary summarize(const std::string&) const override {
        pass();
        ++summaries;
        return summary;
    }
    RecordingSummary merge(const std::string&) const override { return summary; }

    void close() {
        std::lock_guard lock(mutex_);
        gated_ = true;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            gated_ = false;
        }
        wake_.notify_all();
    }
    bool isWaiting() const { return waiting_ > 0; }

    RecordingSummary summary{
        "周会纪要", {"讨论了发布"}, {{"先发测试版", std::string("00:01")}}, {"写发布说明"}};
    mutable std::atomic<int> polishes{0};
    mutable std::atomic<int> summaries{0};

private:
    void pass() const {
        std::unique_lock lock(mutex_);
        ++waiting_;
        wake_.wait(lock, [&] { return !gated_; });
        --waiting_;
    }
    mutable std::mutex mutex_;
    mutable std::condition_variable wake_;
    bool gated_ = false;
    mutable std::atomic<int> waiting_{0};
};

class HubTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        recordingsFolder = home + "/Documents/Quillet 录音";
        speech->script = {{"hello there", 0, 0.8, true}};
        // GLib reads the home and data folders once per process: the Trash stays where it first
        // found them, so those folders must exist for every test.
        std::filesystem::create_directories(g_get_home_dir());
        std::filesystem::create_directories(std::filesystem::path(g_get_user_data_dir()) / "Trash/files");
    }
    void TearDown() override {
        llm->open();
        hub.reset();
        drain();
        ModelTest::TearDown();
    }

    RecordingLibrary& makeHub() {
        RecordingLibrary::Environment environment;
        environment.folder = recordingsFolder;
        environment.recorder = rig.environment();
        environment.recorder.engine = speech;
        environment.makePlayer = [this]() -> std::unique_ptr<AudioPlayer> {
            auto player = std::make_unique<FakeAudioPlayer>();
            player->opens = playerOpens;
            player->fileDuration = playerDuration;
            player_ = player.get();
            return player;
        };
        environment.showPanel = [this] { ++panelShows; };
        environment.hidePanel = [this] { ++panelHides; };
        environment.chooseFolder = [this](const std::string&) { return chosenFolder; };
        environment.activate = [this] { ++activations; };
        environment.hasVisibleMainWindow = [this] { return mainWindowVisible; };
        environment.openMainWindow = [this] { ++mainWindowOpens; };
        environment.readKey = [this](const std::string&) {
            std::lock_guard lock(keyMutex);
            return storedKey;
        };
        environment.makeOnDeviceModel = [this]() -> std::shared_ptr<RecordingLanguageModel> {
            if (!onDeviceAvailable) throw std::runtime_error("本机模型暂时不可用。");
            return llm;
        };
        hub = std::make_unique<RecordingLibrary>(std::move(environment));
        return *hub;
    }
    void startHub(AppModel* appModel) { await(hub->start(appModel)); }

    // A stored recording with its audio of `seconds` (none for a missing file).
    Recording storeRecording(const std::string& id, Recording::State state, std::optional<double> seconds,
                             const std::string& extension = "caf", double createdAt = 1740789000.0) {
        Recording recording;
        recording.id = id;
        recording.title = "新录音 3月1日 08:30";
        recording.createdAt = Date{createdAt};
        recording.state = state;
        recording.audioExtension = extension;
        recording.locale = "en-US";
        recording.segments = {{0, 1, "我们讨论发布计划"}};
        RecordingStore(recordingsFolder).save(recording);
        if (seconds) writeAudio(RecordingStore(recordingsFolder).audioURL(recording), *seconds);
        return recording;
    }

    RecordingDocument& openDocument(const Recording& recording) {
        hub->upsert(recording);
        auto* document = hub->document(recording.id);
        EXPECT_NE(document, nullptr);
        return *document;
    }

    bool finished(const QFuture<bool>& future) {
        return waitUntil([&] { return future.isFinished(); });
    }

    std::string recordingsFolder;
    RecorderRig rig;
    std::shared_ptr<FakeSpeechEngine> speech = std::make_shared<FakeSpeechEngine>();
    std::shared_ptr<CountingModel> llm = std::make_shared<CountingModel>();
    std::unique_ptr<RecordingLibrary> hub;
    FakeAudioPlayer* player_ = nullptr;
    bool playerOpens = true;
    double playerDuration = 10;
    int panelShows = 0;
    int panelHides = 0;
    std::optional<std::string> chosenFolder;
    int activations = 0;
    bool mainWindowVisible = true;
    int mainWindowOpens = 0;
    std::mutex keyMutex;
    std::optional<std::string> storedKey;
    bool onDeviceAvailable = true;
};

} // namespace quillet::testing
