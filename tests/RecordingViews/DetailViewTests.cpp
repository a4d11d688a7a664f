// The detail view around the tabs: the header's title and facts, the tab picker with the
// regenerate button and the AI note, a failed job hiding content, the cloud key sheet for the
// document's key requests, and the drag strip of the panel form.
#include "DetailTestSupport.hpp"
#include "Support/Format.hpp"
#include "Views/Recording/ExportColumn.hpp"
#include "Views/Recording/TabContent.hpp"
#include "Views/Sheets/CloudKeySheet.hpp"

#include <QLineEdit>
#include <QTabBar>
#include <QTest>

namespace quillet::testing {
namespace {

using KeyRequest = RecordingDocument::KeyRequest;

// The helpers report what a user would see: hidden widgets count as absent, even when they still
// exist. They read the current `view`, so show() must come first.
class RecordingViewDetail : public DetailTest {
protected:
    // The caption of the visible placeholder's button, or an empty string when no placeholder
    // offers one.
    QString placeholderButton() {
        for (auto* button : view->tabContent()->findChildren<QPushButton*>("placeholderAction"))
            if (button->isVisibleTo(view.get())) return button->text();
        return {};
    }
    bool regenerateShown() { return view->regenerateButton()->isVisibleTo(view.get()); }
    // Folds visibility and text into one value, so a single comparison covers both a hidden note
    // and a wrong one.
    std::optional<QString> note() {
        auto* label = view->aiNoteLabel();
        return label->isVisibleTo(view.get()) ? std::optional(label->text()) : std::nullopt;
    }
    // The sheet may open some time after the request, hence the wait. The wait's result is
    // dropped; a timeout shows as a null return, which callers must assert on.
    CloudKeySheet* waitForSheet() {
        waitUntil([&] { return view->keySheet() != nullptr; }, 3000);
        return view->keySheet();
    }
};

TEST_F(RecordingViewDetail, TheHeaderEditsTheTitleAndStatesTheFacts) {
    Recording silent = recording(State::ready, {});
    // 75 seconds reads as 01:15. Without segments the facts end there, with no character count.
    silent.duration = 75;
    auto& quiet = open(silent);
    show(quiet);
    const QStringList parts = view->factsLine()->text().split(" · ");
    ASSERT_EQ(parts.size(), 2) << view->factsLine()->text().toStdString();
    EXPECT_EQ(parts[0], Format::mediumDateTime(silent.createdAt));
    EXPECT_EQ(parts[1], "01:15");

    // The count is in characters, not bytes: 600 + 4 = 604, whereas the four Chinese characters
    // alone take 12 bytes in UTF-8.
    Recording spoken = recording(State::ready, {{0, 2, std::string(600, 'a')}, {2, 4, "你好世界"}});
    auto& document = open(spoken);
    show(document);
    EXPECT_TRUE(view->factsLine()->text().endsWith(" · 604 字"));
    // With everything selected, the committed text replaces the stored title instead of being
    // inserted into it.
    view->titleField()->selectAll();
    typeText(view->titleField(), "周会");
    EXPECT_EQ(document.title(), "周会");
    EXPECT_EQ(view->titleField()->placeholderText(), "标题");
}

TEST_F(RecordingViewDetail, TheTabPickerAndTheDocumentAgree) {
    auto& document = open(recording(State::ready, {{0, 2, "一"}}));
    show(document);
    QTabBar* tabs = view->tabPicker();
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), "原文");
    EXPECT_EQ(tabs->tabText(1), "润色");
    EXPECT_EQ(tabs->tabText(2), "总结");
    // The picker drives the document here, and the document drives the picker below; each
    // direction needs its own connection. The placeholder's caption shows that the content
    // followed as well.
    tabs->setCurrentIndex(2);
    EXPECT_EQ(document.tab(), Tab::summary);
    EXPECT_EQ(placeholderButton(), "生成总结");
    document.setTab(Tab::polished);
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(placeholderButton(), "生成润色");
}

TEST_F(RecordingViewDetail, RegenerateAndTheAINoteNeedTheTabsContent) {
    struct Case {
        const char* name;
        Tab tab;
        std::vector<Recording::Segment> segments;
        // None and an empty string are different inputs, though both count as no polished text.
        std::optional<std::string> polished;
        std::optional<RecordingSummary> summary;
        std::optional<QString> regenerate; // the button's caption; none when hidden
        std::optional<QString> note;
    };
    // A summary counts as content as soon as it exists, even with all its lists empty, but an
    // empty polished text does not. The transcript never carries the AI note, because it is not
    // generated by the AI.
    const Case cases[] = {
        {"no segments", Tab::transcript, {}, {}, {}, std::nullopt, std::nullopt},
        {"segments", Tab::transcript, {{0, 2, "一"}}, {}, {}, "重新转写", std::nullopt},
        {"empty summary", Tab::summary, {{0, 2, "一"}}, {}, RecordingSummary{}, "重新生成", "总结由 AI 生成"},
        {"empty polished text", Tab::polished, {{0, 2, "一"}}, "", {}, std::nullopt, std::nullopt},
        {"polished text", Tab::polished, {{0, 2, "一"}}, "一。", {}, "重新生成", "润色由 AI 生成"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording made = recording(State::ready, c.segments);
        made.polished = c.polished;
        made.summary = c.summary;
        auto& document = open(made);
        // The tab is set explicitly because the document may open on another one, as it does when
        // a summary exists.
        document.setTab(c.tab);
        show(document);
        EXPECT_EQ(regenerateShown() ? std::optional(view->regenerateButton()->text()) : std::nullopt,
                  c.regenerate);
        EXPECT_EQ(note(), c.note);
        if (c.polished && c.polished->empty()) {
            EXPECT_EQ(placeholderButton(), "生成润色");
        }
    }
    // This reads the view left by the last case, which shows polished text. Reordering the cases
    // or resetting the view in the loop would break it.
    EXPECT_EQ(view->regenerateButton()->toolTip(), "让 AI 重新润色一遍");
    view->tabPicker()->setCurrentIndex(0);
    EXPECT_EQ(view->regenerateButton()->toolTip(), "用本机转写把整段音频重新转一遍");
    EXPECT_FALSE(view->regenerateButton()->icon().isNull());
}

TEST_F(RecordingViewDetail, RegeneratingHidesTheButtonWhileTheJobRuns) {
    // Holds the model's answer back, so that the job is still running when the checks after the
    // click are made.
    llm->close();
    Recording made = recording(State::ready, {{0, 2, "一"}});
    // The old summary makes the document open on the summary tab and gives the regenerate button
    // something to regenerate.
    made.summary = RecordingSummary{"旧", {"旧摘要"}, {}, {}};
    auto& document = open(made);
    show(document);
    ASSERT_TRUE(regenerateShown());
    view->regenerateButton()->click();
    EXPECT_TRUE(document.summaryJob().isRunning());
    EXPECT_FALSE(regenerateShown());
    EXPECT_EQ(note(), "总结由 AI 生成") << "the content is still there, only hidden by the progress";
    llm->open();
    ASSERT_TRUE(waitUntil([&] { return !document.summaryJob().isRunning(); }));
    EXPECT_TRUE(regenerateShown());
    EXPECT_TRUE(visibleTexts(view->tabContent()).contains("讨论了发布"));
}

TEST_F(RecordingViewDetail, AFailedSummaryHidesTheOldOneBehindRetry) {
    // Without a transcript the summary job fails at once, with the document's message.
    Recording made = recording(State::ready, {});
    made.summary = RecordingSummary{"旧", {"旧摘要"}, {}, {}};
    auto& document = open(made);
    show(document);
    // The old summary shows first although there is no transcript, so its absence later is due to
    // the failure.
    ASSERT_TRUE(visibleTexts(view->tabContent()).contains("旧摘要"));
    ASSERT_TRUE(finished(document.start(Tab::summary)));
    ASSERT_EQ(document.summaryJob().kind, Job::Kind::failed);
    EXPECT_FALSE(visibleTexts(view->tabContent()).contains("旧摘要"));
    EXPECT_TRUE(
        visibleTexts(view->tabContent()).contains(QString::fromUtf8(RecordingDocument::noTranscriptMessage)));
    EXPECT_EQ(placeholderButton(), "重试");
    // The button needs content in the tab, so its presence shows that the failure hid the old
    // summary and did not erase it.
    EXPECT_TRUE(regenerateShown());
}

// saveTitle depends only on the request, so no view or fixture is needed.
TEST(RecordingViewKeySheet, TheConfirmTitleNamesWhatResumes) {
    EXPECT_EQ(RecordingDetailView::saveTitle(KeyRequest::exportNote()), "保存并导出");
    EXPECT_EQ(RecordingDetailView::saveTitle(KeyRequest::generate(RecordingDocument::Tab::summary)),
              "保存并总结");
    EXPECT_EQ(RecordingDetailView::saveTitle(KeyRequest::generate(RecordingDocument::Tab::polished)),
              "保存并润色");
}

TEST_F(RecordingViewDetail, AKeyRequestOfTheExportOpensTheSheetThatSavesAndExports) {
    // With the on-device model unavailable, generating a summary needs a cloud key.
    onDeviceAvailable = false;
    auto& appModel = makeModel();
    startHub(&appModel);
    auto& document = open(recording(State::ready, {{0, 2, "一"}}));
    // The export includes the summary and the recording has none, so the export must generate one
    // first and runs into the missing key.
    document.setOptions({Options::summary | Options::properties});
    show(document);
    view->exportColumn()->findChild<QPushButton*>("exportButton")->click();
    CloudKeySheet* sheet = waitForSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->confirmButton()->text(), "保存并导出");
    EXPECT_EQ(document.summaryJob().kind, Job::Kind::needsKey);
    // The export job ends instead of waiting for the key, and the sheet has to outlive it.
    ASSERT_TRUE(waitUntil([&] { return !document.exportJob().isRunning(); }));
    EXPECT_TRUE(sheet->isVisible());

    // The key checks out; the export then goes on, summary first.
    sheet->presenter().setSaver([this](std::string, std::string) -> QCoro::Task<> {
        // This saver keeps no key; it makes the on-device model available, which is what lets the
        // resumed summary succeed.
        onDeviceAvailable = true;
        co_return;
    });
    QTest::keyClicks(sheet->keyField(), "sk-test");
    sheet->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return document.exportedURL().has_value(); }));
    EXPECT_FALSE(document.keyRequest());
    EXPECT_TRUE(document.recording().summary);
    EXPECT_TRUE(std::filesystem::exists(*document.exportedURL()));
}

TEST_F(RecordingViewDetail, DismissingTheSheetLeavesAButtonThatAsksAgain) {
    onDeviceAvailable = false;
    auto& document = open(recording(State::ready, {{0, 2, "一"}}));
    document.setTab(Tab::summary);
    show(document);
    ASSERT_TRUE(finished(document.start(Tab::summary)));
    CloudKeySheet* first = waitForSheet();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->confirmButton()->text(), "保存并总结");
    // Copied now, because dismissing the sheet clears the request it is read from.
    const QUuid firstID = document.keyRequest()->id;

    first->cancelButton()->click();
    EXPECT_FALSE(document.keyRequest()) << "closing the sheet clears the request";
    EXPECT_EQ(view->keySheet(), nullptr);
    // The job still waits for a key after the dismissal, so the tab keeps a button to ask again.
    EXPECT_EQ(placeholderButton(), QString::fromUtf8(TabContent::keyButton));
    EXPECT_TRUE(visibleTexts(view->tabContent()).contains("本机模型暂时不可用。"));

    visibleButton(view->tabContent(), QString::fromUtf8(TabContent::keyButton))->click();
    ASSERT_TRUE(document.keyRequest());
    // Asking again makes a request with a new id, so it can be told apart from the dismissed one.
    EXPECT_NE(document.keyRequest()->id, firstID);
    CloudKeySheet* second = waitForSheet();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->confirmButton()->text(), "保存并总结");

    // A button left from a moment ago asks for nothing once the job no longer waits for a key.
    second->reject();
    // A QPointer turns null when its widget is deleted, so the asserts below can tell a lingering
    // button from a deleted one.
    QPointer<QPushButton> stale = visibleButton(view->tabContent(), QString::fromUtf8(TabContent::keyButton));
    ASSERT_TRUE(stale);
    onDeviceAvailable = true;
    // Keeps the new job running, so the click on the old button lands after the job has stopped
    // needing a key.
    llm->close();
    (void)document.start(Tab::summary);
    ASSERT_TRUE(document.summaryJob().isRunning());
    // The button has left the tab's content but is not yet deleted. Processing events between
    // taking the pointer and this click could delete it and end the test here.
    ASSERT_TRUE(stale);
    stale->click();
    EXPECT_FALSE(document.keyRequest());
    llm->open();
    ASSERT_TRUE(waitUntil([&] { return !document.summaryJob().isRunning(); }));
}

TEST_F(RecordingViewDetail, OnlyThePanelFormHasTheDragStrip) {
    auto& document = open(recording(State::ready, {{0, 2, "一"}}));
    show(document, true);
    QWidget* strip = view->dragStrip();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->geometry(), QRect(0, 0, view->width(), RecordingDetailView::dragStripHeight));
    // childAt returns the topmost child at the point, so this fails if the content is stacked over
    // the strip.
    EXPECT_EQ(view->childAt(view->width() / 2, 5), strip) << "it lies above the content";
    view->resize(800, 580);
    // The strip follows the view's width after a resize, not only at construction.
    EXPECT_EQ(strip->width(), 800);

    show(document, false);
    // The other form has no strip at all, not a hidden one; the search by name below confirms it
    // apart from the accessor.
    EXPECT_EQ(view->dragStrip(), nullptr);
    EXPECT_EQ(view->findChild<QWidget*>("dragStrip"), nullptr);
}

} // namespace
} // namespace quillet::testing
