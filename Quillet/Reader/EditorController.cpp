#include "Reader/EditorController.hpp"

#include "LibraryCore/LibraryLocation.hpp"
#include "LibraryCore/Scanning/ThreeWayMerge.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "Platform/Log.hpp"
#include "Platform/SystemErrorText.hpp"
#include "Platform/Unicode.hpp"
#include "Support/BackgroundCall.hpp"

#include <QDateTime>
#include <QPointer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>
#include <fstream>
#include <qcoro/qcorofuture.h>
#include <system_error>

namespace quillet {
namespace {

const Logger& logger() {
    static const Logger shared("editor");
    return shared;
}

// Texts that differ only in their Unicode normalisation are the same text.
bool sameText(const std::string& a, const std::string& b) {
    if (a == b) return true;
    if (unicode::isNFC(a) && unicode::isNFC(b)) return false;
    return unicode::nfc(a) == unicode::nfc(b);
}

} // namespace

EditorController::EditorController(DocumentRecord document, DocumentWriter::Loaded loaded,
                                   std::shared_ptr<LibraryService> service,
                                   std::shared_ptr<TimerSource> timers)
    : saver(serviceSaver(std::move(service))), document_(std::move(document)), text_(loaded.text),
      base_(std::move(loaded)), timers_(std::move(timers)) {}

std::shared_ptr<EditorController> EditorController::open(const DocumentRecord& document,
                                                         std::shared_ptr<LibraryService> service,
                                                         std::shared_ptr<TimerSource> timers) {
    auto loaded = read(document.path);
    if (!loaded) return nullptr;
    return std::make_shared<EditorController>(document, std::move(*loaded), std::move(service),
                                              std::move(timers));
}

std::optional<DocumentWriter::Loaded> EditorController::read(const std::filesystem::path& path) {
    // Read at most one byte past the limit, so a file that grows after a size check is still
    // refused rather than read whole.
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return std::nullopt;
    std::string bytes;
    bytes.resize(maximumFileBytes + 1);
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (file.bad()) return std::nullopt;
    auto count = static_cast<std::size_t>(file.gcount());
    if (count > maximumFileBytes) return std::nullopt;
    bytes.resize(count);
    return DocumentWriter::loadData(bytes);
}

EditorController::Saver EditorController::serviceSaver(std::shared_ptr<LibraryService> service) {
    return [service](const SaveRequest& request) {
        return QtConcurrent::run(&BackgroundCall::pool(), [service, request]() -> SaveResult {
            SaveResult result;
            try {
                if (!service) throw std::runtime_error("没有可用的文库");
                result.hash =
                    service->saveDocument(request.path, request.text, request.format, request.expectedHash);
            } catch (const DocumentWriter::WriteError& error) {
                if (error.code() == DocumentWriter::WriteError::conflict)
                    result.conflict = true;
                else if (error.code() == DocumentWriter::WriteError::encodingFailed)
                    result.error = "文字无法用这篇文档原来的编码保存";
                else if (error.code() == DocumentWriter::WriteError::readOnly)
                    result.error = "这篇文档是只读的";
                else
                    result.error = "找不到这篇文档";
            } catch (const std::system_error& error) {
                result.error = SystemErrorText::forError(error.code());
            } catch (const std::exception& error) {
                result.error = error.what();
            }
            return result;
        });
    };
}

// Fields --------------------------------------------------------------------------------------

void EditorController::setDocument(const DocumentRecord& record) {
    if (record == document_) return;
    const bool moved = record.path != document_.path;
    document_ = record;
    Q_EMIT documentChanged();
    if (!moved) return;
    // The file was renamed or moved (same document, new path): text that could not be written
    // at the old path goes to the new one now, not after the retries' growing wait.
    missingFileFailures_ = 0;
    if (!isSaving_ && !conflict_ && hasUnsavedChanges()) scheduleSave();
}

void EditorController::setText(const std::string& text) {
    if (text == text_) return;
    if (sameText(text, text_)) {
        text_ = text; // the same text in another normalisation: nothing to tell or save
        return;
    }
    text_ = text;
    Q_EMIT textChanged();
    scheduleSave();
}

bool EditorController::hasUnsavedChanges() const {
    return !sameText(text_, base_.text);
}

void EditorController::setConflict(std::optional<Conflict> conflict) {
    if (conflict == conflict_) return;
    conflict_ = std::move(conflict);
    Q_EMIT conflictChanged();
    editorStateChanged();
}

void EditorController::setIsSaving(bool saving) {
    if (saving == isSaving_) return;
    isSaving_ = saving;
    Q_EMIT isSavingChanged();
}

void EditorController::setLastError(std::optional<std::string> error) {
    if (error == lastError_) return;
    lastError_ = std::move(error);
    Q_EMIT lastErrorChanged();
    editorStateChanged();
}

// Saving --------------------------------------------------------------------------------------

void EditorController::cancelPendingSave() {
    if (saveTask_) saveTask_->cancel();
    saveTask_.reset();
}

void EditorController::scheduleSave(std::chrono::milliseconds delay) {
    cancelPendingSave();
    if (conflict_) return;
    TaskCancellation cancellation;
    saveTask_ = cancellation;
    (void)debounce(cancellation, delay);
}

QCoro::Task<> EditorController::debounce(TaskCancellation cancellation, std::chrono::milliseconds delay) {
    // A pending save does not keep a dropped controller alive: whoever drops it saves first.
    QPointer<EditorController> self(this);
    auto sleeping = timers_->sleep(delay, cancellation);
    co_await sleeping;
    if (!self || cancellation.isCancelled()) co_return;
    auto keep = weak_from_this().lock();
    co_await save();
}

QCoro::Task<> EditorController::save() {
    if (!hasUnsavedChanges() || conflict_ || isSaving_) co_return;
    QPointer<EditorController> self(this);
    auto keep = weak_from_this().lock();
    setIsSaving(true);
    std::string snapshot = text_;
    savingText_ = snapshot;
    const std::string target = document_.path;
    const std::string expected = base_.hash;
    auto writing = saver(SaveRequest{target, snapshot, base_.format, expected});
    SaveResult result = co_await writing;
    if (!self) co_return;

    std::optional<std::chrono::milliseconds> retry;
    if (result.hash) {
        base_ = DocumentWriter::Loaded{snapshot, base_.format, *result.hash};
        missingFileFailures_ = 0;
        setLastError(std::nullopt);
    } else if (result.conflict && document_.path != target) {
        // Renamed or moved while this save was under way: written again at the new path soon.
        missingFileFailures_ = 0;
    } else if (result.conflict && base_.hash != expected) {
        // A choice in the clash banner, or an outside version taken over, moved the base while
        // this save was writing: the refusal is of the old base, and the text is written again
        // against the new one.
    } else if (result.conflict) {
        auto path = target;
        const auto ticket = ++fileReads_;
        auto reading = BackgroundCall::run([path] { return read(path); });
        auto version = co_await reading;
        if (!self) co_return;
        if (base_.hash != expected || ticket != fileReads_) {
            // Settled or read again while this read was under way: the newer read decides.
        } else if (version.ok() && *version.value) {
            missingFileFailures_ = 0;
            setConflict(Conflict{**version.value});
        } else {
            // The file is gone or cannot be read: nothing to compare with, so no conflict. Say
            // so, and ask less and less often.
            std::error_code error;
            bool exists = std::filesystem::exists(path, error);
            setLastError(exists ? "保存失败：无法读取磁盘上的这篇文档" : "保存失败：文件已被移走或删除");
            logger().error("保存失败，文件不在或无法读取：%s", path.c_str());
            ++missingFileFailures_;
            auto delay = saveDelay * (1LL << std::min(missingFileFailures_, 6));
            retry = std::min<std::chrono::milliseconds>(delay, longestRetry);
        }
    } else {
        setLastError("保存失败：" + result.error);
        logger().error("保存失败：%s", result.error.c_str());
    }
    if (hasUnsavedChanges() && !conflict_) scheduleSave(retry.value_or(saveDelay));
    savingText_.reset();
    setIsSaving(false);
    for (auto& waiter : std::exchange(saveWaiters_, {}))
        waiter->finish();
}

QCoro::Task<> EditorController::waitForSave() {
    auto waiter = std::make_shared<QPromise<void>>();
    waiter->start();
    saveWaiters_.push_back(waiter);
    auto future = waiter->future();
    co_await future;
}

QCoro::Task<> EditorController::saveIfNeeded() {
    QPointer<EditorController> self(this);
    auto keep = weak_from_this().lock();
    cancelPendingSave();
    // A save in flight wrote the text as it was when it started: wait for it, then write what
    // was typed since.
    while (self && isSaving_)
        co_await waitForSave();
    if (!self) co_return;
    cancelPendingSave();
    if (hasUnsavedChanges() && !conflict_) co_await save();
    if (!self) co_return;
    if (hasUnsavedChanges()) keepRecoveryCopy();
}

void EditorController::saveNow() {
    cancelPendingSave();
    (void)save();
}

void EditorController::keepRecoveryCopy() {
    namespace fs = std::filesystem;
    // Ending the same edit twice (finishing, then quitting) keeps one copy.
    if (recoveredText_ == text_) return;
    fs::path folder = fs::path(LibraryLocation::supportFolder()) / "Recovery";
    auto stem = DocumentWriter::sanitizedFileName(fs::path(document_.path).stem().string());
    auto stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")).toStdString();
    std::error_code error;
    // The copies hold the user's text, perhaps of a folder only they may read: owner-only.
    fs::create_directories(folder, error);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    for (int attempt = 1; attempt < 100; ++attempt) {
        std::string name = stem + " " + stamp + (attempt > 1 ? " " + std::to_string(attempt) : "") + ".md";
        fs::path file = folder / name;
        try {
            DocumentWriter::writeNew(file, text_);
        } catch (const std::system_error& failure) {
            if (failure.code() == std::errc::file_exists) continue;
            logger().error("无法保存恢复副本：%s", failure.what());
            return;
        } catch (const std::exception& failure) {
            if (fs::exists(file, error)) continue;
            logger().error("无法保存恢复副本：%s", failure.what());
            return;
        }
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                        error);
        recoveryCopy_ = file.string();
        recoveredText_ = text_;
        logger().notice("未能保存的修改已另存为恢复副本：%s", recoveryCopy_->c_str());
        Q_EMIT recoveryCopyWritten(QString::fromStdString(*recoveryCopy_));
        if (onRecoveryCopy) onRecoveryCopy(*recoveryCopy_);
        return;
    }
}

// Outside changes and conflicts -----------------------------------------------------------------

QCoro::Task<> EditorController::externalFileChanged() {
    QPointer<EditorController> self(this);
    auto path = document_.path;
    // Reads overlap: one begun while another program was half way through rewriting the file
    // may end after a read of the finished file, or after a choice in the conflict banner read
    // it. Only the newest read is applied.
    const auto ticket = ++fileReads_;
    const std::string known = base_.hash;
    auto reading = BackgroundCall::run([path] { return read(path); });
    auto read = co_await reading;
    if (!self || ticket != fileReads_ || !read.ok() || !*read.value) co_return;
    const DocumentWriter::Loaded& version = **read.value;
    // The version known when the read began brings no news, even when a save that ended while
    // it read has since moved the base past it.
    if (version.hash == base_.hash || version.hash == known) co_return;
    if ((isSaving_ && savingText_ && sameText(version.text, *savingText_)) || sameText(version.text, text_)) {
        base_ = version;
        co_return;
    }
    if (!hasUnsavedChanges()) {
        base_ = version;
        replaceText(version.text);
        co_return;
    }
    setConflict(Conflict{version});
    // No save while the conflict is shown.
    cancelPendingSave();
}

void EditorController::replaceText(const std::string& text) {
    cancelPendingSave();
    setText(text);
    ++revision_;
    Q_EMIT revisionChanged();
    cancelPendingSave();
    if (hasUnsavedChanges()) scheduleSave();
    if (onReplace) onReplace(text_);
}

DocumentWriter::Loaded EditorController::theirsNow() {
    // The file may have changed again since the conflict was raised, and the change that raised
    // it may have been seen half done (a program that empties the file before it writes). A
    // choice settles against the file as it is when it is made; the version the conflict holds
    // stands only when the file cannot be read now. Any read still under way is older.
    ++fileReads_;
    auto version = read(document_.path);
    return version ? std::move(*version) : conflict_->theirs;
}

void EditorController::keepMine() {
    if (!conflict_) return;
    base_ = theirsNow();
    setConflict(std::nullopt);
    saveNow();
}

void EditorController::takeTheirs() {
    if (!conflict_) return;
    base_ = theirsNow();
    auto theirs = base_.text;
    setConflict(std::nullopt);
    replaceText(theirs);
}

int EditorController::merge() {
    if (!conflict_) return 0;
    auto theirs = theirsNow();
    auto merged = ThreeWayMerge::merge(base_.text, text_, theirs.text, "我的修改", "外部修改");
    base_ = std::move(theirs);
    setConflict(std::nullopt);
    replaceText(merged.text);
    scheduleSave();
    return merged.conflicts;
}

} // namespace quillet
