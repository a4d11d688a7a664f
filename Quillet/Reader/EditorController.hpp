// The one editing model of the document open for editing, shared by the live page and the
// source editor: it holds the text, saves it one second after the last change through the
// library service (always against the hash of the version last read or written), notices
// outside changes of the file, and settles a clash between unsaved edits and an outside change
// by keeping the user's text, taking the outside one or merging both.
//
// Text that cannot be written when editing ends is never dropped: it is kept as a recovery copy
// in the support folder. A file that has gone away is retried less and less often and reported
// in `lastError`. Files larger than the reader shows are not read. Main thread only.
#pragma once

// moc reads the library's model headers only in the order the application model includes them.
#include "Model/AppModel.hpp"
#include "Reader/ReaderControlling.hpp"
#include "Support/TaskCancellation.hpp"
#include "Support/TimerSource.hpp"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillet {

class LibraryService;

class EditorController final : public QObject,
                               public EditorControlling,
                               public std::enable_shared_from_this<EditorController> {
    Q_OBJECT

public:
    struct Conflict {
        DocumentWriter::Loaded theirs;
        bool operator==(const Conflict&) const = default;
    };
    // The reader's top line handed to the source editor: a 1-based line and how far the view
    // is scrolled past its start.
    using Placement = TopPlacement;

    // What one write asks and what came of it.
    struct SaveRequest {
        std::string path;
        std::string text;
        TextFormat format;
        std::string expectedHash;
    };
    struct SaveResult {
        std::optional<std::string> hash; // the new hash on success
        bool conflict = false;           // the file no longer has the expected hash
        std::string error;               // the description of any other failure
    };
    using Saver = std::function<QFuture<SaveResult>(const SaveRequest&)>;

    // Files above this size are not read for editing, as the reader does not show them.
    static constexpr std::uintmax_t maximumFileBytes = 16'777'216;
    static constexpr std::chrono::milliseconds saveDelay{1000};
    // Retries of a file that has gone away wait twice as long each time, up to this.
    static constexpr std::chrono::milliseconds longestRetry{60'000};

    // A controller for a file already read as `loaded` (the live page's).
    EditorController(DocumentRecord document, DocumentWriter::Loaded loaded,
                     std::shared_ptr<LibraryService> service,
                     std::shared_ptr<TimerSource> timers = TimerSource::system());
    // Reads the file first; none when it cannot be read, decoded, or is too large.
    static std::shared_ptr<EditorController>
    open(const DocumentRecord& document, std::shared_ptr<LibraryService> service,
         std::shared_ptr<TimerSource> timers = TimerSource::system());
    // The file's version, read with the size limit; none when it cannot be read.
    static std::optional<DocumentWriter::Loaded> read(const std::filesystem::path& path);
    // Writes through the library service on a background thread.
    static Saver serviceSaver(std::shared_ptr<LibraryService> service);

    // EditorControlling
    DocumentRecord document() const override { return document_; }
    void setDocument(const DocumentRecord& record) override;
    void setLinkIndex(const LinkTargetIndex& links) override { linkIndex_ = links; }
    void setInitialPlacement(std::optional<TopPlacement> placement) override {
        initialPlacement_ = placement;
    }
    QCoro::Task<> externalFileChanged() override;
    std::string text() const override { return text_; }
    std::string base() const override { return base_.text; }
    void setText(const std::string& text) override;
    QCoro::Task<> saveIfNeeded() override;

    const DocumentWriter::Loaded& baseVersion() const { return base_; }
    const std::optional<Conflict>& conflict() const { return conflict_; }
    bool isSaving() const { return isSaving_; }
    const std::optional<std::string>& savingText() const { return savingText_; }
    const std::optional<std::string>& lastError() const override { return lastError_; }
    bool hasConflict() const override { return conflict_.has_value(); }
    std::int64_t revision() const { return revision_; }
    const LinkTargetIndex& linkIndex() const { return linkIndex_; }
    const std::optional<Placement>& initialPlacement() const { return initialPlacement_; }
    // The source editor takes the placement once.
    std::optional<Placement> takeInitialPlacement() { return std::exchange(initialPlacement_, std::nullopt); }
    // Unsaved: the text differs from the version last read or written.
    bool hasUnsavedChanges() const;
    // Where the last recovery copy went, if one was written.
    const std::optional<std::string>& recoveryCopy() const { return recoveryCopy_; }

    // Starts a save at once (the Save command).
    void saveNow();
    // Conflict banner: write the user's text over the outside version, take the outside
    // version, or merge both (returns the regions left marked, 0 without a conflict). Each
    // reads the file again first and settles against it as it is then.
    void keepMine() override;
    void takeTheirs() override;
    int merge() override;

    // How writes reach the disk; tests hand in their own.
    Saver saver;

signals:
    void documentChanged();
    void conflictChanged();
    void isSavingChanged();
    void lastErrorChanged();
    void textChanged();
    void revisionChanged();
    void recoveryCopyWritten(const QString& path);

private:
    void scheduleSave(std::chrono::milliseconds delay = saveDelay);
    QCoro::Task<> debounce(TaskCancellation cancellation, std::chrono::milliseconds delay);
    QCoro::Task<> save();
    QCoro::Task<> waitForSave();
    void replaceText(const std::string& text);
    void cancelPendingSave();
    void setConflict(std::optional<Conflict> conflict);
    void setIsSaving(bool saving);
    void setLastError(std::optional<std::string> error);
    void keepRecoveryCopy();
    DocumentWriter::Loaded theirsNow();

    DocumentRecord document_;
    std::optional<Conflict> conflict_;
    bool isSaving_ = false;
    std::optional<std::string> lastError_;
    std::string text_;
    std::int64_t revision_ = 0;
    LinkTargetIndex linkIndex_;
    std::optional<Placement> initialPlacement_;
    DocumentWriter::Loaded base_;
    std::shared_ptr<TimerSource> timers_;
    std::optional<TaskCancellation> saveTask_;
    std::optional<std::string> savingText_;
    std::vector<std::shared_ptr<QPromise<void>>> saveWaiters_;
    int missingFileFailures_ = 0;
    std::uint64_t fileReads_ = 0; // reads of the file begun, so an overtaken one is dropped
    std::optional<std::string> recoveryCopy_;
    std::optional<std::string> recoveredText_;
};

} // namespace quillet
