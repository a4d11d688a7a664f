// A recording made through the real application: the record shortcut, the recorder panel over a
// microphone that is a private sound server's pipe source, the packaged phrase spoken into it,
// marks, the stop and the saved recording's detail view and files. Run by
// tests/Recording/with_private_sound_server.sh around tests/EndToEnd/run_end_to_end.sh; the
// system locale (LANG) decides between live transcription (English) and audio only (Chinese,
// which the packaged recogniser does not speak). Pictures go to QUILLET_TEST_OUTPUT.
#include "LibraryCore/Models/JSONCoding.hpp"
#include "LibraryCore/Recordings/RecordingMarkdown.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "Model/ModelTestSupport.hpp"
#include "QuilletApp/QuilletApp.hpp"
#include "Recording/RecordingDocument.hpp"
#include "Recording/RecordingLibrary.hpp"
#include "Support/EventLoopWait.hpp"
#include "Support/LoopbackHTTPServer.hpp"
#include "Views/LibraryView/LibraryView.hpp"
#include "Views/LibraryView/SidebarView.hpp"
#include "Views/Recording/RecorderPanelController.hpp"
#include "Views/RootView.hpp"
#include "Views/WelcomeView.hpp"
#include "WalkFolders.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace quillet {
namespace {

namespace fs = std::filesystem;

const fs::path goForwardRaw = "/usr/share/pocketsphinx/test/data/goforward.raw";

// The microphone: 16-bit 16 kHz mono written into the sound server's pipe in real time, silence
// unless a phrase was queued. The sound server reads the pipe at the same pace.
class PipeMicrophone {
public:
    explicit PipeMicrophone(const char* pipe) {
        // Non-blocking, so that a full pipe (the sound server stops reading it while nobody
        // records) never keeps the writer from seeing the end of the test.
        fd_ = ::open(pipe, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0) writer_ = std::thread([this] { run(); });
    }
    ~PipeMicrophone() {
        stopping_ = true;
        if (writer_.joinable()) writer_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    bool isOpen() const { return fd_ >= 0; }

    void say(const std::vector<std::int16_t>& samples) {
        std::lock_guard lock(mutex_);
        queued_.insert(queued_.end(), samples.begin(), samples.end());
    }
    bool isQuiet() {
        std::lock_guard lock(mutex_);
        return queued_.empty();
    }

private:
    void run() {
        constexpr std::size_t chunk = 1600; // 0.1 s
        auto next = std::chrono::steady_clock::now();
        while (!stopping_) {
            std::vector<std::int16_t> samples(chunk, 0);
            {
                std::lock_guard lock(mutex_);
                const auto n = std::min(chunk, queued_.size());
                std::copy_n(queued_.begin(), n, samples.begin());
                queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(n));
            }
            const auto* bytes = reinterpret_cast<const char*>(samples.data());
            std::size_t left = samples.size() * 2;
            while (left > 0 && !stopping_) {
                const auto written = ::write(fd_, bytes, left);
                if (written < 0 && errno == EAGAIN) {
                    pollfd ready{fd_, POLLOUT, 0};
                    ::poll(&ready, 1, 100);
                    continue;
                }
                if (written <= 0) return;
                bytes += written;
                left -= static_cast<std::size_t>(written);
            }
            next += std::chrono::milliseconds(100);
            std::this_thread::sleep_until(next);
        }
    }

    int fd_ = -1;
    std::thread writer_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::deque<std::int16_t> queued_;
};

std::vector<std::int16_t> goForwardSamples() {
    std::ifstream in(goForwardRaw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Every text a person can read in `widget` and its visible children: labels, buttons, fields,
// text views and the display texts of item views.
QString visibleText(QWidget* widget) {
    QStringList texts;
    auto add = [&](QWidget* child) {
        if (!child->isVisibleTo(widget) && child != widget) return;
        if (auto* label = qobject_cast<QLabel*>(child))
            texts << label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(child))
            texts << button->text();
        else if (auto* line = qobject_cast<QLineEdit*>(child))
            texts << line->text();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(child))
            texts << plain->toPlainText();
        else if (auto* rich = qobject_cast<QTextEdit*>(child))
            texts << rich->toPlainText();
        else if (auto* items = qobject_cast<QAbstractItemView*>(child); items && items->model()) {
            auto* model = items->model();
            for (int row = 0; row < model->rowCount(); ++row)
                texts << model->index(row, 0).data(Qt::DisplayRole).toString();
        }
    };
    add(widget);
    for (auto* child : widget->findChildren<QWidget*>())
        add(child);
    return texts.join('\n');
}

class RecordingWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto folders = testing::WalkFolders::fromEnvironment();
        home = folders.home;
        output = folders.output;
        fs::create_directories(home / "Documents" / "笔记");
        std::ofstream(home / "Documents" / "笔记" / "会议.md") << "# 周会\n\n讨论发布计划。\n";
    }

    void TearDown() override {
        if (!app) return;
        QSignalSpy finished(app.get(), &QuilletApp::finished);
        app->requestQuit();
        EXPECT_TRUE(testing::waitUntil([&] { return finished.count() == 1; }, 30000))
            << "the quit did not finish";
        app.reset();
    }

    QMainWindow* mainWindow() const { return app->windows().window("main"); }
    RootView* root() const {
        auto* window = mainWindow();
        return window ? qobject_cast<RootView*>(window->centralWidget()) : nullptr;
    }

    static QWidget* panel() {
        for (auto* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == "recorderPanel") return widget;
        return nullptr;
    }
    static QWidget* shown(const char* name) {
        auto* window = panel();
        if (!window || !window->isVisible()) return nullptr;
        auto* widget = window->findChild<QWidget*>(name);
        return widget && widget->isVisible() ? widget : nullptr;
    }
    static QString panelText() {
        auto* window = panel();
        return window && window->isVisible() ? visibleText(window) : QString();
    }

    // The application on its library page, after the first scan of the home folder.
    void launchIntoLibrary() {
        app = std::make_unique<QuilletApp>();
        app->start({});
        ASSERT_NE(mainWindow(), nullptr);
        ASSERT_TRUE(testing::waitUntil([&] { return root() && root()->pageName() == "welcome"; }, 60000));
        auto* welcome = qobject_cast<WelcomeView*>(root()->currentWidget());
        ASSERT_NE(welcome, nullptr);
        QTest::mouseClick(welcome->scanButton(), Qt::LeftButton);
        ASSERT_TRUE(testing::waitUntil(
            [&] { return root()->pageName() == "library" && app->model().lastReport(); }, 60000));
        mainWindow()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow()));
    }

    // What the panel shows after each change of the recorder's phase (the panel's views follow
    // the same signal first) and every few milliseconds in between.
    void followPanel() {
        auto look = [this] {
            const auto text = panelText();
            if (!text.isEmpty() && (seen.isEmpty() || seen.back() != text)) seen << text;
        };
        QObject::connect(&app->recordings().recorder(), &Recorder::phaseChanged, &sampler, look);
        QObject::connect(&app->recordings(), &RecordingLibrary::finishedIDChanged, &sampler, look);
        sampler.setInterval(5);
        QObject::connect(&sampler, &QTimer::timeout, look);
        sampler.start();
    }
    bool wasShown(const QString& text) const {
        return std::any_of(seen.begin(), seen.end(),
                           [&](const QString& shown) { return shown.contains(text); });
    }

    // Taken once the panel has finished growing or shrinking and its content has faded in.
    void picture(QWidget* window, const QString& name) {
        EXPECT_TRUE(testing::waitUntil([&] { return !app->recorderPanel().isAnimating(); }, 5000));
        QTest::qWait(RecorderPanelController::resizeMilliseconds); // the fade, for the picture only
        const auto path = QString::fromStdString((output / name.toStdString()).string());
        EXPECT_TRUE(window->screen()->grabWindow(window->winId()).save(path)) << path.toStdString();
    }

    // The metadata file and the audio file of the one recording in the recordings folder.
    std::pair<fs::path, fs::path> savedFiles() const {
        const auto folder = home / "Documents" / "Quillet 录音";
        std::vector<fs::path> json, audio;
        if (fs::exists(folder))
            for (const auto& entry : fs::directory_iterator(folder)) {
                if (entry.path().extension() == ".json") json.push_back(entry.path());
                if (entry.path().extension() == ".m4a") audio.push_back(entry.path());
            }
        EXPECT_EQ(json.size(), 1u);
        EXPECT_EQ(audio.size(), 1u);
        if (json.size() != 1 || audio.size() != 1) return {};
        EXPECT_EQ(json[0].stem(), audio[0].stem());
        return {json[0], audio[0]};
    }

    // Ctrl+Alt+R in the main window, "准备录音", then the recording card.
    void startRecording() {
        followPanel();
        QTest::keyClick(mainWindow(), Qt::Key_R, Qt::ControlModifier | Qt::AltModifier);
        ASSERT_TRUE(testing::waitUntil([&] { return shown("recordingCard") != nullptr; }, 60000))
            << seen.join(" | ").toStdString();
        EXPECT_TRUE(wasShown("准备录音")) << seen.join(" | ").toStdString();
    }

    // The microphone open, the application on its library page, and a recording started.
    void launchAndRecord() {
        const char* pipe = std::getenv("QUILLET_TEST_PIPE_SOURCE");
        ASSERT_NE(pipe, nullptr) << "runs under tests/Recording/with_private_sound_server.sh";
        microphone = std::make_unique<PipeMicrophone>(pipe);
        ASSERT_TRUE(microphone->isOpen());
        ASSERT_NO_FATAL_FAILURE(launchIntoLibrary());
        ASSERT_NO_FATAL_FAILURE(startRecording());
    }

    // "结束": "正在保存录音", then the detail of the saved recording in the panel.
    void stopRecording() {
        auto* stop = qobject_cast<QAbstractButton*>(shown("stopButton"));
        ASSERT_NE(stop, nullptr);
        EXPECT_EQ(stop->text(), "结束");
        QTest::mouseClick(stop, Qt::LeftButton);
        ASSERT_TRUE(testing::waitUntil([&] { return shown("recordingDetail") != nullptr; }, 60000))
            << seen.join(" | ").toStdString();
        EXPECT_TRUE(wasShown("正在保存录音")) << seen.join(" | ").toStdString();
    }

    fs::path home, output;
    std::unique_ptr<PipeMicrophone> microphone;
    std::unique_ptr<QuilletApp> app;
    QTimer sampler;
    QStringList seen;
};

TEST_F(RecordingWalkTest, TheSpokenPhraseIsTranscribedLiveMarkedAndSaved) {
    if (QLocale::system().language() == QLocale::Chinese)
        GTEST_SKIP() << "the audio-only walk runs with LANG=zh_CN";
    // A chat service on the loopback interface with the key stored for it: it holds the
    // summary's request until the test has seen the job's progress.
    testing::LoopbackHTTPServer chat;
    std::atomic<bool> holding{true};
    chat.respond([&](const testing::LoopbackHTTPServer::Request& request) {
        while (holding && request.body.find("go forward") != std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The polish asks for {"text": …}, the summary for its four parts.
        if (request.body.find("润色后的正文") != std::string::npos) {
            const JSON polished = {{"text", "Go forward ten meters."}};
            const JSON body = {{"choices", JSON::array({{{"message", {{"content", polished.dump()}}}}})},
                               {"usage", {{"prompt_tokens", 100}, {"completion_tokens", 20}}}};
            return testing::LoopbackHTTPServer::Reply{
                200, "OK", {{"Content-Type", "application/json"}}, body.dump()};
        }
        const JSON content = {{"title", "发布计划"},
                              {"abstract", {"讨论了发布"}},
                              {"points", JSON::array({{{"text", "向前十米"}, {"time", "00:01"}}})},
                              {"todos", {"写发布说明"}}};
        const JSON body = {{"choices", JSON::array({{{"message", {{"content", content.dump()}}}}})},
                           {"usage", {{"prompt_tokens", 300}, {"completion_tokens", 50}}}};
        return testing::LoopbackHTTPServer::Reply{
            200, "OK", {{"Content-Type", "application/json"}}, body.dump()};
    });
    auto secrets = std::make_shared<testing::FakeSecretStore>();
    secrets->add(AIKeychain::service, AIKeychain::account(chat.url("/v1")), AIKeychain::label, "sk-local");
    AIKeychain::useStore(secrets);
    struct StoreBack {
        ~StoreBack() { AIKeychain::useStore(nullptr); }
    } storeBack;

    ASSERT_NO_FATAL_FAILURE(launchAndRecord());
    AISettings settings = app->model().aiSettings();
    settings.baseURL = chat.url("/v1");
    app->model().setAISettings(settings);

    // The phrase, followed by silence, reaches the live transcript.
    microphone->say(goForwardSamples());
    ASSERT_TRUE(testing::waitUntil([&] { return panelText().contains("go forward ten meters"); }, 60000))
        << panelText().toStdString();

    // Three marks.
    auto* mark = qobject_cast<QAbstractButton*>(shown("markButton"));
    ASSERT_NE(mark, nullptr);
    for (int n = 0; n < 3; ++n)
        QTest::mouseClick(mark, Qt::LeftButton);
    EXPECT_TRUE(testing::waitUntil([&] { return mark->text() == "打点 · 3"; }, 5000))
        << mark->text().toStdString();
    picture(panel(), "recording-card.png");

    // Folded into the pill and unfolded again.
    auto* collapse = qobject_cast<QAbstractButton*>(shown("collapseButton"));
    ASSERT_NE(collapse, nullptr);
    QTest::mouseClick(collapse, Qt::LeftButton);
    ASSERT_TRUE(testing::waitUntil([&] { return shown("recordingPill") != nullptr; }, 5000));
    picture(panel(), "recording-pill.png");
    QTest::mouseClick(shown("recordingPill"), Qt::LeftButton);
    ASSERT_TRUE(testing::waitUntil([&] { return shown("recordingCard") != nullptr; }, 5000));

    ASSERT_NO_FATAL_FAILURE(stopRecording());
    EXPECT_TRUE(testing::waitUntil(
        [&] { return visibleText(shown("recordingDetail")).contains("go forward ten meters"); }, 10000))
        << visibleText(shown("recordingDetail")).toStdString();
    picture(panel(), "recording-detail.png");

    // "生成总结" in the summary tab: the job's progress, then the summary, whose title replaces
    // the recording's default one.
    auto& recordings = app->recordings();
    auto* document = recordings.document(*recordings.finishedID());
    ASSERT_NE(document, nullptr);
    QObject::connect(document, &RecordingDocument::summaryJobChanged, &sampler, [this] {
        const auto text = panelText();
        if (seen.isEmpty() || seen.back() != text) seen << text;
    });
    auto* tabs = qobject_cast<QTabBar*>(shown("tabPicker"));
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->tabText(2), "总结");
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    QAbstractButton* generate = nullptr;
    ASSERT_TRUE(testing::waitUntil(
        [&] { return (generate = qobject_cast<QAbstractButton*>(shown("placeholderAction"))) != nullptr; },
        5000));
    EXPECT_EQ(generate->text(), "生成总结");
    QTest::mouseClick(generate, Qt::LeftButton);
    ASSERT_TRUE(testing::waitUntil([&] { return shown("jobProgress") != nullptr; }, 10000));
    EXPECT_TRUE(visibleText(shown("jobProgress")).contains("正在总结…"))
        << visibleText(shown("jobProgress")).toStdString();
    picture(panel(), "recording-summarizing.png");
    holding = false;
    auto* title = qobject_cast<QLineEdit*>(shown("titleField"));
    ASSERT_NE(title, nullptr);
    ASSERT_TRUE(testing::waitUntil([&] { return title->text() == "发布计划"; }, 20000))
        << title->text().toStdString();
    EXPECT_TRUE(panelText().contains("向前十米")) << panelText().toStdString();
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const QString& text) {
        return text.contains(QRegularExpression("正在总结… \\d+%"));
    })) << seen.join(" | ").toStdString();
    picture(panel(), "recording-summary.png");

    // The export into a folder of the user's choosing: "<day> 发布计划.md", indexed in the library.
    const auto folder = home / "导出的录音";
    document->setFolder(folder.string());
    auto* exportButton = qobject_cast<QAbstractButton*>(shown("exportButton"));
    ASSERT_NE(exportButton, nullptr);
    QTest::mouseClick(exportButton, Qt::LeftButton);
    ASSERT_TRUE(testing::waitUntil([&] { return document->exportedURL().has_value(); }, 20000))
        << visibleText(shown("exportColumn")).toStdString();
    const std::string day = RecordingMarkdown::suggestedFileName(document->recording()).substr(0, 10);
    const std::string note = (folder / (day + " 发布计划.md")).string();
    EXPECT_EQ(*document->exportedURL(), note);
    EXPECT_TRUE(
        testing::waitUntil([&] { return visibleText(shown("exportColumn")).contains("已导出"); }, 5000));
    auto service = app->model().service();
    // The longest a look through the service's queue waited: a failure tells a queue held by
    // other work from a note that never reached the index.
    std::chrono::steady_clock::duration longestLook{};
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            const auto begun = std::chrono::steady_clock::now();
            const bool found =
                service->queries([&](LibraryQueries& queries) { return queries.document(note); }).has_value();
            longestLook = std::max(longestLook, std::chrono::steady_clock::now() - begun);
            return found;
        },
        20000))
        << "on disk: " << fs::exists(note) << ", in the reader: "
        << (app->reader().document() ? app->reader().document()->path : std::string("(none)"))
        << ", the reader's row now: " <<
        [&] {
            // Gone from the index, or moved to another path.
            if (!app->reader().document()) return std::string("(none shown)");
            const auto row = service->queries(
                [&](LibraryQueries& queries) { return queries.document(app->reader().document()->id); });
            return row ? row->path : std::string("(no row)");
        }()
        << ", longest look: " << std::chrono::duration_cast<std::chrono::milliseconds>(longestLook).count()
        << " ms";
    // The note is shown in the library window's reader.
    EXPECT_TRUE(testing::waitUntil(
        [&] { return app->reader().document() && app->reader().document()->path == note; }, 20000));
    // The recording's tokens count in the month's AI usage.
    EXPECT_GE(service->aiProgress().monthTokens, 350);

    // The panel closed; the recording in the library window's recordings, its detail beside it.
    auto* close = qobject_cast<QAbstractButton*>(shown("panelCloseButton"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), "关闭");
    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_TRUE(testing::waitUntil([&] { return !panel()->isVisible(); }, 5000));
    auto* library = qobject_cast<LibraryView*>(root()->currentWidget());
    ASSERT_NE(library, nullptr);
    const auto row = library->sidebar()->indexOf(SidebarItem::of(SidebarItem::Kind::recordings));
    ASSERT_TRUE(row.isValid());
    library->sidebar()->tree()->setCurrentIndex(row);
    QAbstractItemView* rows = nullptr;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            rows = mainWindow()->findChild<QAbstractItemView*>("recordingRows");
            return rows && rows->isVisible() && rows->model()->rowCount() == 1;
        },
        10000));
    rows->setCurrentIndex(rows->model()->index(0, 0));
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            auto* detail = mainWindow()->findChild<QWidget*>("recordingDetail");
            return detail && detail->isVisible() && visibleText(detail).contains("向前十米");
        },
        10000));
    picture(mainWindow(), "recording-library-window.png");

    const auto [json, audio] = savedFiles();
    ASSERT_FALSE(json.empty());
    const auto metadata = readText(json);
    EXPECT_NE(metadata.find("\"ready\""), std::string::npos) << metadata;
    EXPECT_NE(metadata.find("\"m4a\""), std::string::npos) << metadata;
    EXPECT_GT(fs::file_size(audio), 1000u);
}

TEST_F(RecordingWalkTest, WithoutARecogniserForTheLanguageOnlyTheAudioIsRecorded) {
    if (QLocale::system().language() != QLocale::Chinese) GTEST_SKIP() << "runs with LANG=zh_CN";
    ASSERT_NO_FATAL_FAILURE(launchAndRecord());

    EXPECT_TRUE(testing::waitUntil(
        [&] {
            return panelText().contains("这台电脑的本机转写不支持当前语言，这次只录音，之后可以再转写。");
        },
        10000))
        << panelText().toStdString();
    microphone->say(goForwardSamples());
    ASSERT_TRUE(testing::waitUntil([&] { return microphone->isQuiet(); }, 20000));
    QTest::qWait(500); // the card's level meter falls back, for the picture only
    picture(panel(), "recording-card-audio-only.png");

    ASSERT_NO_FATAL_FAILURE(stopRecording());
    picture(panel(), "recording-detail-audio-only.png");
    const auto [json, audio] = savedFiles();
    ASSERT_FALSE(json.empty());
    const auto metadata = readText(json);
    EXPECT_NE(metadata.find("\"needsTranscription\""), std::string::npos) << metadata;
    EXPECT_NE(metadata.find("\"m4a\""), std::string::npos) << metadata;
}

} // namespace
} // namespace quillet
