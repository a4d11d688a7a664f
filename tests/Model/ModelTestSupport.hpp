// What the model tests share: a temporary home with its own XDG folders and settings file, a
// clock moved by hand, doubles of the reader and the editor, and a way to let the event loop
// and the background calls run until a condition holds.
#pragma once

#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/LibraryLocation.hpp"
#include "LibraryCore/Scanning/DocumentReader.hpp"
#include "LibraryCore/Scanning/FileStat.hpp"
#include "LibraryCore/Store/Database.hpp"
#include "Model/AppModel.hpp"
#include "Reader/ReaderViewState.hpp"
#include "Support/AIKeychain.hpp"
#include "Support/BackgroundCall.hpp"
#include "Support/EventLoopWait.hpp"
#include "Support/LibraryHub.hpp"
#include "Support/TimerSource.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPromise>
#include <QSettings>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <qcoro/qcorofuture.h>
#include <string>
#include <vector>

namespace quillet::testing {

// A clock that stands still until advance() moves it. Each sleep hands out a future and keeps the
// promise behind it together with the time it is due, so a test decides exactly when a delay ends
// and never waits in real time.
class ManualTimerSource final : public TimerSource {
public:
    QFuture<void> sleep(std::chrono::milliseconds delay, const TaskCancellation& cancellation) override {
        // Shared, because both the pending list and the cancel callback need it, and either may
        // outlive the other.
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        // The due time counts from the moment of the call. At 120 ms a sleep of 120 is due at 240:
        // advancing by 119 leaves it waiting, and one more millisecond ends it. A sleep of zero
        // also waits for the next advance().
        pending_.push_back({now_ + delay, promise});
        // A cancelled sleep is finished like one that ran its time, so the future does not tell
        // the two apart. The waiter has to ask its cancellation before it goes on.
        cancellation.onCancel([promise] { finish(*promise); });
        return promise->future();
    }

    // Moves the clock on and ends every sleep that is due.
    void advance(std::chrono::milliseconds by) {
        // The clock jumps in one step, then every sleep now due ends, in the order the sleeps were
        // started and not by due time. A sleep due exactly now counts as due.
        now_ += by;
        std::vector<Pending> waiting;
        for (auto& entry : pending_) {
            if (entry.due <= now_) {
                finish(*entry.promise);
            } else if (!entry.promise->future().isFinished()) {
                // Kept only if it is neither due nor finished. This is also where cancelled sleeps
                // leave the list.
                waiting.push_back(entry);
            }
        }
        pending_ = std::move(waiting);
    }

    int waitingSleeps() const {
        int count = 0;
        // Cancelled sleeps stay in the list until the next advance(), so the length of the list
        // would count too many.
        for (const auto& entry : pending_)
            if (!entry.promise->future().isFinished()) ++count;
        return count;
    }

private:
    struct Pending {
        std::chrono::milliseconds due;
        std::shared_ptr<QPromise<void>> promise;
    };
    // Both advance() and the cancel callback can reach the same promise, for example when a sleep
    // that has ended is cancelled later. The check turns the second call into nothing.
    static void finish(QPromise<void>& promise) {
        if (!promise.future().isFinished()) promise.finish();
    }
    std::chrono::milliseconds now_{0};
    std::vector<Pending> pending_;
};

// The store as the Secret Service keeps it: items by service and account, each with a label.
// The model reads it from a background thread. While `stuck` is set, every call waits for it,
// as a store does that never answers.
class FakeSecretStore final : public SecretStore {
public:
    struct Item {
        std::string label, data;
    };
    // Returns a copy made under the lock, so the caller holds no reference into the map. An
    // unknown item gives an empty result and no error.
    std::optional<std::string> read(const std::string& service, const std::string& account) override {
        waitIfStuck();
        std::lock_guard lock(mutex);
        auto found = items.find({service, account});
        if (found == items.end()) return std::nullopt;
        return found->second.data;
    }
    // Changes existing items only: for an unknown one it answers `notFound` and leaves the adding
    // to the caller. A set `refusal` is answered first, even when the item exists. The label is
    // kept.
    Status update(const std::string& service, const std::string& account, const std::string& data) override {
        waitIfStuck();
        std::lock_guard lock(mutex);
        if (refusal) return *refusal;
        auto found = items.find({service, account});
        if (found == items.end()) return {notFound, {}};
        found->second.data = data;
        return {};
    }
    Status add(const std::string& service, const std::string& account, const std::string& label,
               const std::string& data) override {
        waitIfStuck();
        std::lock_guard lock(mutex);
        // Replaces an item that is already there, label included. `refusal` is not consulted here.
        items[{service, account}] = {label, data};
        return {};
    }
    void remove(const std::string& service, const std::string& account) override {
        waitIfStuck();
        std::lock_guard lock(mutex);
        items.erase({service, account});
    }

    // Makes every call wait until `answer`.
    void getStuck() {
        std::lock_guard lock(mutex);
        release_ = std::promise<void>();
        stuck_ = release_.get_future().share();
    }
    // Lets the waiting calls go and forgets the future, so later calls pass at once. Without a
    // stuck store it does nothing, which also keeps the promise from being set twice.
    void answer() {
        std::lock_guard lock(mutex);
        if (!stuck_.valid()) return;
        release_.set_value();
        stuck_ = {};
    }

    // Public like the items, so that a test can take it while it looks at them and the model may
    // still be reading in the background.
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, Item> items;
    std::optional<Status> refusal;

private:
    void waitIfStuck() {
        std::shared_future<void> stuck;
        {
            std::lock_guard lock(mutex);
            // The future is copied under the lock and waited for outside it. Waiting with the lock
            // held would keep answer() from ever getting it, and the store would stay stuck for
            // good.
            stuck = stuck_;
        }
        if (stuck.valid()) stuck.wait();
    }
    std::promise<void> release_;
    std::shared_future<void> stuck_;
};

// Stands in for an editor by keeping a record, a text and a pending flag, and by counting what the
// model asks of it. Typing sets the flag and saving clears it. Tests set a clash or an error from
// outside and read the counters afterwards.
class EditorDouble final : public EditorControlling {
public:
    explicit EditorDouble(DocumentRecord record, std::string text = {})
        : record_(std::move(record)), text_(std::move(text)) {}
    DocumentRecord document() const override { return record_; }
    // Only the record changes; text and pending flag stay. A later save therefore writes the same
    // text to the path of the new record.
    void setDocument(const DocumentRecord& record) override {
        record_ = record;
        ++documentsSet;
    }
    std::string text() const override { return text_; }
    // The text last saved is not kept separately. While something is pending the base is empty,
    // otherwise it equals the current text.
    std::string base() const override { return pending ? std::string() : text_; }
    // Goes through type(), so text set by the model counts as pending just like typed text and is
    // written by the next save.
    void setText(const std::string& text) override { type(text); }
    void setLinkIndex(const LinkTargetIndex&) override { ++linkIndexesSet; }
    void setInitialPlacement(std::optional<TopPlacement> placement) override { initialPlacement = placement; }
    // Counts the call and leaves the text alone; the file is not read again.
    QCoro::Task<> externalFileChanged() override {
        ++externalChanges;
        co_return;
    }
    // Writes the pending text to the record's file, as the real editor's save does.
    QCoro::Task<> saveIfNeeded() override {
        // Counts every call, even when nothing is pending. A test that wants to know whether the
        // file was written has to look at the file or the flag.
        ++saves;
        if (pending) {
            // The stream is a temporary that closes at the end of this statement, so the whole
            // text is in the file before the flag is cleared.
            std::ofstream(record_.path, std::ios::binary | std::ios::trunc) << text_;
            pending = false;
        }
        co_return;
    }
    void type(std::string text) {
        text_ = std::move(text);
        pending = true;
    }

    bool hasConflict() const override { return conflict; }
    const std::optional<std::string>& lastError() const override { return error; }
    // Resolving clears the clash, as the real editor does; a merge reports `mergeRegions`.
    int merge() override {
        if (!conflict) return 0;
        ++merges;
        resolve();
        return mergeRegions;
    }
    // Counted only when there is a clash to resolve, as with takeTheirs(). Neither changes the
    // text; tests tell them apart by their counters.
    void keepMine() override {
        if (!conflict) return;
        ++keeps;
        resolve();
    }
    void takeTheirs() override {
        if (!conflict) return;
        ++takes;
        resolve();
    }
    // Sets the clash or the save error and tells the observers.
    void setConflict(bool value) {
        conflict = value;
        editorStateChanged();
    }
    void setError(std::optional<std::string> value) {
        error = std::move(value);
        editorStateChanged();
    }

    int documentsSet = 0;
    int externalChanges = 0;
    int linkIndexesSet = 0;
    int saves = 0;
    bool pending = false;
    bool conflict = false;
    std::optional<std::string> error;
    int mergeRegions = 0;
    int merges = 0;
    int keeps = 0;
    int takes = 0;
    std::optional<TopPlacement> initialPlacement;

private:
    // Clears the clash before telling the observers, so that whoever asks hasConflict() during the
    // call already gets false.
    void resolve() {
        conflict = false;
        editorStateChanged();
    }

    DocumentRecord record_;
    std::string text_;
};

class LiveDocumentDouble final : public LiveDocumentControlling {
public:
    bool isEditable() const override { return editable; }
    // Makes the editor on first use and then keeps returning the same one. Without a factory, or
    // when it yields nothing, the result is null, and the next call tries again.
    std::shared_ptr<EditorControlling> ensureEditor() override {
        if (!editor && makeEditor) editor = makeEditor();
        return editor;
    }
    // Only notes the text. An editor that already exists is not given it.
    void reload(const std::string& text, const std::optional<DocumentWriter::Loaded>&) override {
        reloadedTexts.push_back(text);
    }

    bool editable = true;
    std::function<std::shared_ptr<EditorControlling>()> makeEditor;
    std::shared_ptr<EditorControlling> editor;
    std::vector<std::string> reloadedTexts;
};

// Plays the reader and its view state in one object, which is why viewState() returns the object
// itself. Calls from the model are recorded in lists and counters, and what the model reads back
// comes from plain fields that a test may set. Few calls notify observers by themselves; for the
// display a test does so with announce() or display().
class ReaderDouble final : public ReaderControlling, public ReaderViewState {
public:
    struct Shown {
        DocumentRecord record;
        std::optional<std::string> findText;
        std::optional<std::string> anchor;
        std::optional<std::int64_t> line;
    };
    struct Command {
        std::string name;
        QVariantMap arguments;
    };

    std::optional<DocumentRecord> document() const override { return shown; }
    State state() const override { return readerState; }
    std::string failureMessage() const override { return failure; }
    QWidget* view() const override { return pageWidget; }
    ReaderViewState* viewState() override { return this; }
    std::optional<std::string> comparisonTitle() const override { return comparison; }
    std::shared_ptr<LiveDocumentControlling> live() const override { return liveDocument; }
    // Records the request and makes the document the shown one, but leaves the state alone and
    // tells no observer. The link index is not recorded.
    void show(const DocumentRecord& record, const LinkTargetIndex&,
              const std::optional<std::string>& findText, const std::optional<std::string>& anchor,
              std::optional<std::int64_t> line) override {
        shown = record;
        shows.push_back({record, findText, anchor, line});
    }
    void markMissing() override { ++missingMarks; }
    // Tells the display observers that the shown document changed, as the real reader does.
    void announce() { displayChanged(); }
    // Recorded only; document() goes on returning the record given to show().
    void update(const DocumentRecord& record) override { updates.push_back(record); }
    QCoro::Task<> reload(const DocumentRecord& record, const LinkTargetIndex&) override {
        reloads.push_back(record);
        co_return;
    }
    // Forgets the document alone. State, comparison and the recorded calls stay, and no observer
    // is told.
    void clear() override {
        shown.reset();
        ++clears;
    }
    QCoro::Task<std::optional<TopPlacement>> captureTop() override {
        if (captureGate) {
            // The future is held by the coroutine itself, so the wait goes on undisturbed if the
            // test replaces the gate in the meantime.
            auto opened = captureGate->future();
            co_await opened;
        }
        // Read only after the gate has opened, so a test can still change `top` while the capture
        // is waiting.
        co_return top;
    }
    QCoro::Task<> restoreTop(TopPlacement placement) override {
        restored.push_back(placement);
        co_return;
    }
    bool isEditingFocused() const override { return editingFocused; }
    void dismissFormatBar() override { ++formatBarDismissals; }
    void liveCommand(const std::string& name, const QVariantMap& arguments) override {
        commands.push_back({name, arguments});
    }
    // Stored as three plain numbers in the order of the parameters: location, length, load id.
    void select(std::int64_t location, std::int64_t length, std::int64_t whenLoadedID) override {
        selections.push_back({location, length, whenLoadedID});
    }
    struct Comparison {
        std::string oldText;
        std::string newText;
        std::string title;
    };
    void showComparison(const std::string& oldText, const std::string& newText,
                        const std::string& title) override {
        comparison = title;
        comparisons.push_back({oldText, newText, title});
    }
    void exitComparison(const LinkTargetIndex&) override {
        ++comparisonExits;
        comparison.reset();
    }
    // Writes no file. The path is recorded and the callback runs before the call returns, with
    // `exportError`, which is empty unless a test sets it. The PDF export works the same way.
    void exportHTML(const QString& path, ExportFinished done) override {
        exports.push_back(path);
        if (done) done(exportError);
    }
    void exportPDF(const QString& path, QWidget*, ExportFinished done) override {
        exports.push_back(path);
        if (done) done(exportError);
    }
    std::vector<Comparison> comparisons;
    std::vector<QString> exports;
    std::optional<QString> exportError;

    // ReaderViewState
    double zoom() const override { return zoomFactor; }
    // Takes any value without limits and, unlike the outline and find setters, does not tell the
    // observers.
    void setZoom(double zoom) override { zoomFactor = zoom; }
    void zoomIn() override { zoomFactor += zoomStep; }
    void zoomOut() override { zoomFactor -= zoomStep; }
    bool isOutlineVisible() const override { return outlineVisible; }
    // Notifies even when the value stays the same, so a test that counts notifications counts
    // calls and not changes.
    void setOutlineVisible(bool visible) override {
        outlineVisible = visible;
        viewStateChanged();
    }
    QString findText() const override { return findTextValue; }
    // Stores the text without searching for it; `matched` keeps its value until find() is called.
    void setFindText(const QString& text) override {
        findTextValue = text;
        viewStateChanged();
    }
    bool findMatched() const override { return matched; }
    bool isFindBarVisible() const override { return findBarVisible; }
    void setFindBarVisible(bool visible) override {
        findBarVisible = visible;
        viewStateChanged();
    }
    // A find matches when the text occurs in `pageText`, ignoring case.
    QCoro::Task<> find(const QString& text, FindDirection direction) override {
        finds.push_back({text, direction});
        // Empty text counts as found. With "Plain words" as the page text, "WORDS" matches and
        // "note" does not. The direction is recorded but has no effect on the result.
        matched = text.isEmpty() || pageText.contains(text, Qt::CaseInsensitive);
        viewStateChanged();
        co_return;
    }
    // A QCoro task starts running at the call and find() never suspends, so the search is complete
    // when the unused task is dropped.
    void findNext() override { (void)find(findTextValue, FindDirection::forward); }
    void findPrevious() override { (void)find(findTextValue, FindDirection::backward); }
    void printDocument(QWidget*) override {}

    // Sets what is shown and tells the display's observers, as the reader does.
    void display(std::optional<DocumentRecord> record, State state,
                 std::optional<std::string> comparisonTitle = std::nullopt) {
        // All fields are set before the observers are told, so they see the new state as a whole.
        // Leaving out the comparison title ends a comparison.
        shown = std::move(record);
        readerState = state;
        comparison = std::move(comparisonTitle);
        displayChanged();
    }

    std::optional<DocumentRecord> shown;
    State readerState = State::ready;
    std::string failure;
    int comparisonExits = 0;
    QWidget* pageWidget = nullptr;
    double zoomFactor = 1.0;
    bool outlineVisible = false;
    QString findTextValue;
    bool matched = true;
    bool findBarVisible = false;
    QString pageText;
    std::vector<std::pair<QString, FindDirection>> finds;
    std::optional<std::string> comparison;
    std::shared_ptr<LiveDocumentDouble> liveDocument;
    std::optional<TopPlacement> top;
    // While set and unfinished, capturing the top waits for it.
    std::shared_ptr<QPromise<void>> captureGate;
    bool editingFocused = false;
    int missingMarks = 0;
    int clears = 0;
    int formatBarDismissals = 0;
    std::vector<Shown> shows;
    std::vector<DocumentRecord> updates;
    std::vector<DocumentRecord> reloads;
    std::vector<TopPlacement> restored;
    std::vector<Command> commands;
    std::vector<std::array<std::int64_t, 3>> selections;
};

// Replaces the dialogs and desktop services, so no test opens a window or waits for a person. Each
// request is recorded, and the replies are prepared in fields beforehand.
class DesktopDouble final : public Desktop {
public:
    void revealFile(const std::string& path) override { revealed.push_back(path); }
    void activate() override { ++activations; }
    void sendAction(const std::string& action) override { actions.push_back(action); }
    // Gives the same `answer` every time and does not use it up, unlike ask(), which takes its
    // replies from `answers`. Left empty, it acts like a panel closed without a choice.
    std::optional<QUrl> chooseMarkdownFile() override {
        ++panels;
        return answer;
    }

    std::vector<QUrl> chooseFilesToImport(const std::string& message,
                                          const std::vector<FileKind>& kinds) override {
        // The wanted kinds are recorded but not applied: the chosen files are returned even if
        // they do not match.
        importPanels.push_back({message, kinds});
        return chosenFiles;
    }
    // Questions are answered from `answers` in turn; with none left, with no button.
    Answer ask(const Question& question) override {
        questions.push_back(question);
        if (answers.empty()) return {};
        // Copied out before the erase, which would leave a reference pointing at the wrong answer
        // or at none.
        Answer next = answers.front();
        answers.erase(answers.begin());
        return next;
    }
    Pasteboard pasteboard() override { return board; }
    void beep() override { ++beeps; }

    std::vector<std::string> revealed;
    int activations = 0;
    std::vector<std::string> actions;
    int panels = 0;
    std::optional<QUrl> answer;
    std::vector<std::pair<std::string, std::vector<FileKind>>> importPanels;
    std::vector<QUrl> chosenFiles;
    std::vector<Question> questions;
    std::vector<Answer> answers;
    Pasteboard board;
    int beeps = 0;
};

// Lets every background call finish and every queued continuation run.
inline void settle() {
    // One quiet round is not enough: a continuation run in the next round may start another
    // background call. Ten in a row must pass, and a busy round after nine quiet ones starts the
    // count again.
    int quietRounds = 0;
    QElapsedTimer timer;
    timer.start();
    // Gives up after 10 seconds without reporting it, so a call that never ends shows up as a
    // failed check in the test. The manual clock is not moved here, and sleeps stay pending.
    while (quietRounds < 10 && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        bool idle = true;
        for (auto lane : {BackgroundCall::Lane::library, BackgroundCall::Lane::recordings,
                          BackgroundCall::Lane::aiService}) {
            // Looked at before the short wait below. A lane that was busy makes the round count as
            // busy even if it finishes during that wait, because its result still has to pass
            // through the event loop.
            idle = idle && BackgroundCall::pool(lane).activeThreadCount() == 0;
            BackgroundCall::pool(lane).waitForDone(2);
        }
        quietRounds = idle ? quietRounds + 1 : 0;
    }
    QCoreApplication::processEvents();
}

// A home folder of its own, with the XDG folders and the settings file inside it. The process
// environment points there for the life of the fixture.
class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running side by side apart, and the counter does the
        // same for the tests within one process.
        auto base = std::filesystem::temp_directory_path() /
                    ("quillet-model-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        // Process ids are reused, so a folder left by a run that broke off may have the same name.
        // Its files would show up in this test's library.
        std::filesystem::remove_all(base);
        home = base.string();
        std::filesystem::create_directories(home + "/.config");
        std::filesystem::create_directories(home + "/.local/share");
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        // QSettings works out its user folder once per process, so the changed variable alone
        // would not move it for later tests. The path is therefore set again for each one.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(home + "/.config"));
        // The hub outlives the fixture. It is emptied before the options are set, so that no
        // service from an earlier test with another home folder is carried over.
        LibraryHub::reset();
        LibraryServiceOptions options;
        options.embedding = BackgroundEmbedding::off;
        LibraryHub::setOptions(options);
        timers = std::make_shared<ManualTimerSource>();
        reader = std::make_shared<ReaderDouble>();
        desktop = std::make_shared<DesktopDouble>();
        secrets = std::make_shared<FakeSecretStore>();
        // Must happen before a model is made, as the model reads its keys from whatever store is
        // in place.
        AIKeychain::useStore(secrets);
    }

    // The order matters: background work ends first, then the model goes while its store is still
    // in place, and only then is the service shut down. The folder is removed last, when nothing
    // should be using its files any more.
    void TearDown() override {
        settle();
        // Reading the AI settings runs in the background and may still need the store, so it has
        // to end before the model and the store go.
        if (model) model->waitForAISettings();
        model.reset();
        AIKeychain::useStore(nullptr);
        // The hub hands back the service it held, if there was one, so that it can be shut down
        // after the hub has let go of it.
        if (auto service = LibraryHub::reset()) service->shutdown();
        settle();
        // With an error code the removal does not throw, so a file that cannot be deleted does not
        // fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }

    // The reference is valid until the next makeModel() or TearDown(), since the fixture owns the
    // model. Doubles and import tools are read here, so a test that swaps them must do it before
    // this call.
    AppModel& makeModel() {
        AppModel::Environment environment{reader, timers};
        environment.desktop = desktop;
        environment.makeLiveEditor = [this](const DocumentRecord& record,
                                            const DocumentWriter::Loaded& loaded,
                                            const std::shared_ptr<LibraryService>&) {
            auto editor = std::make_shared<EditorDouble>(record, loaded.text);
            // The fixture keeps its own share of every editor made, in order. Tests can type into
            // it, and can still read its counters after the model has dropped it.
            editorsMade.push_back(editor);
            return editor;
        };
        environment.makeSourceEditor =
            [this](const DocumentRecord& record,
                   const std::shared_ptr<LibraryService>&) -> std::shared_ptr<EditorControlling> {
            // This factory is given no text and loads the file itself. If that fails it returns
            // null and records no editor, so the model has to cope with having none.
            auto loaded = DocumentWriter::load(record.path);
            if (!loaded) return nullptr;
            auto editor = std::make_shared<EditorDouble>(record, loaded->text);
            editorsMade.push_back(editor);
            return editor;
        };
        environment.importTools = importTools;
        model = std::make_unique<AppModel>(std::move(environment));
        return *model;
    }

    std::string databasePath() const { return LibraryLocation::defaultDatabasePath(); }

    std::string writeNote(const std::string& relative, const std::string& body) {
        std::filesystem::path file = std::filesystem::path(home) / relative;
        std::filesystem::create_directories(file.parent_path());
        // Binary mode keeps the line ends as given, and the temporary stream has closed the file
        // by the time the path is returned.
        std::ofstream(file, std::ios::binary) << body;
        return file.string();
    }

    // Notes written and indexed as a finished full scan of the home folder would leave them.
    void writeLibrary(const std::vector<std::pair<std::string, std::string>>& notes) {
        // The folder of the database has to exist before the index opens a file in it.
        std::filesystem::create_directories(std::filesystem::path(databasePath()).parent_path());
        LibraryIndex index(databasePath());
        std::vector<DocumentUpsert> upserts;
        for (const auto& [relative, body] : notes) {
            DocumentUpsert upsert;
            // The note is written first and then examined, so the file exists when the result is
            // dereferenced.
            upsert.file = *FileStat::read(writeNote(relative, body));
            upsert.content = DocumentReader::read(upsert.file);
            upserts.push_back(std::move(upsert));
        }
        index.apply(upserts, {});
        Database db(databasePath());
        // Records the home folder as the scanned root, in the form of a JSON list with one path.
        // REPLACE allows a test to write a library twice.
        db.run("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)",
               {std::string("scan.scannedRoots"), "[\"" + home + "\"]"});
    }

    // Numbers start at 0, so a count of 3 gives "Note 0" to "Note 2". Every text contains the word
    // "body" and every title the word "Note", which search tests use to hit all of them.
    void numberedLibrary(int count) {
        std::vector<std::pair<std::string, std::string>> notes;
        for (int n = 0; n < count; ++n)
            notes.push_back({"notes/note-" + std::to_string(n) + ".md",
                             "# Note " + std::to_string(n) + "\n\nbody " + std::to_string(n) + "\n"});
        writeLibrary(notes);
    }

    // Launches and waits until the launch and the service's start-up work are over.
    void launch(AppModel& target) {
        bool done = false;
        // Model and flag are passed as parameters and not captured: the lambda is a temporary that
        // is gone after this statement, while its coroutine may still be suspended. The coroutine
        // goes on although its task is dropped.
        [](AppModel& m, bool& flag) -> QCoro::Task<> {
            co_await m.launch();
            flag = true;
        }(target, done);
        // In a helper an ASSERT leaves only the helper. After a failed launch the test itself
        // still goes on, with the failure recorded.
        ASSERT_TRUE(waitUntil([&] { return done; }));
        if (auto service = target.service()) {
            ASSERT_TRUE(waitUntil([&] { return !service->isScanning(); }));
        }
        settle();
    }

    // Lets pending reloads run: the clock passes every delay, and their work finishes.
    void runReloads() {
        // Work that ends in one round may start a new delay, so the clock is moved three times, 9
        // seconds in all, with the work finished in between.
        for (int round = 0; round < 3; ++round) {
            timers->advance(std::chrono::seconds(3));
            settle();
        }
    }

    // Needs a model that has been made and has its service. A path that is not in the index gives
    // -1, so a mistyped name leads to an id that matches nothing.
    std::int64_t idOf(const std::string& relative) {
        auto service = model->service();
        auto path = home + "/" + relative;
        auto record = service->queries([&](LibraryQueries& queries) { return queries.document(path); });
        return record ? record->id : -1;
    }

    std::string home;
    std::shared_ptr<ManualTimerSource> timers;
    std::shared_ptr<ReaderDouble> reader;
    std::shared_ptr<DesktopDouble> desktop;
    std::shared_ptr<FakeSecretStore> secrets;
    std::vector<std::shared_ptr<EditorDouble>> editorsMade;
    // What imports convert and clip with; tests put doubles here before making the model.
    ImportTools importTools = ImportTools::unavailable();
    std::unique_ptr<AppModel> model;

private:
    static int& counter() {
        // One number for all tests of the process, since each test gets a new fixture object and a
        // member would start at 0 again.
        static int value = 0;
        return value;
    }
};

} // namespace quillet::testing
