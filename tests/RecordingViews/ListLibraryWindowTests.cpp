// The recordings in the library window: nothing of them without the application's offer, and
// with it the sidebar's "录音" row with its count, the record button in the reader's toolbar,
// and the two recording columns with their toolbar items while the row is selected and no
// search runs. Also takes the window's picture with a few recordings for the reviewer.
#include "HubTestSupport.hpp"
#include "Views/DocumentListView/DocumentListView.hpp"
#include "Views/LibraryView/LibraryView.hpp"
#include "Views/LibraryView/RecordingOffer.hpp"
#include "Views/LibraryView/SidebarCount.hpp"
#include "Views/LibraryView/SidebarView.hpp"
#include "Views/ReaderTools/ReaderToolbar.hpp"
#include "Views/ReaderView/ReaderView.hpp"
#include "Views/Recording/RecordButton.hpp"
#include "Views/Recording/RecordingDetailColumn.hpp"
#include "Views/Recording/RecordingListView.hpp"
#include "Views/Recording/RecordingOfferViews.hpp"

#include <QApplication>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QListView>
#include <QLocale>
#include <QMainWindow>
#include <QMimeData>
#include <QStandardItemModel>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

namespace quillet::testing {
namespace {

using State = Recording::State;
using Kind = SidebarItem::Kind;

class RecordingViewsLibraryWindow : public HubTest {
protected:
    void SetUp() override {
        HubTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    }
    void TearDown() override {
        window.reset();
        RecordingOffer::shared() = {};
        QLocale::setDefault(QLocale::c());
        timers->advance(std::chrono::hours(1));
        drain();
        HubTest::TearDown();
    }

    // The library page in a main window, over a launched model and a started hub; the offer is
    // the application's when `offered`.
    LibraryView& show(bool offered) {
        auto& created = makeModel();
        launch(created);
        makeHub();
        startHub(&created);
        if (offered) RecordingOffer::shared() = RecordingOfferViews::make(*hub);
        window = std::make_unique<QMainWindow>();
        window->resize(1320, 820);
        auto* page = new LibraryView(created, window.get());
        window->setCentralWidget(page);
        window->show();
        runReloads();
        return *page;
    }

    // The number on the sidebar's recordings row; none while the sidebar has no such row.
    static std::optional<std::int64_t> recordingsCount(LibraryView& page) {
        const QModelIndex index = page.sidebar()->indexOf(SidebarItem::of(Kind::recordings));
        if (!index.isValid()) return std::nullopt;
        return index.data(SidebarCount::countRole).toLongLong();
    }
    static bool toolbarShows(LibraryView& page, const QString& text) {
        for (QAction* action : page.toolbar()->actions()) {
            if (!action->isVisible()) continue;
            if (action->text() == text) return true;
            if (auto* button = qobject_cast<QToolButton*>(page.toolbar()->widgetForAction(action)))
                if (button->text() == text) return true;
        }
        return false;
    }
    static RecordButton* toolbarRecordButton(LibraryView& page) {
        for (QAction* action : page.toolbar()->actions())
            if (auto* button = qobject_cast<RecordButton*>(page.toolbar()->widgetForAction(action)))
                if (action->isVisible()) return button;
        return nullptr;
    }

    std::unique_ptr<QMainWindow> window;
};

TEST_F(RecordingViewsLibraryWindow, WithoutTheOfferNothingOfTheRecordingsAppears) {
    auto& page = show(false);
    EXPECT_EQ(recordingsCount(page), std::nullopt);
    ASSERT_NE(page.readerToolbar(), nullptr);
    EXPECT_EQ(page.readerToolbar()->recordButton(), nullptr);
    // Even a selection of the recordings item (from an older session) keeps the documents.
    model->setSidebarSelection(SidebarItem::of(Kind::recordings));
    settle();
    EXPECT_EQ(page.recordingList(), nullptr);
    EXPECT_TRUE(page.list()->isVisible());
    EXPECT_TRUE(page.reader()->isVisible());
    EXPECT_TRUE(toolbarShows(page, "导入"));
    EXPECT_EQ(toolbarRecordButton(page), nullptr);
}

TEST_F(RecordingViewsLibraryWindow, TheRecordingsRowSwapsBothColumnsUntilASearchRuns) {
    auto& page = show(true);
    hub->upsert(storeRecording("a", State::ready, 1.0, "caf", 1000));
    hub->upsert(storeRecording("b", State::needsTranscription, 1.0, "caf", 2000));
    const QModelIndex row = page.sidebar()->indexOf(SidebarItem::of(Kind::recordings));
    ASSERT_TRUE(row.isValid()) << "the offer brings the sidebar row";
    EXPECT_EQ(row.data().toString(), "录音");
    EXPECT_EQ(recordingsCount(page), 2);
    ASSERT_NE(page.readerToolbar()->recordButton(), nullptr);
    EXPECT_EQ(page.readerToolbar()->recordButton()->objectName(), "recordButton");
    EXPECT_EQ(page.recordingList(), nullptr);

    page.sidebar()->tree()->setCurrentIndex(row);
    settle();
    ASSERT_NE(page.recordingList(), nullptr);
    ASSERT_NE(page.recordingDetail(), nullptr);
    EXPECT_EQ(page.recordingList()->objectName(), "recordingList");
    EXPECT_EQ(page.recordingDetail()->objectName(), "recordingDetailColumn");
    EXPECT_TRUE(page.recordingList()->isVisible());
    EXPECT_FALSE(page.list()->isVisible());
    EXPECT_FALSE(page.reader()->isVisible());
    EXPECT_EQ(window->windowTitle(), "录音 — 2 段");
    // The columns' own toolbar items replace the document list's and the reader's.
    EXPECT_TRUE(toolbarShows(page, "导入音频"));
    EXPECT_FALSE(toolbarShows(page, "导入"));
    EXPECT_FALSE(page.readerToolbar()->isVisible());
    ASSERT_NE(toolbarRecordButton(page), nullptr);

    // The count follows the hub.
    hub->upsert(storeRecording("c", State::ready, 1.0, "caf", 3000));
    EXPECT_EQ(window->windowTitle(), "录音 — 3 段");
    EXPECT_EQ(recordingsCount(page), 3);

    // Spaces are no search; text is, and brings the documents back until it is cleared.
    model->setSearchText("   ");
    settle();
    EXPECT_NE(page.recordingList(), nullptr);
    model->setSearchText("计划");
    settle();
    EXPECT_EQ(page.recordingList(), nullptr);
    EXPECT_TRUE(page.list()->isVisible());
    EXPECT_TRUE(page.reader()->isVisible());
    EXPECT_TRUE(toolbarShows(page, "导入"));
    EXPECT_FALSE(toolbarShows(page, "导入音频"));
    EXPECT_EQ(toolbarRecordButton(page), nullptr);
    EXPECT_TRUE(page.readerToolbar()->isVisible());
    model->setSearchText("");
    settle();
    ASSERT_NE(page.recordingList(), nullptr);

    // Another sidebar row: the documents again, with the list's notice back in its hands.
    model->setSidebarSelection(SidebarItem::of(Kind::all));
    settle();
    EXPECT_EQ(page.recordingList(), nullptr);
    EXPECT_TRUE(page.list()->isInColumn());
    EXPECT_EQ(window->windowTitle().left(4), "全部文档");
}

TEST_F(RecordingViewsLibraryWindow, OneNoticeAlertWhileTheRecordingsAreShown) {
    auto& page = show(true);
    model->setSidebarSelection(SidebarItem::of(Kind::recordings));
    settle();
    auto* recordings = qobject_cast<RecordingListView*>(page.recordingList());
    ASSERT_NE(recordings, nullptr);
    model->setNotice("“坏的.mp3”无法导入：不是能读取的音频文件。");
    EXPECT_NE(recordings->noticeAlert(), nullptr);
    EXPECT_EQ(page.list()->noticeAlert(), nullptr) << "the hidden document list leaves it alone";
    recordings->noticeAlert()->buttons()[0]->click();
    settle();
    EXPECT_FALSE(model->notice());
}

// Pictures for the reviewer: the reader's toolbar with the record button, the empty recordings,
// three recordings with one selected, files dragged over the list, and a recording under way.
TEST_F(RecordingViewsLibraryWindow, PicturesOfTheRecordingsEmptyWithOneSelectedAndWhileRecording) {
    auto& page = show(true);
    const char* folder = std::getenv("QUILLET_TEST_OUTPUT");
    const QString output = QString::fromStdString(folder ? std::string(folder) : home);
    auto picture = [&](const QString& name) {
        settle();
        QApplication::processEvents();
        return window->grab().save(output + "/" + name);
    };
    ASSERT_TRUE(picture("list-reader-toolbar.png"));
    model->setSidebarSelection(SidebarItem::of(Kind::recordings));
    ASSERT_TRUE(picture("list-empty.png"));

    const double now = double(QDateTime::currentSecsSinceEpoch());
    Recording exported = storeRecording("2026-12-15 100000", State::ready, 1.0, "caf", now - 2 * 86400);
    exported.title = "产品周会：发布计划";
    exported.duration = 1834;
    exported.exportedPath = home + "/Documents/产品周会.md";
    hub->upsert(exported);
    Recording pending =
        storeRecording("2026-12-16 143000", State::needsTranscription, 1.0, "caf", now - 3 * 3600);
    pending.title = "导入的采访录音";
    pending.duration = 3725;
    hub->upsert(pending);
    Recording plain = storeRecording("2026-12-17 080000", State::ready, 1.0, "caf", now - 30);
    plain.title = "新录音 12月17日 08:00";
    plain.duration = 95;
    hub->upsert(plain);
    hub->setSelectedID(exported.id);
    ASSERT_NE(page.recordingList(), nullptr);
    ASSERT_TRUE(picture("list-library.png"));

    // Files dragged over the list light it up.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(home + "/talk.m4a"))});
    QDragEnterEvent enter(QPoint(100, 300), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page.recordingList(), &enter);
    ASSERT_TRUE(picture("list-drop.png"));
    QDragLeaveEvent leave;
    QApplication::sendEvent(page.recordingList(), &leave);

    rig.now = Date{now};
    hub->record();
    ASSERT_TRUE(waitUntil([&] { return hub->recorder().phase().kind == Recorder::Phase::Kind::recording; }));
    ASSERT_TRUE(waitUntil([&] { return hub->recordings().size() == 4; }));
    hub->setSelectedID(hub->recorder().current()->id);
    ASSERT_TRUE(picture("list-recording.png"));
}

} // namespace
} // namespace quillet::testing
