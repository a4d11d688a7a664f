// Comparing the shown document with an older text: from the index and from git, the notices
// when there is none, and the newest text read only after the editor has saved.
#include "LibraryCore/Service/LibraryService.hpp"
#include "ModelTestSupport.hpp"

#include <QProcess>
#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace quillet::testing {
namespace {

const std::string noOlderText = "找不到要对比的旧版本。";
// Used when the plain "previous version" command finds nothing; the text above it answers a
// comparison with a chosen source.
const std::string noHistory = "这篇文档还没有历史版本（内容改动后才会留下旧版本）。";

// The -c options give name, mail and first branch for this one command, so a commit does not need
// them in the machine's git settings. A failed ASSERT only leaves this helper, which is why
// callers wrap it in ASSERT_NO_FATAL_FAILURE.
void git(const std::string& folder, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(folder));
    process.start("git", QStringList{"-c", "user.name=测试", "-c", "user.email=test@example.invalid", "-c",
                                     "init.defaultBranch=main"} +
                             arguments);
    // Also false when git cannot be started, so a missing program fails here and not later in the
    // comparison.
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// An editor whose save takes a while, as a real write through the library service does.
class SlowSavingEditor final : public EditorControlling {
public:
    SlowSavingEditor(DocumentRecord record, std::string text)
        : record_(std::move(record)), text_(std::move(text)) {}
    DocumentRecord document() const override { return record_; }
    void setDocument(const DocumentRecord& record) override { record_ = record; }
    void setLinkIndex(const LinkTargetIndex&) override {}
    void setInitialPlacement(std::optional<TopPlacement>) override {}
    QCoro::Task<> externalFileChanged() override { co_return; }
    std::string text() const override { return text_; }
    std::string base() const override { return {}; }
    void setText(const std::string& text) override { text_ = text; }
    // Suspends for 300 ms before writing. A comparison that read the file without waiting for this
    // task would still find the old text, which is the mistake that the last test would show.
    QCoro::Task<> saveIfNeeded() override {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(300);
        co_await timer;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // when the task finishes.
        std::ofstream(record_.path, std::ios::binary | std::ios::trunc) << text_;
    }

private:
    DocumentRecord record_;
    std::string text_;
};

class CompareTest : public ModelTest {
protected:
    // Launches a model over files that the test has already written and marks one of them as
    // shown. The mark is set by hand, because compareWithPreviousVersion() takes no document and
    // depends on what the reader shows.
    DocumentRecord launchedWith(const std::string& relative) {
        auto& created = makeModel();
        launch(created);
        auto service = created.service();
        auto path = home + "/" + relative;
        auto found = service->queries([&](LibraryQueries& queries) { return queries.document(path); });
        // ASSERT cannot be used in a function that returns a value, so a miss is only recorded
        // here and value_or() below returns an empty record.
        EXPECT_TRUE(found);
        reader->shown = found;
        return found.value_or(DocumentRecord{});
    }
};

TEST_F(CompareTest, WithoutAnOlderTextTheModelSaysSoAndTheReaderIsLeftAlone) {
    writeLibrary({{"notes/plan.md", "# 计划\n\n第一版\n"}});
    auto record = launchedWith("notes/plan.md");

    // The file has been indexed once and not changed since, so there is no earlier version to
    // offer.
    model->compareWithPreviousVersion();
    ASSERT_TRUE(waitUntil([&] { return model->notice().has_value(); }));
    EXPECT_EQ(model->notice(), noHistory);
    EXPECT_EQ(model->noticeKind(), NoticeKind::refusal);

    struct Case {
        const char* name;
        AppModel::ComparisonSource source;
    };
    for (const auto& item : {Case{"git outside any repository", AppModel::ComparisonSource::git()},
                             Case{"never seen", AppModel::ComparisonSource::lastSeen()}}) {
        SCOPED_TRACE(item.name);
        // The notice from the previous attempt would otherwise end the wait below at once.
        model->setNotice(std::nullopt);
        model->compare(record, item.source);
        ASSERT_TRUE(waitUntil([&] { return model->notice().has_value(); }));
        EXPECT_EQ(model->notice(), noOlderText);
        EXPECT_EQ(model->noticeKind(), NoticeKind::refusal);
    }
    // None of the three attempts may hand the reader a comparison.
    EXPECT_TRUE(reader->comparisons.empty());

    // Nothing shown: nothing happens.
    reader->shown.reset();
    model->setNotice(std::nullopt);
    model->compareWithPreviousVersion();
    // There is no event to wait for when nothing should happen, so pending work is run to its end
    // before the check.
    settle();
    EXPECT_FALSE(model->notice());
}

TEST_F(CompareTest, TheCommittedTextIsComparedWithTheFileAfterTheEditorHasSaved) {
    writeLibrary({{"project/docs/plan.md", "# 计划\n\n提交的版本\n"}});
    auto project = home + "/project";
    ASSERT_NO_FATAL_FAILURE(git(project, {"init", "-q"}));
    ASSERT_NO_FATAL_FAILURE(git(project, {"add", "docs/plan.md"}));
    ASSERT_NO_FATAL_FAILURE(git(project, {"commit", "-q", "-m", "计划"}));
    // The file is changed after the commit and before the launch, so the committed text and the
    // text on disk differ and cannot be mistaken for each other.
    writeNote("project/docs/plan.md", "# 计划\n\n磁盘上的版本\n");
    auto record = launchedWith("project/docs/plan.md");

    // No editor is open in this first comparison, so the newer side must come straight from the
    // file.
    model->compare(record, AppModel::ComparisonSource::git());
    ASSERT_TRUE(waitUntil([&] { return reader->comparisons.size() == 1; }));
    EXPECT_EQ(reader->comparisons[0].title, "Git 里已提交的版本 → 现在");
    EXPECT_EQ(reader->comparisons[0].oldText, "# 计划\n\n提交的版本\n");
    EXPECT_EQ(reader->comparisons[0].newText, "# 计划\n\n磁盘上的版本\n");

    // With unsaved text in the editor: the editing ends, and the newer side is what it saved.
    auto editor = std::make_shared<SlowSavingEditor>(record, "# 计划\n\n还没保存的版本\n");
    // The editor holds a third text, found neither in the commit nor on disk, so the newer side
    // can only match if the save came first.
    model->setEditor(editor);
    model->compare(record, AppModel::ComparisonSource::git());
    // Checked without waiting: the editor is gone as soon as compare() returns, although its save
    // still takes 300 ms. The comparison itself arrives later and is waited for below.
    EXPECT_EQ(model->editor(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return reader->comparisons.size() == 2; }));
    EXPECT_EQ(reader->comparisons[1].newText, "# 计划\n\n还没保存的版本\n");
    EXPECT_FALSE(model->notice());
}

} // namespace
} // namespace quillet::testing
