/*
 * Keeps the in-memory list of recordings in step with the store on disk and hands out the shared
 * document of each one. Startup loads the list and then rescues captures that were cut short;
 * those, new recordings and imports all enter through `upsert`, while trashing and captures too
 * short to keep leave through `forget`. File work that may take long runs on the recordings lane
 * with copies of what it needs. A coroutine that resumes checks a `QPointer` to the library before
 * it touches members again, because the library may have been destroyed during the wait.
 */
#include "Recording/RecordingLibrary.hpp"

#include "LibraryCore/Recordings/CloudRecordingModel.hpp"
#include "LibraryCore/Recordings/OnDeviceRecordingModel.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "Platform/Unicode.hpp"
#include "Recording/NeedsCloudKey.hpp"
#include "Recording/RecordingAudio.hpp"
#include "Recording/RecordingDocument.hpp"
#include "Support/AIKeychain.hpp"
#include "Support/BackgroundCall.hpp"

#include <QDateTime>
#include <QFileInfo>
#include <QMimeDatabase>
#include <algorithm>
#include <filesystem>
#include <qcoro/qcorofuture.h>
#include <set>

namespace quillet {
namespace {

// A cloud model keeps the library service it reports its usage to alive as long as it runs.
class ServiceBoundModel final : public RecordingLanguageModel {
public:
    ServiceBoundModel(std::shared_ptr<LibraryService> service, CloudRecordingModel model)
        : service_(std::move(service)), model_(std::move(model)) {}
    std::size_t polishChunk() const override { return model_.polishChunk(); }
    std::size_t summaryChunk() const override { return model_.summaryChunk(); }
    std::string polish(const std::string& text) const override { return model_.polish(text); }
    RecordingSummary summarize(const std::string& text) const override { return model_.summarize(text); }
    RecordingSummary merge(const std::string& text) const override { return model_.merge(text); }

private:
    // Declared before `model_` so that it is destroyed after it: members go in reverse order, and
    // the model must not outlive the service it reports to.
    std::shared_ptr<LibraryService> service_;
    CloudRecordingModel model_;
};

// Works byte by byte. The lambda takes an unsigned char because `std::tolower` is undefined for
// negative values, which the bytes of non-ASCII text are where char is signed.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Copies one audio file into the folder as a new recording waiting for transcription. Throws
// when the file is not audio or cannot be stored; the copy of a file that turns out not to be
// audio is removed again.
Recording importOne(const RecordingStore& store, const std::string& path) {
    if (!RecordingLibrary::isAudioFile(path)) throw std::runtime_error("not audio");
    const QFileInfo info(QString::fromStdString(path));
    const QDateTime born = info.birthTime();
    // Not every file system records a birth time; without one the import counts as created now.
    // Milliseconds become seconds with the fraction kept, so 1500 ms gives 1.5.
    const Date createdAt =
        born.isValid() ? Date{static_cast<double>(born.toMSecsSinceEpoch()) / 1000.0} : Date::now();
    const std::filesystem::path file(path);
    Recording recording;
    recording.id = store.newID(createdAt);
    recording.title = file.stem().string();
    recording.createdAt = createdAt;
    recording.state = Recording::State::needsTranscription;
    const std::string extension = file.extension().string();
    // `extension()` includes the dot, so ".MP3" becomes "mp3". The empty case is split off because
    // `substr(1)` on an empty string throws.
    recording.audioExtension = lowercased(extension.empty() ? std::string() : extension.substr(1));
    if (!Recording::isSafeAudioExtension(recording.audioExtension)) throw std::runtime_error("extension");

    std::filesystem::create_directories(store.folder());
    const std::filesystem::path copy = store.audioURL(recording);
    // Never over an audio file that is already there.
    std::filesystem::copy_file(file, copy, std::filesystem::copy_options::none);
    recording.duration = RecordingAudio::duration(copy);
    // Written as a negated comparison so that a NaN duration is refused along with zero and
    // negative ones.
    if (!(recording.duration > 0)) {
        // The error-code overload keeps a failed removal from throwing in place of the "no audio"
        // error below.
        std::error_code ignored;
        std::filesystem::remove(copy, ignored);
        throw std::runtime_error("no audio");
    }
    // The metadata is written last, once the audio is in place and its duration is known.
    store.save(recording);
    return recording;
}

// What was really found on disk; the extension can differ from the one in the recording's
// metadata.
struct FoundAudio {
    std::string extension;
    double duration = 0;
};

// The audio of an interrupted recording: the file it names, or the compressed file a stop had
// already made when the capture file is gone.
std::optional<FoundAudio> interruptedAudio(const RecordingStore& store, Recording recording) {
    // `recording` is a private copy, so its extension can be switched to try the second file. If
    // the metadata says "caf" and only the m4a exists, the result carries "m4a"; if neither
    // exists, it is empty. With the error-code overload, a path that cannot be checked counts as
    // absent instead of throwing.
    std::error_code error;
    if (!std::filesystem::exists(store.audioURL(recording), error)) {
        if (recording.audioExtension == "m4a") return std::nullopt;
        recording.audioExtension = "m4a";
        if (!std::filesystem::exists(store.audioURL(recording), error)) return std::nullopt;
    }
    return FoundAudio{recording.audioExtension, RecordingAudio::duration(store.audioURL(recording))};
}

} // namespace

// `store_` reads `environment.folder` before the parameter is moved into `environment_`. Members
// are initialised in the order the class declares them, not the order written here, so `store_`
// has to stay declared first.
RecordingLibrary::RecordingLibrary(Environment environment, QObject* parent)
    : QObject(parent), store_(environment.folder), environment_(std::move(environment)) {
    // The defaults are filled in before the recorder is made, since it is handed
    // `environment_.recorder` and needs the clock in it.
    if (!environment_.recorder.clock) environment_.recorder.clock = RecordingClock::system();
    if (!environment_.readKey)
        environment_.readKey = [](const std::string& baseURL) { return AIKeychain::key(baseURL); };
    if (!environment_.makeOnDeviceModel)
        environment_.makeOnDeviceModel = []() -> std::shared_ptr<RecordingLanguageModel> {
            return std::make_shared<OnDeviceRecordingModel>(OnDeviceRecordingModel::make());
        };
    recorder_ = new Recorder(store_, environment_.recorder, this);
    QPointer<RecordingLibrary> self(this);
    recorder_->onSaved = [self](const Recording& recording) {
        if (self) self->upsert(recording);
    };
}

// The documents are child objects, which QObject deletes only after this class's own members are
// gone. Cancelling their jobs here happens while the store and the environment still exist.
RecordingLibrary::~RecordingLibrary() {
    for (auto& [id, document] : documents_)
        document->cancelAll();
}

void RecordingLibrary::setSelectedID(std::optional<std::string> id) {
    assign(selectedID_, std::move(id), &RecordingLibrary::selectedIDChanged);
}

void RecordingLibrary::setFinishedID(std::optional<std::string> id) {
    assign(finishedID_, std::move(id), &RecordingLibrary::finishedIDChanged);
}

QCoro::Task<> RecordingLibrary::start(AppModel* model) {
    // Every call replaces the model, but the list is loaded only once. `started_` is set before
    // the first wait, so a second call made during loading returns at once.
    appModel_ = model;
    if (started_) co_return;
    started_ = true;
    QPointer<RecordingLibrary> self(this);
    auto listing =
        BackgroundCall::run(BackgroundCall::Lane::recordings, [store = store_] { return store.list(); });
    auto listed = co_await listing;
    if (!self) co_return;
    // When listing fails, the current list stays as it is and the recovery runs over that.
    if (listed.value) assign(recordings_, std::move(*listed.value), &RecordingLibrary::recordingsChanged);
    auto recovering = recoverInterrupted();
    co_await recovering;
}

QCoro::Task<> RecordingLibrary::recoverInterrupted() {
    QPointer<RecordingLibrary> self(this);
    int rescued = 0;
    // Loops over a copy because `upsert` changes `recordings_`, and other code can change it
    // during the waits, which would invalidate the iteration.
    const std::vector<Recording> listed = recordings_;
    for (Recording recording : listed) {
        if (recording.state != Recording::State::recording) continue;
        // The capture under way has the same state as an interrupted one; only its id tells them
        // apart, and it must be left alone.
        const auto& live = recorder_->current();
        if (live && live->id == recording.id) continue;
        auto looking = BackgroundCall::run(BackgroundCall::Lane::recordings, [store = store_, recording] {
            return interruptedAudio(store, recording);
        });
        auto looked = co_await looking;
        if (!self) co_return;
        // Passes over a recording whose lookup failed, which has no audio file, or whose audio is
        // not longer than the minimum. It keeps its `recording` state, so `document` goes on
        // refusing it, but `trash` accepts it.
        if (!looked.value || !*looked.value || !((*looked.value)->duration > Recorder::minimumSeconds))
            continue;
        recording.duration = (*looked.value)->duration;
        recording.audioExtension = (*looked.value)->extension;
        if (recording.audioExtension != "m4a") {
            const std::filesystem::path source = store_.audioURL(recording);
            std::filesystem::path target = source;
            target.replace_extension("m4a");
            // On a worker thread; the GUI thread only hears whether it worked.
            auto compressing = RecordingAudio::compress(source, target);
            const bool compressed = co_await compressing;
            if (!self) co_return;
            // The extension changes only after compression succeeded. Otherwise the recording goes
            // on naming the original capture file, which is still usable audio.
            if (compressed) recording.audioExtension = "m4a";
        }
        recording.state = Recording::State::needsTranscription;
        try {
            store_.save(recording);
        } catch (const std::exception&) {
            // The list still shows it rescued; the next save of its document writes it again.
        }
        upsert(recording);
        ++rescued;
    }
    if (rescued > 0 && appModel_)
        appModel_->setNotice("上次有 " + std::to_string(rescued) +
                             " 段录音意外中断，音频已经保住了，放在侧栏“录音”里，可以重新转写补全文字。");
}

// Replaces the entry with the same id, or adds a new one. An identical entry returns early, so
// views are not told of a change that did not happen.
void RecordingLibrary::upsert(const Recording& recording) {
    auto found = std::find_if(recordings_.begin(), recordings_.end(),
                              [&](const Recording& r) { return r.id == recording.id; });
    if (found != recordings_.end()) {
        if (*found == recording) return;
        *found = recording;
    } else {
        // The list runs from newest to oldest. Because the sort is stable, putting the new entry
        // in front first places it ahead of others with the same creation time.
        recordings_.insert(recordings_.begin(), recording);
        std::stable_sort(recordings_.begin(), recordings_.end(), [](const Recording& a, const Recording& b) {
            return a.createdAt.secondsSince1970 > b.createdAt.secondsSince1970;
        });
    }
    Q_EMIT recordingsChanged();
}

// Returns null for an unknown id and for a recording still in the `recording` state. The library
// owns the document as its parent; the map holds a plain pointer, which `forget` has to remove
// when the document goes.
RecordingDocument* RecordingLibrary::document(const std::string& id) {
    if (auto cached = documents_.find(id); cached != documents_.end()) return cached->second;
    auto found =
        std::find_if(recordings_.begin(), recordings_.end(), [&](const Recording& r) { return r.id == id; });
    if (found == recordings_.end() || found->state == Recording::State::recording) return nullptr;
    auto* document = new RecordingDocument(*found, *this, this);
    documents_[id] = document;
    return document;
}

void RecordingLibrary::stopPlayback(const std::optional<std::string>& id) {
    if (!id) return;
    // Looks only among documents already made, so that stopping playback never creates one.
    if (auto cached = documents_.find(*id); cached != documents_.end()) cached->second->stopPlayback();
}

void RecordingLibrary::record() {
    // The panel is shown even when a capture is already running; only the idle and failed phases
    // go on to start a new one.
    environment_.showPanel();
    const auto kind = recorder_->phase().kind;
    if (kind != Recorder::Phase::Kind::idle && kind != Recorder::Phase::Kind::failed) return;
    stopPlayback(finishedID_);
    setFinishedID(std::nullopt);
    recorder_->start();
}

QCoro::Task<> RecordingLibrary::stopRecording() {
    QPointer<RecordingLibrary> self(this);
    const auto& live = recorder_->current();
    // The id is copied before the stop, because afterwards the recorder may no longer have a
    // current recording to ask.
    const std::optional<std::string> liveID = live ? std::optional<std::string>(live->id) : std::nullopt;
    auto stopping = recorder_->stop();
    const std::optional<Recording> recording = co_await stopping;
    if (!self) co_return;
    if (!recording) {
        // A capture too short to keep leaves no files; its entry from the first save goes too.
        std::error_code error;
        if (liveID && !std::filesystem::exists(store_.metadataURL(*liveID), error)) forget(*liveID);
        environment_.hidePanel();
        co_return;
    }
    upsert(*recording);
    // Set after `upsert`, so whoever reacts to the finished id already finds the recording in the
    // list. The panel stays open on this path, until `closePanel`.
    setFinishedID(recording->id);
}

void RecordingLibrary::closePanel() {
    recorder_->cancel();
    if (finishedID_) {
        stopPlayback(finishedID_);
        setFinishedID(std::nullopt);
    }
    environment_.hidePanel();
}

QCoro::Task<> RecordingLibrary::importAudio(std::vector<std::string> paths) {
    QPointer<RecordingLibrary> self(this);
    std::optional<std::string> lastImported;
    // Files are imported one after another, and a failure gives a notice without ending the loop.
    // `paths` is taken by value so that it lives in the coroutine through every wait.
    for (const auto& path : paths) {
        auto importing = BackgroundCall::run(BackgroundCall::Lane::recordings,
                                             [store = store_, path] { return importOne(store, path); });
        auto imported = co_await importing;
        if (!self) co_return;
        if (!imported.value) {
            if (appModel_)
                appModel_->setNotice("“" + std::filesystem::path(path).filename().string() + importFailure,
                                     NoticeKind::refusal);
            continue;
        }
        const Recording recording = *imported.value;
        upsert(recording);
        // `document` finds the recording only because `upsert` has just listed it. The
        // transcription is started but not awaited, so the next file need not wait for it.
        if (auto* opened = document(recording.id)) (void)opened->start(RecordingDocument::Tab::transcript);
        lastImported = recording.id;
    }
    // Selects the last file that succeeded: if the second of three fails, the third is selected.
    // If none succeeds, the selection stays.
    if (lastImported) setSelectedID(lastImported);
}

void RecordingLibrary::forget(const std::string& id) {
    const auto before = recordings_.size();
    std::erase_if(recordings_, [&](const Recording& r) { return r.id == id; });
    if (recordings_.size() != before) Q_EMIT recordingsChanged();
    if (auto cached = documents_.find(id); cached != documents_.end()) {
        // Deletion waits for the event loop, so code of the document that is still on the call
        // stack can finish. The map entry goes at once, so `document` cannot hand out the dying
        // object.
        cached->second->deleteLater();
        documents_.erase(cached);
    }
    if (selectedID_ == id) setSelectedID(std::nullopt);
}

void RecordingLibrary::trash(const std::string& id) {
    auto found =
        std::find_if(recordings_.begin(), recordings_.end(), [&](const Recording& r) { return r.id == id; });
    if (found == recordings_.end()) return;
    // Only the recording under way stays: an interrupted one without usable audio can go too.
    const auto& live = recorder_->current();
    if (live && live->id == id) return;
    // Jobs are cancelled before the files move, so they do not go on working on a recording that
    // is leaving. If the move fails, the recording stays listed but its jobs remain cancelled.
    if (auto cached = documents_.find(id); cached != documents_.end()) cached->second->cancelAll();
    try {
        store_.trash(*found);
    } catch (const std::exception& error) {
        if (appModel_)
            appModel_->setNotice(std::string("无法移到废纸篓：") + error.what(), NoticeKind::refusal);
        return;
    }
    forget(id);
}

// Prefers the cloud model and falls back to the on-device one. When neither can be had it throws
// `NeedsCloudKey`, which reaches the caller where it awaits the task.
QCoro::Task<std::shared_ptr<RecordingLanguageModel>> RecordingLibrary::languageModel() {
    QPointer<RecordingLibrary> self(this);
    if (appModel_) {
        auto choosing = BackgroundCall::run(
            BackgroundCall::Lane::recordings,
            [settings = appModel_->aiSettings(), service = appModel_->service(),
             readKey = environment_.readKey]() -> std::shared_ptr<RecordingLanguageModel> {
                const std::optional<std::string> stored = readKey(settings.baseURL);
                if (!stored) return nullptr;
                const std::string key(unicode::trimmed(*stored));
                if (key.empty() || !service) return nullptr;
                std::optional<CloudRecordingModel> cloud = service->cloudRecordingModel(settings, key);
                if (!cloud) return nullptr;
                return std::make_shared<ServiceBoundModel>(service, std::move(*cloud));
            });
        auto chosen = co_await choosing;
        // Comes before the check on the library because a chosen cloud model holds all it needs.
        // Only the fallback reads `environment_`, so it needs the library alive.
        if (auto cloud = chosen.take()) co_return cloud;
        if (!self) throw NeedsCloudKey(OnDeviceRecordingModel::unavailableMessage);
    }
    try {
        co_return environment_.makeOnDeviceModel();
    } catch (const std::exception& error) {
        throw NeedsCloudKey(error.what());
    }
}

void RecordingLibrary::reveal(const std::string& notePath) {
    environment_.activate();
    if (!environment_.hasVisibleMainWindow() && environment_.openMainWindow) environment_.openMainWindow();
    // The lambda captures nothing on purpose: it is a temporary that ends with this statement,
    // while its coroutine may still be waiting. Parameters are kept in the coroutine itself, so
    // the model pointer and the path stay valid.
    [](QPointer<AppModel> model, std::string path) -> QCoro::Task<> {
        if (!model) co_return;
        auto opening = model->open({QUrl::fromLocalFile(QString::fromStdString(path))});
        co_await opening;
    }(appModel_, notePath);
}

bool RecordingLibrary::isAudioFile(const std::string& path) {
    static const std::set<std::string> extensions{"caf",  "m4a", "mp3", "wav",  "aac", "aif", "aiff", "aifc",
                                                  "flac", "ogg", "oga", "opus", "wma", "amr", "m4b",  "mp4a"};
    const std::string extension = std::filesystem::path(path).extension().string();
    // A known extension decides without a MIME lookup, in any letter case: "Talk.M4A" matches
    // "m4a". Other names, and files without an extension, are left to the MIME database below.
    if (!extension.empty() && extensions.count(lowercased(extension.substr(1)))) return true;
    const QMimeDatabase database;
    return database.mimeTypeForFile(QString::fromStdString(path)).name().startsWith("audio/");
}

} // namespace quillet
