// The editor controller over real files in a temporary home, with a clock moved by hand and a
// service that writes through the real document writer (and can hold a write in flight).
#include "ModelTestSupport.hpp"
#include "Platform/Unicode.hpp"
#include "Reader/EditorController.hpp"

#include <QSignalSpy>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace quillet::testing {
namespace {

using namespace std::chrono_literals;
using SaveRequest = EditorController::SaveRequest;
using SaveResult = EditorController::SaveResult;

// The library service's save as the controller sees it: the real writer with the expected hash,
// answered at once or held until the test lets it go.
class FakeService {
public:
    EditorController::Saver saver() {
        return [this](const SaveRequest& request) {
            requests.push_back(request);
            auto promise = std::make_shared<QPromise<SaveResult>>();
            promise->start();
            if (holding) {
                held.push_back({request, promise});
            } else {
                write(request, *promise);
            }
            return promise->future();
        };
    }
    void release() {
        for (auto& [request, promise] : std::exchange(held, {}))
            write(request, *promise);
    }
    static void write(const SaveRequest& request, QPromise<SaveResult>& promise) {
        SaveResult result;
        try {
            result.hash =
                DocumentWriter::write(request.text, request.path, request.format, request.expectedHash);
        } catch (const DocumentWriter::WriteError& error) {
            if (error.code() == DocumentWriter::WriteError::conflict)
                result.conflict = true;
            else
                result.error = error.what();
        } catch (const std::exception& error) {
            result.error = error.what();
        }
        promise.addResult(result);
        promise.finish();
    }

    std::vector<SaveRequest> requests;
    bool holding = false;
    std::vector<std::pair<SaveRequest, std::shared_ptr<QPromise<SaveResult>>>> held;
};

// Awaits the end-of-editing save and marks when it has returned.
QCoro::Task<> finishEditing(std::shared_ptr<EditorController> editor, bool* done) {
    co_await editor->saveIfNeeded();
    *done = true;
}

class EditorControllerTest : public ModelTest {
protected:
    std::shared_ptr<EditorController> edit(const std::string& body, const std::string& name = "笔记.md") {
        path = writeNote(name, body);
        DocumentRecord record;
        record.id = 3;
        record.path = path;
        auto editor = EditorController::open(record, nullptr, timers);
        if (editor) editor->saver = service.saver();
        return editor;
    }
    std::string onDisk() const { return readFile(path); }
    static std::string readFile(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Writes the file as another program would.
    void changeOutside(const std::string& body) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << body;
    }
    void pass(std::chrono::milliseconds time) {
        timers->advance(time);
        settle();
    }
    std::vector<std::filesystem::path> recoveryCopies() const {
        std::vector<std::filesystem::path> files;
        std::filesystem::path folder = LibraryLocation::supportFolder() + "/Recovery";
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            files.push_back(entry.path());
        return files;
    }

    std::shared_ptr<ManualTimerSource> timers = std::make_shared<ManualTimerSource>();
    FakeService service;
    std::string path;
};

TEST_F(EditorControllerTest, TypingWritesOnceASecondAfterTheLastKey) {
    auto editor = edit("开头\n");
    ASSERT_TRUE(editor);
    QSignalSpy textSignals(editor.get(), &EditorController::textChanged);
    std::string typed = "开头\n";
    for (int key = 0; key < 20; ++key) {
        typed += "字";
        editor->setText(typed);
        pass(500ms);
        EXPECT_TRUE(service.requests.empty()) << "written after key " << key;
    }
    pass(499ms);
    EXPECT_TRUE(service.requests.empty());
    pass(1ms);
    ASSERT_EQ(service.requests.size(), 1u);
    EXPECT_EQ(onDisk(), typed);
    EXPECT_EQ(editor->base(), typed);
    EXPECT_EQ(textSignals.count(), 20);
    // Setting the same text again, even in another normalisation, tells nobody and schedules
    // nothing.
    editor->setText(typed);
    editor->setText(typed + "e\xCC\x81");
    pass(1s);
    ASSERT_EQ(service.requests.size(), 2u);
    textSignals.clear();
    typed += "e\xCC\x81";
    editor->setText(typed.substr(0, typed.size() - 3) + "\xC3\xA9");
    pass(2s);
    EXPECT_EQ(textSignals.count(), 0);
    EXPECT_EQ(service.requests.size(), 2u);
    EXPECT_EQ(timers->waitingSleeps(), 0);
}

TEST_F(EditorControllerTest, SavesAlwaysCarryTheHashOfTheVersionLastReadOrWritten) {
    auto editor = edit("一\n");
    auto first = editor->baseVersion().hash;
    editor->setText("一二\n");
    pass(1s);
    auto second = editor->baseVersion().hash;
    editor->setText("一二三\n");
    pass(1s);
    ASSERT_EQ(service.requests.size(), 2u);
    EXPECT_EQ(service.requests[0].expectedHash, first);
    EXPECT_EQ(service.requests[1].expectedHash, second);
    EXPECT_NE(second, first);
    EXPECT_EQ(editor->baseVersion().hash, *DocumentWriter::currentHash(path));
}

TEST_F(EditorControllerTest, TheFileEventOfItsOwnSaveChangesNothing) {
    auto editor = edit("一\n");
    QSignalSpy revisions(editor.get(), &EditorController::revisionChanged);
    editor->setText("一二\n");
    pass(1s);
    editor->externalFileChanged();
    settle();
    // And while the save is still writing: the file already holds the text being saved.
    service.holding = true;
    editor->setText("一二三\n");
    pass(1s);
    ASSERT_TRUE(editor->isSaving());
    FakeService::write(service.held.front().first, *service.held.front().second);
    service.held.clear();
    editor->externalFileChanged();
    settle();
    EXPECT_FALSE(editor->conflict());
    EXPECT_EQ(revisions.count(), 0);
    EXPECT_EQ(editor->text(), "一二三\n");
}

// A read of the file begun before a save ends can come back after it, holding the version the
// save replaced: it is not an outside change, and neither takes the text back nor raises a clash.
TEST_F(EditorControllerTest, AReadThatEndsAfterTheEditorsOwnSaveBringsNoOldTextBack) {
    auto editor = edit("一\n");
    editor->setText("一二\n");
    timers->advance(1s); // the save is due and runs when events are next handled
    auto reading = editor->externalFileChanged();
    BackgroundCall::pool().waitForDone(); // the read has the old file; its answer comes after the save
    settle();
    EXPECT_EQ(onDisk(), "一二\n");
    EXPECT_EQ(editor->text(), "一二\n");
    EXPECT_EQ(editor->revision(), 0);
    EXPECT_FALSE(editor->conflict());
}

TEST_F(EditorControllerTest, AnOutsideChangeReplacesACleanTextAndClashesWithADirtyOne) {
    auto editor = edit("一\n");
    std::vector<std::string> replaced;
    editor->onReplace = [&](const std::string& text) { replaced.push_back(text); };
    changeOutside("外面改了\n");
    editor->externalFileChanged();
    settle();
    EXPECT_EQ(editor->text(), "外面改了\n");
    EXPECT_EQ(editor->revision(), 1);
    EXPECT_EQ(replaced, (std::vector<std::string>{"外面改了\n"}));
    pass(2s);
    EXPECT_TRUE(service.requests.empty()); // nothing of ours to write

    editor->setText("外面改了\n我的\n");
    changeOutside("外面又改了\n");
    editor->externalFileChanged();
    settle();
    ASSERT_TRUE(editor->conflict());
    EXPECT_EQ(editor->conflict()->theirs.text, "外面又改了\n");
    EXPECT_EQ(editor->text(), "外面改了\n我的\n");
    pass(3s);
    EXPECT_TRUE(service.requests.empty()); // no save while the conflict is shown
    // A second outside change replaces the version shown in the conflict.
    changeOutside("第三版\n");
    editor->externalFileChanged();
    settle();
    ASSERT_TRUE(editor->conflict());
    EXPECT_EQ(editor->conflict()->theirs.text, "第三版\n");
    // An outside version equal to the user's text settles it without a conflict.
    auto calm = edit("甲\n", "calm.md");
    calm->setText("乙\n");
    changeOutside("乙\n");
    calm->externalFileChanged();
    settle();
    EXPECT_FALSE(calm->conflict());
    EXPECT_EQ(calm->base(), "乙\n");
}

TEST_F(EditorControllerTest, ConflictResolutions) {
    // Merge: an overlapping change leaves one marked region and is written a second later.
    auto editor = edit("一\n二\n三\n");
    editor->setText("一\n我的二\n三\n");
    changeOutside("一\n他的二\n三\n");
    editor->externalFileChanged();
    settle();
    ASSERT_TRUE(editor->conflict());
    EXPECT_EQ(editor->merge(), 1);
    EXPECT_FALSE(editor->conflict());
    EXPECT_EQ(editor->revision(), 1);
    pass(1s);
    auto merged = onDisk();
    EXPECT_NE(merged.find("<<<<<<< 我的修改\n我的二\n"), std::string::npos) << merged;
    EXPECT_NE(merged.find(">>>>>>> 外部修改"), std::string::npos) << merged;
    EXPECT_EQ(editor->merge(), 0);

    // Keep mine: written against the outside version's hash.
    editor = edit("一\n", "keep.md");
    editor->setText("我的\n");
    changeOutside("他的\n");
    editor->externalFileChanged();
    settle();
    auto theirsHash = editor->conflict()->theirs.hash;
    editor->keepMine();
    settle();
    ASSERT_FALSE(service.requests.empty());
    EXPECT_EQ(service.requests.back().expectedHash, theirsHash);
    EXPECT_EQ(onDisk(), "我的\n");

    // Take theirs: the outside text, nothing written.
    editor = edit("一\n", "theirs.md");
    editor->setText("我的\n");
    changeOutside("他的\n");
    editor->externalFileChanged();
    settle();
    auto writes = service.requests.size();
    editor->takeTheirs();
    pass(2s);
    EXPECT_EQ(editor->text(), "他的\n");
    EXPECT_EQ(editor->revision(), 1);
    EXPECT_EQ(service.requests.size(), writes);
    EXPECT_EQ(onDisk(), "他的\n");
}

// Another program that empties the file before it writes can be seen half way: the conflict
// then holds the empty file. A choice made after the write settles against the file as it is
// then, and its outcome reaches the disk with no new clash: also when the watcher's news of the
// finished write comes after the choice, and when a save begun before the clash is refused
// after it.
TEST_F(EditorControllerTest, AChoiceSettlesAgainstTheFileAsItIsWhenItIsMadeNotAHalfWrittenOne) {
    const std::string loaded = "# 合并\n\n第一行。\n\n第二行。\n\n第三行。\n";
    const std::string mine = "# 合并\n\n第一行。\n\n第二行x。\n\n第三行。\n";
    const std::string theirs = "# 合并\n\n第一行。\n\n第二行。\n\n第三行乙。\n";
    const std::string both = "# 合并\n\n第一行。\n\n第二行x。\n\n第三行乙。\n";
    struct Case {
        std::string name;
        std::function<int(EditorController&)> choose; // the regions left marked
        std::string text;
    };
    const std::vector<Case> cases{
        {"merge", [](EditorController& editor) { return editor.merge(); }, both},
        {"keep", [](EditorController& editor) { return editor.keepMine(), 0; }, mine},
        {"theirs", [](EditorController& editor) { return editor.takeTheirs(), 0; }, theirs},
    };
    for (const auto& choice : cases) {
        for (const bool saving : {false, true}) {
            SCOPED_TRACE(choice.name + (saving ? " while a save writes" : ""));
            auto editor = edit(loaded, choice.name + (saving ? "-saving" : "") + ".md");
            ASSERT_TRUE(editor);
            editor->setText(mine);
            service.holding = saving;
            if (saving) pass(1s);
            ASSERT_EQ(editor->isSaving(), saving);
            changeOutside(""); // emptied, and seen so
            editor->externalFileChanged();
            settle();
            ASSERT_TRUE(editor->conflict());
            ASSERT_EQ(editor->conflict()->theirs.text, "");
            changeOutside(theirs); // the write ends before the choice, its news after it
            EXPECT_EQ(choice.choose(*editor), 0);
            EXPECT_EQ(editor->text(), choice.text);
            EXPECT_EQ(editor->baseVersion().hash, *DocumentWriter::currentHash(path));
            service.holding = false;
            service.release(); // refused: written against the file as first read
            editor->externalFileChanged();
            settle();
            pass(1s);
            EXPECT_FALSE(editor->conflict());
            EXPECT_EQ(onDisk(), choice.text);
            bool done = false;
            auto finishing = finishEditing(editor, &done);
            ASSERT_TRUE(waitUntil([&] { return done; }));
            EXPECT_FALSE(editor->hasUnsavedChanges());
        }
    }
    EXPECT_TRUE(recoveryCopies().empty());
}

TEST_F(EditorControllerTest, AChangedFileFoundBySavingBecomesTheConflict) {
    auto editor = edit("一\n");
    editor->setText("我的\n");
    changeOutside("他的\n");
    pass(1s);
    ASSERT_TRUE(editor->conflict());
    EXPECT_EQ(editor->conflict()->theirs.text, "他的\n");
    EXPECT_EQ(onDisk(), "他的\n");
    EXPECT_FALSE(editor->lastError());
}

TEST_F(EditorControllerTest, AGB18030FileWithCRLFIsWrittenBackByteForByte) {
    std::string lines = "第一行\r\n第二行\r\n第三行\r\n";
    auto encoded = *unicode::encodedInCharset(lines, "GB18030");
    auto editor = edit(encoded, "gb.md");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), "第一行\n第二行\n第三行\n");
    editor->setText("第一行\n第二行改\n第三行\n");
    pass(1s);
    auto expected = *unicode::encodedInCharset("第一行\r\n第二行改\r\n第三行\r\n", "GB18030");
    EXPECT_EQ(onDisk(), expected);
}

TEST_F(EditorControllerTest, SaveIfNeededWaitsForTheSaveInFlightAndWritesLateKeys) {
    auto editor = edit("一\n");
    service.holding = true;
    editor->setText("一二\n");
    pass(1s);
    ASSERT_TRUE(editor->isSaving());
    EXPECT_EQ(*editor->savingText(), "一二\n");
    editor->setText("一二三\n"); // typed while the first save writes
    bool done = false;
    auto finishing = finishEditing(editor, &done);
    settle();
    EXPECT_FALSE(done);
    service.holding = false;
    service.release();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(onDisk(), "一二三\n");
    EXPECT_EQ(service.requests.size(), 2u);
    EXPECT_FALSE(editor->hasUnsavedChanges());
    EXPECT_TRUE(recoveryCopies().empty());
    // Nothing to do: returns at once, writes nothing.
    bool again = false;
    auto idle = finishEditing(editor, &again);
    EXPECT_TRUE(again);
    EXPECT_EQ(service.requests.size(), 2u);
}

TEST_F(EditorControllerTest, TextThatCannotBeWrittenAtTheEndIsKeptAsARecoveryCopy) {
    auto editor = edit("一\n", "会议记录.md");
    std::string reported;
    editor->onRecoveryCopy = [&](const std::string& file) { reported = file; };
    editor->setText("我的修改\n");
    changeOutside("他的\n");
    editor->externalFileChanged();
    settle();
    ASSERT_TRUE(editor->conflict());
    bool done = false;
    auto finishing = finishEditing(editor, &done);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    auto copies = recoveryCopies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(reported, copies.front().string());
    EXPECT_EQ(readFile(copies.front()), "我的修改\n");
    EXPECT_EQ(copies.front().filename().string().rfind("会议记录 ", 0), 0u) << copies.front();
    EXPECT_EQ(copies.front().extension(), ".md");
    EXPECT_EQ(onDisk(), "他的\n"); // the user's file is untouched
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path).parent_path() / "Recovery"));
    // Ending the same edit again (quitting after finishing) keeps no second copy.
    bool again = false;
    auto second = finishEditing(editor, &again);
    ASSERT_TRUE(waitUntil([&] { return again; }));
    EXPECT_EQ(recoveryCopies().size(), 1u);
}

TEST_F(EditorControllerTest, ADeletedFileIsRetriedLessOftenAndReported) {
    auto editor = edit("一\n");
    editor->setText("我的\n");
    std::filesystem::remove(path);
    pass(1s);
    ASSERT_EQ(service.requests.size(), 1u);
    ASSERT_TRUE(editor->lastError());
    EXPECT_EQ(editor->lastError()->rfind("保存失败：", 0), 0u);
    EXPECT_NE(editor->lastError()->find("删除"), std::string::npos) << *editor->lastError();
    EXPECT_FALSE(editor->conflict());
    EXPECT_EQ(editor->text(), "我的\n");
    // The next tries wait 2 s, then 4 s, ... not one second each.
    pass(1s);
    EXPECT_EQ(service.requests.size(), 1u);
    pass(1s);
    EXPECT_EQ(service.requests.size(), 2u);
    pass(3s);
    EXPECT_EQ(service.requests.size(), 2u);
    pass(1s);
    EXPECT_EQ(service.requests.size(), 3u);
    for (int minute = 0; minute < 10; ++minute)
        pass(60s);
    EXPECT_LT(service.requests.size(), 20u);
    // Once the file is back as it was, the next try writes and clears the error.
    std::ofstream(path, std::ios::binary) << "一\n";
    pass(60s);
    EXPECT_EQ(onDisk(), "我的\n");
    EXPECT_FALSE(editor->lastError());
}

TEST_F(EditorControllerTest, AnotherWriteFailureSetsTheErrorAndRetriesEverySecond) {
    auto editor = edit("一\n");
    editor->saver = [&](const SaveRequest& request) {
        service.requests.push_back(request);
        QPromise<SaveResult> promise;
        promise.start();
        promise.addResult(SaveResult{std::nullopt, false, "磁盘已满"});
        promise.finish();
        return promise.future();
    };
    editor->setText("二\n");
    pass(1s);
    EXPECT_EQ(editor->lastError(), "保存失败：磁盘已满");
    pass(1s);
    pass(1s);
    EXPECT_EQ(service.requests.size(), 3u);
    editor->saver = service.saver();
    pass(1s);
    EXPECT_FALSE(editor->lastError());
    EXPECT_EQ(onDisk(), "二\n");
}

TEST_F(EditorControllerTest, FilesPastTheSizeLimitAreNotRead) {
    std::string big(EditorController::maximumFileBytes + 1, 'a');
    EXPECT_FALSE(edit(big, "big.md"));
    auto editor = edit(std::string(EditorController::maximumFileBytes, 'a'), "limit.md");
    ASSERT_TRUE(editor);
    // Grown past the limit outside: not read, nothing replaced, no conflict.
    changeOutside(big);
    editor->externalFileChanged();
    settle();
    EXPECT_EQ(editor->revision(), 0);
    EXPECT_EQ(editor->text().size(), EditorController::maximumFileBytes);
    EXPECT_FALSE(EditorController::read(path));
}

// The service's save says why it failed in the user's words: a system failure by its cause in
// Chinese, never the C library's English text. The file may not grow past a limit here, as a
// full disk or quota would stop it.
TEST_F(EditorControllerTest, TheServiceSaverWordsASystemFailureInChinese) {
    auto editor = edit("# 笔记\n");
    ASSERT_TRUE(editor);
    LibraryConfiguration configuration;
    configuration.rules = ScanRules::defaultRules();
    configuration.filter = ImportFilter::defaultFilter();
    LibraryService::Options options;
    options.embedding = BackgroundEmbedding::off;
    const auto library =
        std::make_shared<LibraryService>(home + "/support/Index.sqlite", configuration, home, "", options);
    const auto save = EditorController::serviceSaver(library);
    const auto loaded = DocumentWriter::load(path);
    ASSERT_TRUE(loaded);

    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = before;
    limited.rlim_cur = 1 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    auto saving = save({path, std::string(2 << 20, 'x'), loaded->format, loaded->hash});
    saving.waitForFinished();
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousHandler);

    const EditorController::SaveResult result = saving.result();
    EXPECT_FALSE(result.hash);
    EXPECT_EQ(result.error, "文件太大");
    EXPECT_EQ(onDisk(), "# 笔记\n");
}

} // namespace
} // namespace quillet::testing
