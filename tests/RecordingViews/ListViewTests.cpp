// The recordings list, its detail column and the record button over the real hub, recorder and
// documents, driven by the fake microphone and recogniser: the empty state, drops and the import
// panel, the right-click menu, the badges, the column following the selection and a recording's
// save, the button through every phase, and the notice alert.
#include "HubTestSupport.hpp"
#include "Views/Color.hpp"
#include "Views/EmptyState/EmptyState.hpp"
#include "Views/Recording/RecordButton.hpp"
#include "Views/Recording/RecordingDetailColumn.hpp"
#include "Views/Recording/RecordingDetailView.hpp"
#include "Views/Recording/RecordingListView.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>

namespace quillet::testing {
namespace {

using State = Recording::State;
using Kind = Recorder::Phase::Kind;

// Puts the recordings list, the detail column and the record button over one started hub and
// checks that each follows it. startWith() comes first, since the widgets are built from the model
// and hub it creates; a test then makes just the widgets it needs. Input arrives as clicks, drops,
// menu entries and hub calls, and the outcome is read from the hub's recordings and selection, the
// model's notice or the widgets themselves. Imports and captures finish later, so tests wait for a
// condition or drain pending work before they look.
class RecordingViewsList : public HubTest {
protected:
    // The widgets were built over the hub and the model, so they go before the base fixture winds
    // down. The drain in between lets work they left queued run out first.
    void TearDown() override {
        list.reset();
        column.reset();
        button.reset();
        drain();
        HubTest::TearDown();
    }

    // The hub started over a model.
    void startWith() {
        // The order is fixed: the hub is started with a pointer to the model, so both must exist
        // by then.
        makeModel();
        makeHub();
        startHub(model.get());
    }
    RecordingListView& makeList() {
        list = std::make_unique<RecordingListView>(*model, *hub);
        list->resize(360, 480);
        // Replaces the step that would open a file manager; the paths are collected for the test
        // to compare.
        list->reveal = [this](const std::string& path) { revealed.push_back(path); };
        return *list;
    }
    RecordingDetailColumn& makeColumn() {
        column = std::make_unique<RecordingDetailColumn>(*hub);
        return *column;
    }
    // A recording started and capturing; its first save put it into the list.
    Recording liveRecording() {
        // Capturing and the first save are separate events, so both are awaited. front() is taken
        // as the live recording because the list runs newest first.
        hub->record();
        EXPECT_TRUE(waitUntil([&] { return hub->recorder().phase().kind == Kind::recording; }));
        EXPECT_TRUE(waitUntil([&] { return !hub->recordings().empty(); }));
        return hub->recordings().front();
    }
    // The content is plain text whatever the name says. With ".txt" it is a file the list should
    // filter out, and with ".mp3" one that passes by name but cannot be read as audio.
    std::string writeText(const std::string& name) {
        const std::string path = home + "/in/" + name;
        std::filesystem::create_directories(home + "/in");
        std::ofstream(path) << "不是声音";
        return path;
    }
    // Sends a drag over the list and then drops it; whether the drop was taken.
    bool drop(const QList<QUrl>& urls, bool* highlighted = nullptr) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list.get(), &enter);
        // Read between the two events, because the drop puts the highlight out again.
        if (highlighted) *highlighted = list->isTargeted();
        QDropEvent dropped(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // sendEvent() returns after the list has handled the event, so the acceptance can be read
        // at once and the data on the stack lives long enough.
        QApplication::sendEvent(list.get(), &dropped);
        return dropped.isAccepted();
    }
    // A missing empty state or title gives an empty string, so a comparison fails cleanly instead
    // of following a null pointer.
    static QString emptyTitle(EmptyState* state) {
        return state && state->titleLabel() ? state->titleLabel()->text() : QString();
    }

    std::unique_ptr<RecordingListView> list;
    std::unique_ptr<RecordingDetailColumn> column;
    std::unique_ptr<RecordButton> button;
    std::vector<std::string> revealed;
};

TEST_F(RecordingViewsList, NoRecordingsShowTheEmptyStatesAndACountOfNothing) {
    startWith();
    auto& view = makeList();
    auto& detail = makeColumn();
    EXPECT_EQ(emptyTitle(view.placeholder()), "还没有录音");
    EXPECT_EQ(view.placeholder()->descriptionLabel()->text(), "点工具栏的录音按钮开始");
    EXPECT_EQ(view.windowTitle(), "录音 — 0 段");
    EXPECT_EQ(detail.content(), RecordingDetailColumn::Content::nothing);
    EXPECT_EQ(emptyTitle(detail.placeholder()), "选择一段录音");
    EXPECT_EQ(detail.placeholder()->descriptionLabel()->text(),
              "润色、总结，再勾选需要的内容导出成 Markdown");

    // The first recording takes the empty state away and counts.
    hub->upsert(storeRecording("2025-03-01 083000", State::ready, 2.0));
    // The first upsert removes the placeholder altogether instead of hiding it, and does so
    // without any waiting.
    EXPECT_EQ(view.placeholder(), nullptr);
    EXPECT_EQ(view.windowTitle(), "录音 — 1 段");
    EXPECT_EQ(view.listView()->model()->rowCount(), 1);
}

TEST_F(RecordingViewsList, EachStateHasItsBadge) {
    Recording recording;
    struct Case {
        State state;
        std::optional<std::string> exportedPath;
        std::optional<QString> badge;
    };
    // The state decides before the export path: a recording still waiting for its transcription
    // keeps "待转写" even with a path, and "已导出" needs both the ready state and a path. Ready without
    // a path has no badge.
    const Case cases[] = {
        {State::recording, std::nullopt, "录音中"},
        {State::needsTranscription, std::nullopt, "待转写"},
        {State::needsTranscription, "/notes/a.md", "待转写"},
        {State::ready, "/notes/a.md", "已导出"},
        {State::ready, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        recording.state = c.state;
        recording.exportedPath = c.exportedPath;
        const auto badge = RecordingListView::status(recording);
        EXPECT_EQ(badge ? std::optional(badge->text) : std::nullopt, c.badge)
            << storedName(c.state) << " exported " << c.exportedPath.has_value();
    }
    EXPECT_EQ(RecordingListView::status({.state = State::ready, .exportedPath = "x"})->colour,
              Color::success());
    EXPECT_EQ(RecordingListView::status({.state = State::needsTranscription})->colour, Color::warning());
}

TEST_F(RecordingViewsList, ADropImportsOnlyItsAudioFilesAndOneWithoutAnyIsRefused) {
    startWith();
    auto& view = makeList();
    const std::string audio = home + "/in/会议.wav";
    writeAudio(audio, 1.0);
    const std::string text = writeText("说明.txt");

    bool highlighted = false;
    // The text file comes first, so the filter must carry on past a file it leaves out to reach
    // the audio.
    EXPECT_TRUE(drop({QUrl::fromLocalFile(QString::fromStdString(text)),
                      QUrl::fromLocalFile(QString::fromStdString(audio))},
                     &highlighted));
    EXPECT_TRUE(highlighted) << "files over the list light it up";
    EXPECT_FALSE(view.isTargeted());
    // The selection is awaited along with the recording, so that the import has got as far as
    // choosing its result.
    ASSERT_TRUE(waitUntil([&] { return hub->recordings().size() == 1 && hub->selectedID(); }));
    // "会议.wav" is split: the stem becomes the title and the extension is kept separately.
    EXPECT_EQ(hub->recordings()[0].title, "会议");
    EXPECT_EQ(hub->recordings()[0].audioExtension, "wav");
    // A notice could still arrive late, so pending work is run before its absence is checked.
    drain();
    EXPECT_FALSE(model->notice()) << "the text file was never handed to the import";

    // Nothing but other files, a folder named like audio and a remote address: refused, unchanged.
    std::filesystem::create_directories(home + "/in/folder.mp3");
    highlighted = false;
    EXPECT_FALSE(drop({QUrl::fromLocalFile(QString::fromStdString(writeText("notes.md"))),
                       QUrl::fromLocalFile(QString::fromStdString(home + "/in/folder.mp3")),
                       QUrl("https://example.com/talk.mp3")},
                      &highlighted));
    // Dragging lights the list up for files of every kind; what they are is sorted out at the
    // drop.
    EXPECT_TRUE(highlighted);
    EXPECT_FALSE(view.isTargeted()) << "the highlight goes with the refused drop";
    drain();
    EXPECT_EQ(hub->recordings().size(), 1u);
    EXPECT_FALSE(model->notice());
}

TEST_F(RecordingViewsList, TheImportPanelHandsOverTheChosenFilesAndACancelDoesNothing) {
    startWith();
    auto& view = makeList();
    EXPECT_EQ(view.actions(), QList<QAction*>{view.importAction()}) << "its one toolbar item";
    EXPECT_EQ(view.importAction()->text(), "导入音频");
    EXPECT_EQ(view.importAction()->toolTip(), "导入音频文件并在本机转写");
    EXPECT_TRUE(RecordingListView::audioNameFilter().contains("*.mp3"));
    EXPECT_TRUE(RecordingListView::audioNameFilter().contains("*.caf"));

    int asked = 0;
    QStringList chosen;
    // Stands in for the file dialog. It returns the captured list, still empty at the first
    // trigger, which is what a cancelled dialog gives, and filled before the second.
    view.chooseAudioFiles = [&](QWidget*) {
        ++asked;
        return chosen;
    };
    view.importAction()->trigger();
    drain();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(hub->recordings().empty());

    writeAudio(home + "/in/a.wav", 1.0);
    writeAudio(home + "/in/b.wav", 1.0);
    chosen = {QString::fromStdString(home + "/in/a.wav"), QString::fromStdString(home + "/in/b.wav")};
    view.importAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return hub->recordings().size() == 2 && hub->selectedID(); }));
    // The last import is selected, and the list shows it so.
    const auto selected = view.listView()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    // A row number serves directly as an index into the hub's recordings, since the view keeps the
    // hub's order.
    EXPECT_EQ(hub->recordings()[std::size_t(selected[0].row())].id, *hub->selectedID());
}

TEST_F(RecordingViewsList, TheMenuOfTheRecordingUnderWayRevealsButNeverTrashes) {
    startWith();
    auto& view = makeList();
    const Recording live = liveRecording();
    // The menu has no parent here, so the test owns it and has to delete it.
    std::unique_ptr<QMenu> menu(view.contextMenu(live.id, nullptr));
    ASSERT_TRUE(menu);
    const auto actions = menu->actions();
    // The separator counts as an action, which puts the trash entry at index 2.
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "在文件管理器中显示");
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), "移到废纸篓");
    // The entry stays in the menu but is disabled, as the recorder is still writing this
    // recording.
    EXPECT_FALSE(actions[2]->isEnabled());
    actions[0]->trigger();
    // The expected path is worked out by a store over the same folder, not taken from the view.
    EXPECT_EQ(revealed, std::vector<std::string>{RecordingStore(recordingsFolder).audioURL(live)});
    EXPECT_TRUE(revealed.front().ends_with(live.id + ".caf"));

    // A saved recording can go to the Trash from the same menu; an unknown id has no menu.
    const Recording saved = storeRecording("2025-01-01 090000", State::ready, 1.0, "caf", 1735722000);
    hub->upsert(saved);
    std::unique_ptr<QMenu> other(view.contextMenu(saved.id, nullptr));
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->actions()[2]->isEnabled());
    other->actions()[2]->trigger();
    // One recording left is the live one. The trashed one is gone from the list without waiting,
    // and its metadata file from the folder.
    EXPECT_EQ(hub->recordings().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(RecordingStore(recordingsFolder).metadataURL(saved.id)));
    EXPECT_EQ(view.contextMenu("nothing here", nullptr), nullptr);
}

TEST_F(RecordingViewsList, TheSelectionIsTheHubsBothWays) {
    startWith();
    // The last argument orders the list, newest first: "b" with 2000 takes row 0 and "a" with 1000
    // takes row 1, so choosing row 1 below must give "a".
    hub->upsert(storeRecording("a", State::ready, 1.0, "caf", 1000));
    hub->upsert(storeRecording("b", State::ready, 1.0, "caf", 2000));
    auto& view = makeList();
    auto* rows = view.listView();
    rows->selectionModel()->setCurrentIndex(rows->model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(hub->selectedID(), std::optional<std::string>("a"));
    hub->setSelectedID("b");
    // value(0) yields an invalid index with row -1 when nothing is selected, so a lost selection
    // fails the check instead of crashing.
    EXPECT_EQ(rows->selectionModel()->selectedRows().value(0).row(), 0);
    // A change of the list keeps the selection where it is.
    hub->upsert(storeRecording("c", State::ready, 1.0, "caf", 3000));
    EXPECT_EQ(hub->selectedID(), std::optional<std::string>("b"));
    // "c" with 3000 goes in at row 0 and pushes "b" from row 0 to row 1. The selection follows the
    // id, not the row number.
    EXPECT_EQ(rows->selectionModel()->selectedRows().value(0).row(), 1);
    hub->setSelectedID(std::nullopt);
    EXPECT_TRUE(rows->selectionModel()->selectedRows().isEmpty());
}

TEST_F(RecordingViewsList, TheColumnSaysRecordingUntilTheRecordingIsSavedThenShowsItsDetail) {
    startWith();
    // An older recording, kept to be the other selection further down.
    hub->upsert(storeRecording("2025-01-01 090000", State::ready, 1.0, "caf", 1000));
    auto& detail = makeColumn();
    const std::string live = liveRecording().id;
    hub->setSelectedID(live);
    EXPECT_EQ(detail.content(), RecordingDetailColumn::Content::recording);
    EXPECT_EQ(emptyTitle(detail.placeholder()), "正在录音");
    EXPECT_EQ(detail.placeholder()->descriptionLabel()->text(), "结束后在这里润色、总结和导出");
    EXPECT_EQ(detail.detailView(), nullptr);

    // Autosaves while capturing change nothing; the final save brings the detail.
    ASSERT_TRUE(rig.input->feed(tone(1.0, loud)));
    drain();
    EXPECT_EQ(detail.content(), RecordingDetailColumn::Content::recording);
    // The await covers the final save, after which the state is ready. The column must change by
    // itself, as the selection is not set again.
    await(hub->stopRecording());
    ASSERT_EQ(hub->recordings().front().state, State::ready);
    EXPECT_EQ(detail.content(), RecordingDetailColumn::Content::detail);
    RecordingDetailView* shown = detail.detailView();
    ASSERT_NE(shown, nullptr);
    // The view has to show the hub's own document for this id, not a second one with its own jobs
    // and edits.
    EXPECT_EQ(shown->document(), hub->document(live));
    EXPECT_FALSE(shown->inPanel());

    // The same selection keeps its view through changes of the list; another builds a new one.
    hub->upsert(storeRecording("2025-02-01 090000", State::ready, 1.0, "caf", 2000));
    // The same pointer proves the view was kept; rebuilding it on every change of the list would
    // throw away what the user was doing in it.
    EXPECT_EQ(detail.detailView(), shown);
    hub->setSelectedID("2025-01-01 090000");
    ASSERT_NE(detail.detailView(), nullptr);
    EXPECT_NE(detail.detailView(), shown);
    EXPECT_EQ(detail.detailView()->document(), hub->document("2025-01-01 090000"));
    EXPECT_EQ(detail.actions().size(), 1) << "the record button as its toolbar item";

    hub->setSelectedID("an id nobody has");
    EXPECT_EQ(detail.content(), RecordingDetailColumn::Content::nothing);
    EXPECT_EQ(emptyTitle(detail.placeholder()), "选择一段录音");
}

TEST_F(RecordingViewsList, TheRecordButtonFollowsEveryPhaseAndPulsesOnlyWhileRecording) {
    startWith();
    button = std::make_unique<RecordButton>(*hub);
    struct Seen {
        Kind phase;
        QString text;
        bool red;
        bool pulsing;
    };
    std::vector<Seen> seen;
    // The button was built first, so slots it attached to this signal run before this one, and
    // each entry holds the look that belongs to the new phase.
    QObject::connect(&hub->recorder(), &Recorder::phaseChanged, button.get(), [&] {
        seen.push_back(
            {hub->recorder().phase().kind, button->text(), button->shownLook().red, button->isAnimating()});
    });
    EXPECT_EQ(button->objectName(), "recordButton");
    EXPECT_EQ(button->text(), "录音");
    EXPECT_EQ(button->toolTip(), "录音并转成文字（Ctrl+Alt+R）");
    EXPECT_FALSE(button->isAnimating());

    auto permission = pendingAnswer();
    // Queued before the click: the unanswered permission holds the recorder in the preparing phase
    // until the test answers it.
    rig.permissions.push_back(permission);
    button->click();
    EXPECT_EQ(panelShows, 1) << "the button goes through the hub's record";
    ASSERT_TRUE(waitUntil([&] { return hub->recorder().phase().kind == Kind::preparing; }));
    answer(*permission, true);
    ASSERT_TRUE(waitUntil([&] { return hub->recorder().phase().kind == Kind::recording; }));
    EXPECT_EQ(button->toolTip(), "正在录音，点一下展开录音面板");
    // Neither call is awaited, yet each adds its own entry to the phases seen.
    hub->recorder().pause();
    hub->recorder().resume();
    ASSERT_TRUE(rig.input->feed(tone(1.0, loud)));
    drain();
    await(hub->stopRecording());

    // Red lasts from preparing to finishing, while the pulse belongs to the recording phase alone:
    // it stops for the pause and comes back on resuming.
    const std::vector<std::tuple<Kind, QString, bool, bool>> expected{
        {Kind::preparing, "正在录音", true, false}, {Kind::recording, "正在录音", true, true},
        {Kind::paused, "正在录音", true, false},    {Kind::recording, "正在录音", true, true},
        {Kind::finishing, "正在录音", true, false}, {Kind::idle, "录音", false, false},
    };
    // The sizes must match before the loop, which uses one index for both lists.
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(std::tuple(seen[i].phase, seen[i].text, seen[i].red, seen[i].pulsing), expected[i]) << i;

    // A refused start fails: the button offers recording again.
    auto refusal = pendingAnswer();
    // The phases seen so far have been compared already, so those added by this second start do
    // not matter.
    rig.permissions.push_back(refusal);
    button->click();
    answer(*refusal, false);
    ASSERT_TRUE(waitUntil([&] { return hub->recorder().phase().kind == Kind::failed; }));
    EXPECT_EQ(button->text(), "录音");
    EXPECT_FALSE(button->shownLook().red);
    EXPECT_EQ(RecordButton::look(Kind::failed), RecordButton::look(Kind::idle));
}

TEST_F(RecordingViewsList, TheHubsNoticeComesUpOnceAndGoesWithOK) {
    startWith();
    auto& view = makeList();
    // The alert belongs to a list that is on screen, so this test shows the view where the others
    // leave it hidden.
    view.show();
    EXPECT_EQ(view.noticeAlert(), nullptr);
    // An import that fails sets the notice through the hub.
    const std::string broken = writeText("坏的.mp3");
    // Handed straight to the hub, past the list's own filter. The name looks like audio, so it is
    // the reading of the content that fails.
    await(hub->importAudio({broken}));
    ASSERT_TRUE(model->notice());
    QMessageBox* alert = view.noticeAlert();
    ASSERT_NE(alert, nullptr);
    // A failed import is no "完成".
    EXPECT_EQ(alert->text(), "未能完成");
    EXPECT_EQ(alert->icon(), QMessageBox::Warning);
    EXPECT_EQ(alert->informativeText(), "“坏的.mp3”无法导入：不是能读取的音频文件。");
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons()[0]->text(), "好");
    alert->buttons()[0]->click();
    // The alert is cleared away by queued work, not within the click.
    drain();
    EXPECT_FALSE(model->notice());
    EXPECT_EQ(view.noticeAlert(), nullptr);
    // A second round catches an alert raised again by the clearing of the notice itself.
    drain();
    EXPECT_EQ(view.noticeAlert(), nullptr) << "it does not come back";

    // Closed any other way, it clears the notice all the same.
    model->setNotice("上次有 1 段录音意外中断");
    ASSERT_NE(view.noticeAlert(), nullptr);
    // reject() is what a dialog does on Escape or when its window is closed, with no button
    // pressed.
    view.noticeAlert()->reject();
    drain();
    EXPECT_FALSE(model->notice());
}

} // namespace
} // namespace quillet::testing
