// Showing documents in the reader's real web view: the size, text and permission limits, the
// order of overlapping requests, where a loaded page is positioned, reloading, comparisons,
// find and diagrams, and rebuilding the page of a document that has unsaved edits.
#include "Model/AppModel.hpp"
#include "Model/Preferences.hpp"
#include "Platform/Log.hpp"
#include "Reader/ReaderController.hpp"
#include "Support/BackgroundCall.hpp"
#include "Support/EventLoopWait.hpp"
#include "Support/LocalFilePath.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <atomic>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iostream>
#include <mutex>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quillet {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using State = ReaderControlling::State;

// Runs the event loop until the condition holds and returns false once the timeout passes, so
// callers wrap it in ASSERT_TRUE. The condition may itself call into the page, as pageText and
// scrollY do.
bool settle(const std::function<bool()>& condition, int timeoutMs = 30000) {
    return testing::waitUntil(condition, timeoutMs);
}

// Lets real time pass with the event loop running, for what must not happen.
void pause(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    // Waits by the clock rather than by a condition: an early exit would prove nothing when the
    // point is that no late result shows up.
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Collects log messages for as long as it lives. The logger has a single sink that captures this
// object, so tests declare it before the reader: it is then destroyed after the reader, and what
// the reader logs while closing still finds a live object.
class Lines {
public:
    Lines() {
        Logger::setSink([this](LogLevel, std::string_view, std::string_view message) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(message);
        });
    }
    // Installs an empty sink, so the logger no longer holds a pointer to this object.
    ~Lines() { Logger::setSink({}); }
    // Counts messages that contain the text, not occurrences: a message that holds it twice counts
    // once.
    int count(const std::string& text) const {
        std::lock_guard lock(mutex_);
        int found = 0;
        for (const auto& line : lines_)
            if (line.find(text) != std::string::npos) ++found;
        return found;
    }

private:
    // Lets a message be added from another thread while count walks the list; mutable because
    // count is const.
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The editor the model holds for a document being edited.
class HeldEditor final : public EditorControlling {
public:
    // The text is given separately from the record and never written to disk, so a test can tell
    // from the page whether it was built from the editor or from the file.
    HeldEditor(DocumentRecord record, std::string text)
        : record_(std::move(record)), text_(std::move(text)) {}
    DocumentRecord document() const override { return record_; }
    void setDocument(const DocumentRecord& record) override { record_ = record; }
    void setLinkIndex(const LinkTargetIndex&) override {}
    void setInitialPlacement(std::optional<TopPlacement>) override {}
    QCoro::Task<> externalFileChanged() override { co_return; }
    std::string text() const override { return text_; }
    // Nothing is saved or merged here: the base is empty, and the two coroutines finish at once
    // without touching the text.
    std::string base() const override { return {}; }
    void setText(const std::string& text) override { text_ = text; }
    QCoro::Task<> saveIfNeeded() override { co_return; }

private:
    DocumentRecord record_;
    std::string text_;
};

// Answers the export panel with a prepared path.
class ExportDesktop final : public Desktop {
public:
    void revealFile(const std::string&) override {}
    void activate() override {}
    void sendAction(const std::string&) override {}
    std::optional<QUrl> chooseMarkdownFile() override { return std::nullopt; }
    void chooseExportFile(const std::string& name, ExportType type,
                          std::function<void(std::optional<std::string>)> done) override {
        // The request is recorded before the answer is given, and done runs before this method
        // returns. An unset answer stands for a cancelled panel.
        asked.push_back({name, type});
        done(answer);
    }
    std::vector<std::pair<std::string, ExportType>> asked;
    std::optional<std::string> answer;
};

// Gives each test its own temporary folder and cleared preferences, plus helpers that write a
// document, show it in a real web view and query the resulting page. The page helpers block on a
// coroutine while the event loop keeps running.
class ShowPipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings left by an earlier test would otherwise carry over into this one.
        Preferences::settings().clear();
        folder_ = fs::path(directory_.path().toStdString());
    }
    // By bytes: QTemporaryDir leaves behind the files whose names are no UTF-8.
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload reports a failure instead of throwing out of TearDown.
        fs::remove_all(folder_, ignored);
    }

    // Builds a reader whose view has a fixed size and is shown, so that the page has a viewport to
    // lay out and scroll in. The two callbacks are replaced by empty ones, so no test opens
    // another application.
    std::unique_ptr<ReaderController> makeReader() {
        auto reader = std::make_unique<ReaderController>();
        reader->webView()->resize(800, 600);
        reader->webView()->show();
        reader->openExternally = [](const QUrl&) {};
        reader->revealFile = [](const std::string&) {};
        return reader;
    }

    // Writes the bytes to a file in the test's folder and returns a matching record. Calling it
    // again with the same name and id overwrites the file and yields a new content hash, which is
    // how tests simulate a change from outside.
    DocumentRecord document(const std::string& name, const std::string& bytes, std::int64_t id = 1) {
        auto path = folder_ / name;
        // The temporary stream is closed at the end of this statement, so the hash taken below
        // covers the complete file. Binary mode keeps the bytes exactly as given.
        std::ofstream(path, std::ios::binary) << bytes;
        DocumentRecord record;
        record.id = id;
        record.path = path.string();
        record.title = fs::path(name).stem().string();
        // If the file cannot be hashed, the record keeps its default hash and the test goes on.
        if (auto hash = DocumentWriter::currentHash(path)) record.contentHash = *hash;
        return record;
    }

    // Shows a document and waits for the outcome. Its ASSERT macros only return from this helper,
    // so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void showAndWait(ReaderController& reader, const DocumentRecord& record,
                     const std::optional<std::string>& find = std::nullopt,
                     const std::optional<std::string>& anchor = std::nullopt,
                     std::optional<std::int64_t> line = std::nullopt) {
        reader.show(record, LinkTargetIndex{}, find, anchor, line);
        // Waiting for failed as well as ready lets a failure end the wait at once, and the next
        // assertion then prints the reader's own message instead of a bare timeout.
        ASSERT_TRUE(
            settle([&] { return reader.state() == State::ready || reader.state() == State::failed; }));
        ASSERT_EQ(reader.state(), State::ready) << reader.failureMessage();
    }

    // Runs the string as the body of a function in the page, so it needs a return statement to
    // yield a value. A script error marks the test as failed but does not stop it.
    QVariant evaluate(ReaderController& reader, const QString& body) {
        auto result = QCoro::waitFor(reader.callAsync(body));
        EXPECT_TRUE(result.succeeded) << result.error.toStdString();
        return result.value;
    }

    // Returns the text of the content element with all whitespace removed, so expectations do not
    // depend on how blocks are laid out: a heading 快的 followed by the paragraph 第二篇 reads 快的第二篇.
    std::string pageText(ReaderController& reader) {
        return evaluate(reader, "return document.getElementById('content').textContent.replace(/\\s+/g, '')")
            .toString()
            .toStdString();
    }

    double scrollY(ReaderController& reader) { return evaluate(reader, "return window.scrollY").toDouble(); }

    QTemporaryDir directory_;
    // The same folder as directory_, as a filesystem path, so that names can be joined to it as
    // raw bytes.
    fs::path folder_;
};

// Paragraphs of ASCII text up to exactly `size` bytes.
std::string paragraphs(std::size_t size) {
    std::string text;
    text.reserve(size);
    // One paragraph is 202 bytes: 200 letters and the blank line that ends it.
    const std::string paragraph = std::string(200, 'x') + "\n\n";
    while (text.size() + paragraph.size() <= size)
        text += paragraph;
    // Fills up the rest. For a size of 500, two paragraphs make 404 bytes and 96 letters follow;
    // for a multiple of 202 nothing is added.
    text.append(size - text.size(), 'y');
    return text;
}

// Reduces a preparation to one word, or to the error's message if it failed, so a wrong outcome
// explains itself in the assertion output.
std::string editability(const DocumentRecord& record) {
    auto result = ReaderController::prepareNow(record, LinkTargetIndex{});
    if (auto* error = std::get_if<ReaderError>(&result)) return error->message();
    return std::get<ReaderController::Prepared>(result).isEditable ? "editable" : "read-only";
}

TEST(ReaderErrorTest, MessagesSayWhyInTheDocumentsPlace) {
    // One byte over 16 MiB (16 × 1,048,576 = 16,777,216). The SI format divides by 1000 steps, so
    // 16,777,217 bytes come out as 16.8 with one decimal.
    auto size = QLocale(QLocale::Chinese, QLocale::China)
                    .formattedDataSize(16'777'217, 1, QLocale::DataSizeSIFormat)
                    .toStdString();
    EXPECT_EQ(ReaderError::tooLarge(16'777'217).message(), "文件太大（" + size + "），请用其他应用打开。");
    // Pins the number itself: the comparison above uses the same formatter on both sides of the
    // sentence and would not notice a changed unit.
    EXPECT_THAT(size, HasSubstr("16.8"));
    EXPECT_EQ(ReaderError::unreadable("No such file or directory").message(),
              "无法读取这个文件：No such file or directory");
    EXPECT_EQ(ReaderError::binary().message(), "这个文件不是文本，无法显示。");
}

TEST_F(ShowPipelineTest, HighlightingAndEditingFollowTheirLimits) {
    // Highlighting: by the file's bytes; a fenced block comes first so it is what is looked at.
    const std::string code = "```python\ndef f():\n    return 1\n```\n\n";
    auto highlighted = [&](std::size_t size) {
        // The padding is reduced by the length of the code block, so the whole file has exactly
        // the requested size.
        auto record = document("code.md", code + paragraphs(size - code.size()));
        auto result = ReaderController::prepareNow(record, LinkTargetIndex{});
        auto& prepared = std::get<ReaderController::Prepared>(result);
        // The option and the rendered HTML must agree: the keyword class appears in the first
        // block exactly when highlighting is on.
        EXPECT_EQ(prepared.options.highlightCode,
                  prepared.rendering.blocks.front().html.find("hljs-keyword") != std::string::npos);
        return prepared.options.highlightCode;
    };
    // 2 × 1,048,576 = 2,097,152 bytes is still highlighted; one byte more is not.
    EXPECT_TRUE(highlighted(2'097'152));
    EXPECT_FALSE(highlighted(2'097'153));

    // Editing: by UTF-16 units of the text (a CJK character is three bytes and one unit).
    auto units = [&](std::size_t count) {
        std::string text;
        // Every hundredth unit is a line break, so 400,000 units are 396,000 characters and 4,000
        // breaks, or 1,192,000 bytes. The limit on editing is therefore met well below the byte
        // limits on highlighting and showing.
        for (std::size_t index = 0; index < count; ++index)
            text += index % 100 == 99 ? "\n" : "字";
        return document("long.md", text);
    };
    EXPECT_EQ(editability(units(400'000)), "editable");
    EXPECT_EQ(editability(units(400'001)), "read-only");

    auto placeholder = document("cloud.md", "# 云端\n");
    // The file is complete and readable; the flag in the record alone makes it read-only.
    placeholder.isPlaceholder = true;
    EXPECT_EQ(editability(placeholder), "read-only");

    // Damaged UTF-8 is shown with replacement characters; saving would write those.
    auto damaged = document("damaged.md", "# 损坏\n\n\xE4\xB8\xAD\xFF\xFE 文字\n");
    auto result = ReaderController::prepareNow(damaged, LinkTargetIndex{});
    auto& prepared = std::get<ReaderController::Prepared>(result);
    // The text still loads, so this is a successful preparation that is marked lossy, not an
    // error. The intact document below confirms that Chinese text by itself does not cause this.
    EXPECT_TRUE(prepared.loaded.format.isLossy);
    EXPECT_FALSE(prepared.isEditable);
    EXPECT_EQ(editability(document("fine.md", "# 完好\n\n中文\n")), "editable");
}

TEST_F(ShowPipelineTest, AWriteProtectedFileIsReadOnlyForAnOrdinaryUser) {
    // As root every file is writable; the decision is taken by a process of an unprivileged
    // user, the way a user runs the application.
    auto record = document("protected.md", "# 只读\n\n正文\n");
    // QTemporaryDir creates its folder for the owner alone, so the folder is opened to 0755 for
    // the other user to reach the files. The verdict then depends on the file modes: 0444 lets no
    // ordinary user write, 0666 lets everyone.
    auto writable = document("open.md", "# 可写\n\n正文\n", 2);
    ::chmod(directory_.path().toUtf8().constData(), 0755);
    ::chmod(record.path.c_str(), 0444);
    ::chmod(writable.path.c_str(), 0666);
    // Starts this same test program with --prepare and a path, and reads the verdict it prints.
    // The process boundary is needed because the user can be changed for the child without
    // affecting the tests that follow.
    auto decide = [&](const DocumentRecord& record) {
        QProcess process;
        QStringList arguments{QCoreApplication::applicationFilePath(), "--prepare",
                              QString::fromStdString(record.path)};
        // Under root, setpriv first switches to user and group 65534 and drops the supplementary
        // groups; otherwise the current user is already an ordinary one and the program is started
        // directly.
        if (geteuid() == 0)
            process.start("setpriv",
                          QStringList{"--reuid=65534", "--regid=65534", "--clear-groups"} + arguments);
        else
            process.start(arguments.takeFirst(), arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed().toStdString();
    };
    EXPECT_EQ(decide(record), "read-only");
    EXPECT_EQ(decide(writable), "editable");
}

TEST_F(ShowPipelineTest, DocumentsThatCannotBeShownSayWhyAndLeaveAnEmptyPage) {
    auto reader = makeReader();
    // Puts real content in the page first, so that the empty page checked below must have been
    // cleared and was not simply never filled.
    ASSERT_NO_FATAL_FAILURE(showAndWait(*reader, document("before.md", "# 之前\n\n旧内容\n", 9)));
    struct Case {
        const char* name;
        DocumentRecord record;
        std::string message;
    };
    // The record is made while the file exists and the file is removed afterwards, as when a
    // listed document is deleted behind the application's back.
    auto vanished = document("vanished.md", "# 将被删除\n", 2);
    fs::remove(vanished.path);
    // The binary case passes its length, 16, explicitly: the data contains zero bytes, and a
    // string built from the literal alone would end at the first of them.
    std::vector<Case> cases{
        {"too large", document("big.md", paragraphs(16'777'217), 1),
         ReaderError::tooLarge(16'777'217).message()},
        {"binary", document("image.md", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), 3),
         "这个文件不是文本，无法显示。"},
        {"vanished", vanished, "无法读取这个文件：文件不存在"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        reader->show(item.record, LinkTargetIndex{}, std::nullopt, std::nullopt, std::nullopt);
        ASSERT_TRUE(settle([&] { return reader->state() == State::failed; }));
        EXPECT_THAT(reader->failureMessage(), HasSubstr(item.message));
        EXPECT_TRUE(reader->outline().empty());
        // A failed document leaves nothing to edit: the outline and the live document go together
        // with the content.
        EXPECT_EQ(reader->live(), nullptr);
        // The page is emptied asynchronously and may lag behind the failed state, hence the wait.
        ASSERT_TRUE(settle([&] { return pageText(*reader).empty(); }, 10000));
    }
}

TEST_F(ShowPipelineTest, ADocumentOfExactlySixteenMebibytesIsShown) {
    auto reader = makeReader();
    const std::string heading = "# 很长\n\n";
    // The heading's size is counted in bytes, 10 here: two for the mark and space, six for the two
    // characters, two for the line breaks.
    auto record = document("sixteen.md", heading + paragraphs(16'777'216 - heading.size()));
    // Guards the premise: the limit is inclusive, and a file one byte off would test something
    // else.
    ASSERT_EQ(fs::file_size(record.path), 16'777'216u);
    reader->show(record, LinkTargetIndex{}, std::nullopt, std::nullopt, std::nullopt);
    // A document of this size gets four minutes instead of the usual 30 seconds. The wait ends on
    // any state but loading, so a failure is reported straight away.
    ASSERT_TRUE(settle([&] { return reader->state() != State::loading; }, 240000));
    ASSERT_EQ(reader->state(), State::ready) << reader->failureMessage();
    // Far more than 400,000 units, so it can be shown but not edited.
    EXPECT_FALSE(reader->live()->isEditable());
    EXPECT_EQ(reader->outline().size(), 1u);
}

TEST_F(ShowPipelineTest, OfOverlappingRequestsTheLastOneWins) {
    auto reader = makeReader();
    // The first document takes far longer to prepare than the second.
    auto slow = document("slow.md", "# 慢的\n\n" + paragraphs(3'000'000), 1);
    auto quick = document("quick.md", "# 快的\n\n第二篇\n", 2);
    std::vector<State> states;
    QObject::connect(reader.get(), &ReaderController::stateChanged,
                     [&] { states.push_back(reader->state()); });
    // Both requests are made without running the event loop in between, so the second arrives
    // while the first is still outstanding.
    reader->show(slow, LinkTargetIndex{}, std::nullopt, std::nullopt, std::nullopt);
    reader->show(quick, LinkTargetIndex{}, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(settle([&] { return reader->state() == State::ready; }));
    // Let the first preparation finish too.
    BackgroundCall::pool().waitForDone();
    pause(300); // time for the first one's result to arrive, which must not show
    EXPECT_EQ(reader->document()->id, 2);
    ASSERT_EQ(reader->outline().size(), 1u);
    EXPECT_EQ(reader->outline().front().title, "快的");
    EXPECT_EQ(pageText(*reader), "快的第二篇");
    // Ready was announced once. A late result of the slow document would have announced it again,
    // even if the page had been corrected afterwards.
    EXPECT_EQ(std::count(states.begin(), states.end(), State::ready), 1);

    // Cleared while a document is being prepared: nothing is shown, and nothing arrives later.
    reader->show(slow, LinkTargetIndex{}, std::nullopt, std::nullopt, std::nullopt);
    // Clearing must invalidate the outstanding request, not just empty the page, or the slow
    // document would appear once its preparation ends.
    reader->clear();
    BackgroundCall::pool().waitForDone();
    pause(300); // time for the preparation's result to arrive, which must show nothing
    EXPECT_EQ(reader->state(), State::empty);
    EXPECT_FALSE(reader->document());
    EXPECT_EQ(reader->live(), nullptr);
    EXPECT_EQ(pageText(*reader), "");
}

TEST_F(ShowPipelineTest, AnAnchorBeatsALineWhichBeatsFindTextAndAPendingSelectionBeatsAll) {
    auto reader = makeReader();
    std::string text = "# 开头\n\n";
    for (int index = 0; index < 40; ++index)
        text += "第 " + std::to_string(index) + " 段，足够长的一段文字。\n\n";
    text += "## 目标\n\n";
    for (int index = 0; index < 60; ++index)
        text += "后面第 " + std::to_string(index) + " 段。\n\n";
    text += "结尾的暗号\n";
    auto record = document("long.md", text, 4);
    // The heading "目标" stands on line 83, line 41 is paragraph 19, the word to find is last.
    struct Case {
        const char* name;
        std::optional<std::string> find;
        std::optional<std::string> anchor;
        std::optional<std::int64_t> line;
        bool pending;
        const char* expectation;
    };
    // Each case drops the strongest target of the one before, so the next in rank has to win; the
    // last adds a pending selection to the full set.
    std::vector<Case> cases{
        {"all three", "暗号", "目标", 41, false, "anchor"},
        {"line and find", "暗号", std::nullopt, 41, false, "line"},
        {"find only", "暗号", std::nullopt, std::nullopt, false, "find"},
        {"pending selection", "暗号", "目标", 41, true, "selection"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // Removes the word left by an earlier case, since the find text is checked after each one.
        reader->setFindText({});
        if (item.pending) {
            // With no document shown the selection cannot be applied and has to wait for the show
            // below, which is what makes it pending.
            reader->clear();
            reader->select(2, 2, record.id);
            ASSERT_TRUE(reader->pendingSelection());
        }
        ASSERT_NO_FATAL_FAILURE(showAndWait(*reader, record, item.find, item.anchor, item.line));
        const std::string expectation = item.expectation;
        // The rectangle's top is relative to the viewport; adding the scroll offset gives the
        // position in the document, which stays the same however far the page is scrolled.
        auto anchorTop = [&] {
            return evaluate(*reader, "return document.getElementById('目标').getBoundingClientRect().top "
                                     "+ window.scrollY")
                .toDouble();
        };
        // The accepted ranges do not overlap: within 2 pixels of the heading for the anchor, at
        // least 100 above it for the line, more than 100 below it for the find text, and the first
        // 100 pixels for the selection. Landing on the wrong target therefore cannot pass.
        auto placed = [&] {
            auto y = scrollY(*reader);
            if (expectation == "anchor") return std::abs(y - anchorTop()) <= 2;
            if (expectation == "line") return y > 100 && y < anchorTop() - 100;
            if (expectation == "find") return y > anchorTop() + 100;
            return y < 100;
        };
        EXPECT_TRUE(settle(placed, 20000))
            << "scrolled to " << scrollY(*reader) << ", the heading at " << anchorTop();
        // The find text is taken over only when it decides the position; an anchor, a line or a
        // selection leaves the find bar empty.
        EXPECT_EQ(reader->findText().toStdString(), expectation == "find" ? "暗号" : "");
        // Showing the document uses up its pending selection, so it does not take effect a second
        // time.
        EXPECT_FALSE(reader->pendingSelection());
    }
    // A pending selection for another document stays pending.
    reader->select(1, 1, 77);
    ASSERT_NO_FATAL_FAILURE(showAndWait(*reader, record));
    ASSERT_TRUE(reader->pendingSelection());
    EXPECT_EQ(reader->pendingSelection()->first, 77);
}

TEST_F(ShowPipelineTest, AnOutsideChangeIsPatchedInPlaceOrRebuildsAComparison) {
    auto reader = makeReader();
    auto record = document("changing.md", "# 标题\n\n第一版\n", 5);
    ASSERT_NO_FATAL_FAILURE(showAndWait(*reader, record));
    // Kept to compare identity later: the same object after a reload means the page was patched
    // and not built anew.
    auto live = reader->live();
    std::vector<State> states;
    QObject::connect(reader.get(), &ReaderController::stateChanged,
                     [&] { states.push_back(reader->state()); });

    // The same hash: only the record changes.
    auto renamed = record;
    // The copy keeps the content hash, so reload takes over the new title and announces no state
    // change.
    renamed.title = "改名";
    QCoro::waitFor(reader->reload(renamed, LinkTargetIndex{}));
    EXPECT_EQ(reader->document()->title, "改名");
    EXPECT_TRUE(states.empty());

    // Another document, or nothing: no effect.
    auto other = document("other.md", "# 别的\n", 6);
    QCoro::waitFor(reader->reload(other, LinkTargetIndex{}));
    reader->update(other);
    EXPECT_EQ(reader->document()->id, 5);

    // New text: patched into the page without loading again.
    auto changed = document("changing.md", "# 标题\n\n第二版\n", 5);
    // Marks the file as gone first, so the reload also has to bring the reader back from missing
    // to ready without passing through loading.
    reader->markMissing();
    EXPECT_EQ(reader->state(), State::missing);
    QCoro::waitFor(reader->reload(changed, LinkTargetIndex{}));
    EXPECT_EQ(reader->state(), State::ready);
    EXPECT_EQ(reader->live(), live);
    ASSERT_TRUE(settle([&] { return pageText(*reader) == "标题第二版"; }));
    EXPECT_EQ(std::count(states.begin(), states.end(), State::loading), 0);

    // While comparing: the page is rebuilt and the comparison ends.
    reader->showComparison("一\n", "二\n", "对比");
    auto third = document("changing.md", "# 标题\n\n第三版\n", 5);
    QCoro::waitFor(reader->reload(third, LinkTargetIndex{}));
    EXPECT_FALSE(reader->comparisonTitle());
    ASSERT_TRUE(settle([&] { return reader->state() == State::ready; }));
    ASSERT_TRUE(settle([&] { return pageText(*reader) == "标题第三版"; }, 10000));

    // With nothing shown nothing happens.
    reader->clear();
    // Neither call may revive a cleared reader: marking nothing as missing and reloading a
    // document that is not shown both leave it empty.
    reader->markMissing();
    QCoro::waitFor(reader->reload(third, LinkTargetIndex{}));
    EXPECT_EQ(reader->state(), State::empty);
}

TEST_F(ShowPipelineTest, AComparisonIsReadOnlyHidesTheFindBarAndEndsByShowingTheDocumentAgain) {
    auto reader = makeReader();
    // Without a comparison, leaving one does nothing.
    reader->exitComparison(LinkTargetIndex{});
    EXPECT_FALSE(reader->comparisonTitle());

    auto record = document("compare.md", "# 对比\n\n现在的文字\n", 7);
    ASSERT_NO_FATAL_FAILURE(showAndWait(*reader, record));
    // Opened on purpose, so the check below shows that the comparison closes it.
    reader->setFindBarVisible(true);
    reader->showComparison("# 对比\n\n以前的文字\n", "# 对比\n\n现在的文字\n", "上次查看时 → 现在");
    EXPECT_EQ(reader->comparisonTitle(), "上次查看时 → 现在");
    EXPECT_FALSE(reader->isFindBarVisible());
    EXPECT_EQ(reader->live(), nullptr);
    EXPECT_FALSE(reader->isEditingFocused());
    // The page already held the new text, so only the old wording proves that the comparison has
    // been drawn.
    ASSERT_TRUE(settle([&] { return pageText(*reader).find("以前的文字") != std::string::npos; }, 10000));
    // One line differs between the two texts, which counts as one added and one removed.
    EXPECT_THAT(pageText(*reader), HasSubstr("上次查看时→现在·新增1行，删除1行"));
    EXPECT_FALSE(evaluate(*reader, "return document.getElementById('content').isContentEditable").toBool());
    EXPECT_EQ(reader->document()->id, 7);

    std::vector<State> states;
    QObject::connect(reader.get(), &ReaderController::stateChanged,
                     [&] { states.push_back(reader->state()); });
    reader->exitComparison(LinkTargetIndex{});
    EXPECT_FALSE(reader->comparisonTitle());
    // Leaving goes through a full load, which starts before the call returns; the wait for ready
    // below therefore cannot be satisfied by the earlier state.
    EXPECT_EQ(reader->state(), State::loading);
    ASSERT_TRUE(settle([&] { return reader->state() == State::ready; }));
    EXPECT_EQ(pageText(*reader), "对比现在的文字");

    // Without a document the title stays.
    reader->showComparison("a\n", "b\n", "标题");
    reader->clear();
    reader->showComparison("a\n", "b\n", "标题");
    reader->exitComparison(LinkTargetIndex{});
    EXPECT_EQ(reader->comparisonTitle(), "标题");
}

TEST_F(ShowPipelineTest, FindIgnoresLetterCaseAndReportsAbsentWords) {
    auto reader = makeReader();
    ASSERT_NO_FATAL_FAILURE(
        showAndWait(*reader, document("find.md", "# Title\n\nHello World, hello again.\n")));
    struct Case {
        const char* text;
        bool matched;
    };
    // The order matters: the absent word sets the result to false, and the empty search after it
    // must set it back to true, since searching for nothing is not a miss.
    for (auto item : {Case{"WORLD", true}, Case{"absent-word", false}, Case{"", true}, Case{"hello", true}}) {
        SCOPED_TRACE(item.text);
        QCoro::waitFor(reader->find(QString::fromUtf8(item.text), ReaderViewState::FindDirection::forward));
        EXPECT_EQ(reader->findMatched(), item.matched);
    }
    // Again and again: the search wraps around instead of running out. The page reports each
    // search with the match it moved to.
    std::vector<int> active;
    // Connected after the searches above have been awaited, so the list holds the steps made
    // below. Ignoring case, the text contains hello twice.
    QObject::connect(reader->page(), &QWebEnginePage::findTextFinished,
                     [&](const QWebEngineFindTextResult& result) {
                         EXPECT_EQ(result.numberOfMatches(), 2);
                         active.push_back(result.activeMatch());
                     });
    reader->setFindText("hello");
    for (std::size_t step = 1; step <= 4; ++step) {
        reader->findNext();
        // Each step waits for its report before the next begins, so every search adds exactly one
        // entry.
        ASSERT_TRUE(settle([&] { return active.size() == step; }));
        EXPECT_TRUE(reader->findMatched());
    }
    // The first step may land on either match, depending on where the earlier searches left off;
    // from there the two must alternate.
    EXPECT_THAT(active,
                ::testing::AnyOf(::testing::ElementsAre(1, 2, 1, 2), ::testing::ElementsAre(2, 1, 2, 1)));
    reader->findPrevious();
    ASSERT_TRUE(settle([&] { return active.size() == 5; }));
    // After four steps the search stands on active[3], so one step back leads to the match of the
    // third step, active[2].
    EXPECT_EQ(active.back(), active[2]);
    EXPECT_TRUE(reader->findMatched());
}

TEST_F(ShowPipelineTest, DiagramsAreDrawnWithTheLibraryEvaluatedOncePerShellPage) {
    Lines log;
    auto reader = makeReader();
    auto first = document("diagram.md", "# 图\n\n```mermaid\ngraph TD\n  A[开始] --> B[结束]\n```\n", 1);
    auto second = document("diagram2.md", "# 又一张\n\n```mermaid\ngraph LR\n  X --> Y\n```\n", 2);
    // Exactly one drawing inside the content: none means it is not drawn yet, two would mean the
    // previous document's diagram is still there.
    auto drawn = [&] {
        return evaluate(*reader, "return document.querySelectorAll('#content .mermaid svg').length")
                   .toInt() == 1;
    };
    ASSERT_NO_FATAL_FAILURE(showAndWait(*reader, first));
    ASSERT_TRUE(settle(drawn, 20000));
    EXPECT_TRUE(reader->isMermaidLoaded());
    // A mark on the library object: it survives as long as the library is not evaluated again.
    evaluate(*reader, "window.mermaid.quilletProbe = 1");

    // The second document replaces the content but keeps the shell page, and with it the library
    // object and its mark.
    ASSERT_NO_FATAL_FAILURE(showAndWait(*reader, second));
    ASSERT_TRUE(settle(drawn, 20000));
    EXPECT_EQ(evaluate(*reader, "return window.mermaid.quilletProbe === 1").toBool(), true);

    // A new renderer has a new shell page: the library is evaluated there again.
    ::kill(static_cast<pid_t>(reader->page()->renderProcessPid()), SIGKILL);
    // The loss has to be noticed first. Waiting directly for ready could succeed on the state from
    // before the kill.
    ASSERT_TRUE(settle([&] { return !reader->isShellReady(); }));
    EXPECT_FALSE(reader->isMermaidLoaded());
    ASSERT_TRUE(settle([&] { return reader->state() == State::ready && reader->isMermaidLoaded(); }));
    ASSERT_TRUE(settle(drawn, 20000));
    EXPECT_EQ(evaluate(*reader, "return window.mermaid.quilletProbe === undefined").toBool(), true);

    // A diagram with an error is logged with what the page said.
    auto broken = document("broken.md", "# 坏图\n\n```mermaid\ngraph TD\n  A -->\n```\n", 3);
    ASSERT_NO_FATAL_FAILURE(showAndWait(*reader, broken));
    ASSERT_TRUE(settle([&] { return log.count("Mermaid 图有错误：") == 1; }, 20000));
    EXPECT_TRUE(reader->isMermaidLoaded());
    // An error in one diagram is not a failure to load the library: the library stays loaded and
    // the other message is not logged.
    EXPECT_EQ(log.count("加载 Mermaid 失败"), 0);
}

TEST_F(ShowPipelineTest, AMissingDiagramLibraryLeavesDiagramsUndrawnAndLogsNothing) {
    Lines log;
    auto reader = makeReader();
    // Points to a file that does not exist.
    reader->mermaidScript = QString::fromStdString((folder_ / "absent.js").string());
    ASSERT_NO_FATAL_FAILURE(showAndWait(*reader, document("d.md", "```mermaid\ngraph TD\n  A --> B\n```\n")));
    BackgroundCall::pool().waitForDone();
    pause(500); // time for the page to try the library and log, which it must not
    EXPECT_FALSE(reader->isMermaidLoaded());
    // The bare name matches both messages the other checks look for, the one about loading and the
    // one about a faulty diagram.
    EXPECT_EQ(log.count("Mermaid"), 0);

    // A library that throws is reported and tried again next time.
    auto broken = folder_ / "broken.js";
    std::ofstream(broken) << "throw new Error('坏了');";
    reader->mermaidScript = QString::fromStdString(broken.string());
    ASSERT_NO_FATAL_FAILURE(
        showAndWait(*reader, document("e.md", "```mermaid\ngraph TD\n  A --> B\n```\n", 2)));
    ASSERT_TRUE(settle([&] { return log.count("加载 Mermaid 失败：") == 1; }, 10000));
    // Staying unloaded after an error is what leaves room for the next attempt.
    EXPECT_FALSE(reader->isMermaidLoaded());
}

TEST_F(ShowPipelineTest, APageBuiltAgainForADocumentBeingEditedStartsFromTheEditorsText) {
    auto reader = makeReader();
    auto record = document("edited.md", "# 笔记\n\n磁盘上的旧文字\n", 8);
    std::shared_ptr<HeldEditor> editor;
    // The callback captures the variable, not its value, so assigning a different editor later
    // takes effect without installing the callback again. It answers only for the id of the
    // document being edited.
    reader->editorFor = [&](std::int64_t id) -> std::shared_ptr<EditorControlling> {
        return editor && editor->document().id == id ? editor : nullptr;
    };
    ASSERT_NO_FATAL_FAILURE(showAndWait(*reader, record));
    // No editor is held yet, so the page comes from the file.
    EXPECT_EQ(pageText(*reader), "笔记磁盘上的旧文字");
    // The file keeps its old text, so what the rebuilt page shows reveals which source was used.
    editor = std::make_shared<HeldEditor>(record, "# 笔记\n\n还没保存的修改\n");

    // The renderer dies.
    ::kill(static_cast<pid_t>(reader->page()->renderProcessPid()), SIGKILL);
    // As with the diagrams, the loss is awaited before the recovery, so the old ready state cannot
    // be mistaken for the new one.
    ASSERT_TRUE(settle([&] { return !reader->isShellReady(); }));
    ASSERT_TRUE(settle([&] { return reader->state() == State::ready && reader->isShellReady(); }));
    ASSERT_TRUE(settle([&] { return pageText(*reader) == "笔记还没保存的修改"; }, 10000));
    auto live = std::dynamic_pointer_cast<PageDocument>(reader->live());
    ASSERT_TRUE(live);
    // The page's text alone could come from rendering; the payload shows that editing starts from
    // the unsaved source as well.
    EXPECT_EQ(live->loadPayload().value("text").toString().toStdString(), "# 笔记\n\n还没保存的修改\n");

    // Leaving a comparison.
    reader->showComparison("a\n", "b\n", "对比");
    // The editor's text changes while the comparison is shown, so the text read on leaving must be
    // the current one and not one remembered from before.
    editor = std::make_shared<HeldEditor>(record, "# 笔记\n\n又改了一次\n");
    reader->exitComparison(LinkTargetIndex{});
    ASSERT_TRUE(settle([&] { return reader->state() == State::ready; }));
    ASSERT_TRUE(settle([&] { return pageText(*reader) == "笔记又改了一次"; }, 10000));

    // Another document's editor is not used.
    auto other = document("other.md", "# 另一篇\n", 9);
    // An editor for id 8 is still held, but this document has id 9 and is shown from its file.
    ASSERT_NO_FATAL_FAILURE(showAndWait(*reader, other));
    EXPECT_EQ(pageText(*reader), "另一篇");
}

TEST_F(ShowPipelineTest, AFileRewrittenInPlaceWhileItIsReadNeverTakesTheProcessDown) {
    // Shell redirection, generators and non-atomic savers truncate a file and write it again.
    // A file read through a memory map dies with SIGBUS on a page past the new end: the shown
    // document and an embedded note are read into memory instead.
    const std::string text = "# 重写\n\n" + paragraphs(6'000'000);
    const std::string note = "# 嵌入\n\n" + paragraphs(1'500'000);
    auto shown = document("rewritten.md", text);
    auto embedded = document("embedded.md", note, 2);
    // Read by the writing thread and set by this one, hence atomic.
    std::atomic<bool> done{false};
    // A thread that is still joinable when its object is destroyed terminates the process, so no
    // assertion that returns from the test may stand before the join below.
    std::thread rewriting([&] {
        while (!done) {
            for (const auto& [path, bytes] :
                 {std::pair{shown.path, &text}, std::pair{embedded.path, &note}}) {
                std::ofstream file(path, std::ios::binary | std::ios::trunc);
                // The file has been truncated to nothing by now and is filled only by the write
                // that follows, so a reader can meet it empty or half written.
                file.flush();
                file.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
            }
        }
    });
    QElapsedTimer clock;
    clock.start();
    int shownWhole = 0;
    int reads = 0;
    // Runs for at least four seconds and at least five reads, whichever takes longer, so a slow
    // machine still gets several attempts.
    while (clock.elapsed() < 4000 || reads < 5) {
        ++reads;
        auto result = ReaderController::prepareNow(shown, LinkTargetIndex{});
        if (auto* prepared = std::get_if<ReaderController::Prepared>(&result)) {
            // Whole reads are counted but not required: a partial text or an error is acceptable
            // here, as long as the process survives.
            shownWhole += prepared->loaded.text == text;
            (void)prepared->options.loadNote(LocalFilePath::url(embedded.path).toString().toStdString());
        }
    }
    done = true;
    // The flag is checked between rounds, so the thread finishes writing both files before it
    // ends, and the reads below find them complete.
    rewriting.join();
    EXPECT_GT(reads, 0);
    // Once the rewriting stops, the file reads whole.
    auto result = ReaderController::prepareNow(shown, LinkTargetIndex{});
    ASSERT_TRUE(std::holds_alternative<ReaderController::Prepared>(result));
    EXPECT_EQ(std::get<ReaderController::Prepared>(result).loaded.text, text);
    auto loaded = std::get<ReaderController::Prepared>(result).options.loadNote(
        LocalFilePath::url(embedded.path).toString(QUrl::FullyEncoded).toStdString());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, note);
    std::cout << reads << " reads, " << shownWhole << " of them whole\n";
}

TEST_F(ShowPipelineTest, AFileWhoseNameIsNotUTF8IsShownEditableAndLinkedByItsBytes) {
    // Bytes that are no UTF-8 are a valid Linux file name; a QString would turn them into
    // replacement characters and the path would name no file.
    auto record = document("bad\xff\xfename.md", "# 字节名\n\n正文\n");
    // This name mixes the two kinds: a valid three-byte character followed by a byte that cannot
    // stand alone.
    auto other = document("\xe6\x97\xa7\xb0.md", "# 另一个\n", 2);
    ASSERT_TRUE(fs::exists(record.path));
    EXPECT_EQ(editability(record), "editable");

    auto reader = makeReader();
    ASSERT_NO_FATAL_FAILURE(showAndWait(*reader, record));
    EXPECT_EQ(pageText(*reader), "字节名正文");

    // A link to it and its embedding reach the same bytes.
    auto url = LocalFilePath::url(other.path);
    // Path to URL and back must give identical bytes, both directly and, in the next check,
    // through the percent-encoded string that a page would carry.
    EXPECT_EQ(LocalFilePath::path(url), other.path);
    EXPECT_EQ(LocalFilePath::path(QUrl(url.toString(QUrl::FullyEncoded))), other.path);
    auto result = ReaderController::prepareNow(record, LinkTargetIndex{});
    auto loaded = std::get<ReaderController::Prepared>(result).options.loadNote(
        url.toString(QUrl::FullyEncoded).toStdString());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, "# 另一个\n");
    std::vector<std::string> opened;
    // Takes over opened links, so the path can be compared byte for byte with the file's.
    reader->onOpenLink = [&](const QUrl& link) { opened.push_back(LocalFilePath::path(link)); };
    reader->openLink(url);
    EXPECT_EQ(opened, std::vector<std::string>{other.path});
}

TEST_F(ShowPipelineTest, TheModelExportsTheShownDocumentWhereThePanelSays) {
    std::shared_ptr<ReaderController> reader = makeReader();
    auto desktop = std::make_shared<ExportDesktop>();
    AppModel::Environment environment{reader};
    environment.desktop = desktop;
    AppModel model(std::move(environment));
    // With no document shown there is nothing to export, so the panel must not even be asked.
    model.exportCurrent(Desktop::ExportType::html);
    EXPECT_TRUE(desktop->asked.empty()) << "nothing shown, nothing asked";

    ASSERT_NO_FATAL_FAILURE(showAndWait(*reader, document("导出.md", "# 导出\n\n要导出的文字\n")));
    auto html = folder_ / "out.html";
    desktop->answer = html.string();
    model.exportCurrent(Desktop::ExportType::html);
    ASSERT_TRUE(settle([&] { return fs::exists(html); }));
    ASSERT_EQ(desktop->asked.size(), 1u);
    // The suggested name is the document's title, without an extension.
    EXPECT_EQ(desktop->asked[0].first, "导出");
    EXPECT_EQ(desktop->asked[0].second, Desktop::ExportType::html);
    std::ifstream htmlFile(html);
    std::string written((std::istreambuf_iterator<char>(htmlFile)), std::istreambuf_iterator<char>());
    EXPECT_THAT(written, HasSubstr("要导出的文字"));

    auto pdf = folder_ / "out.pdf";
    desktop->answer = pdf.string();
    model.exportCurrent(Desktop::ExportType::pdf);
    // The file may exist before it has content, so the wait also asks for more than the four bytes
    // read below.
    ASSERT_TRUE(settle([&] { return fs::exists(pdf) && fs::file_size(pdf) > 4; }));
    std::ifstream pdfFile(pdf, std::ios::binary);
    std::string magic(4, '\0');
    pdfFile.read(magic.data(), 4);
    EXPECT_EQ(magic, "%PDF");

    // Cancelled: nothing is written and nothing said.
    desktop->answer.reset();
    model.exportCurrent(Desktop::ExportType::html);
    // The condition never holds, so this simply runs the event loop for half a second, time in
    // which a wrongly started export would report something. Its result is meant to be ignored.
    settle([] { return false; }, 500);
    // HTML, PDF and the cancelled one: the panel was asked each time, and the early call without a
    // document does not count. No notice also means the two successful exports raised none.
    EXPECT_EQ(desktop->asked.size(), 3u);
    EXPECT_FALSE(model.notice());

    // A folder that cannot be written: the notice says why.
    desktop->answer = (folder_ / "missing" / "out.html").string();
    model.exportCurrent(Desktop::ExportType::html);
    ASSERT_TRUE(settle([&] { return model.notice().has_value(); }));
    EXPECT_THAT(*model.notice(), ::testing::StartsWith("导出失败："));
}

} // namespace
} // namespace quillet
