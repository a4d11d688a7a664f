// Between the list and the reader: the selection, opening and revealing documents, following
// links to local files, the next selection when documents leave the list, and the editing
// states of the open document.
//
// Editing states: reading (no editor), live editing (an editor for the shown document, page
// shown) and source mode (the same editor, source view shown). `finishEditing` is the only
// place that drops an editor, and the dropped editor always gets to save what is pending;
// switching between page and source view neither saves nor discards text.
#include "LibraryCore/Service/LibraryService.hpp"
#include "Model/AppModel.hpp"
#include "Model/ServiceWrite.hpp"
#include "Support/BackgroundCall.hpp"
#include "Support/LocalFilePath.hpp"

#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <qcoro/qcorofuture.h>

namespace quillet {
namespace {

// Lets a dropped editor finish its save on its own.
QCoro::Task<> saveDropped(std::shared_ptr<EditorControlling> editor) {
    // The coroutine holds its own shared pointer to the editor, so the editor outlives
    // finishEditing's release of it until the save has ended.
    auto saving = editor->saveIfNeeded();
    co_await saving;
}

QCoro::Task<> restoreTop(std::shared_ptr<ReaderControlling> reader, TopPlacement placement) {
    auto restoring = reader->restoreTop(placement);
    co_await restoring;
}

} // namespace

void AppModel::selectionHandler() {
    // An empty or multiple selection leaves the reader on the document it already shows.
    if (selection_.size() != 1) return;
    auto id = *selection_.begin();
    if (auto shown = reader_->document(); shown && shown->id == id) return;
    if (auto found = record(id)) open(*found);
}

std::vector<DocumentRecord> AppModel::selectedRecords() const {
    std::vector<DocumentRecord> selected;
    // Walks the visible rows rather than the selected ids, so the result follows the list's order
    // and ids that are not in view drop out.
    for (auto& document : visibleDocuments())
        if (selection_.contains(document.id)) selected.push_back(std::move(document));
    return selected;
}

std::optional<DocumentRecord> AppModel::record(std::int64_t id) const {
    for (const auto& document : documents_)
        if (document.id == id) return document;
    // A hit can lie outside the loaded page or the selected group, so the search results are tried
    // as well.
    for (const auto& hit : searchResults_)
        if (hit.document.id == id) return hit.document;
    return std::nullopt;
}

// Gives the reader only the first word of a keyword search: "  red house" yields "red". A text of
// line breaks alone passes isSearching but splits into no words, hence the second check.
std::optional<std::string> AppModel::findText() const {
    if (!isSearching() || searchMode_ != SearchMode::keyword) return std::nullopt;
    auto words = QString::fromStdString(searchText_)
                     .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.isEmpty()) return std::nullopt;
    return words.first().toStdString();
}

void AppModel::open(const DocumentRecord& record, std::optional<std::string> anchor,
                    std::optional<std::int64_t> line) {
    // Opening the same document again, for instance at another anchor, keeps its editor and the
    // text not yet saved in it.
    if (editor_ && editor_->document().id != record.id) finishEditing();
    // A given line is the target by itself, so the search word is not passed along with it.
    auto find = line ? std::nullopt : findText();
    reader_->show(record, linkIndex_, find, anchor, line);
    auto id = record.id;
    startServiceWrite(service_, [id](LibraryService& service) { service.markOpened(id); });
}

void AppModel::reveal(const DocumentRecord& record, std::optional<std::string> anchor,
                      std::optional<std::int64_t> line) {
    auto holds = [&](const std::vector<DocumentRecord>& list) {
        return std::any_of(list.begin(), list.end(),
                           [&](const DocumentRecord& document) { return document.id == record.id; });
    };
    // Ends the search only if its hits lack the document, and leaves the sidebar item only if the
    // loaded list lacks it too. The new list arrives later, so the document is opened from the
    // record passed in and not looked up.
    if (!holds(visibleDocuments())) {
        setSearchText("");
        if (!holds(documents_)) setSidebarSelection(SidebarItem());
    }
    open(record, std::move(anchor), line);
    // Selected after opening, so that selectionHandler finds the document already shown and does
    // not open it a second time without its anchor or line.
    setSelection({record.id});
}

void AppModel::showOpenPanel() {
    auto chosen = desktop_->chooseMarkdownFile();
    if (!chosen) return;
    (void)open(std::vector<QUrl>{*chosen});
}

QCoro::Task<> AppModel::openLinkedFile(QUrl url) {
    QPointer<AppModel> self(this);
    auto service = service_;
    if (!service) co_return;
    auto path = LocalFilePath::path(url);
    auto reading =
        BackgroundCall::read(service, [path](LibraryQueries& queries) { return queries.document(path); });
    auto read = co_await reading;
    if (!self) co_return;
    // A failed read and a document that is not in the library both leave this empty, but only the
    // second leads to indexing; after a failed read the file is just revealed on the desktop.
    std::optional<DocumentRecord> found = read.ok() ? *read.value : std::nullopt;
    if (read.ok() && !found) {
        // Not in the library: indexed where it lies.
        auto indexing = BackgroundCall::run([service, path] { return service->openFile(path); });
        auto indexed = co_await indexing;
        if (!self) co_return;
        if (indexed.ok()) found = *indexed.value;
    }
    if (found) {
        std::optional<std::string> anchor;
        if (url.hasFragment()) anchor = url.fragment(QUrl::FullyDecoded).toStdString();
        reveal(*found, anchor);
        co_return;
    }
    desktop_->revealFile(path);
}

// Has to run while the list still holds the leaving rows, because their positions in it decide
// which row comes next.
void AppModel::selectNeighbor(const std::vector<DocumentRecord>& leaving) {
    std::set<std::int64_t> removed;
    for (const auto& document : leaving)
        removed.insert(document.id);
    bool selectedLeaves = std::any_of(selection_.begin(), selection_.end(),
                                      [&](std::int64_t id) { return removed.contains(id); });
    // Even with an untouched selection, a shown document that leaves needs a successor; if neither
    // is affected, nothing changes.
    if (!selectedLeaves) {
        auto shown = reader_->document();
        if (!shown || !removed.contains(shown->id)) return;
    }
    auto list = visibleDocuments();
    std::optional<std::size_t> first;
    std::optional<std::size_t> last;
    for (std::size_t position = 0; position < list.size(); ++position) {
        if (!removed.contains(list[position].id)) continue;
        if (!first) first = position;
        last = position;
    }
    std::optional<std::int64_t> candidate;
    if (last) {
        // Looks below the last leaving row first, then upwards from the first one. In A B C D,
        // removing B and C selects D, while removing C and D selects B.
        for (auto position = *last + 1; position < list.size() && !candidate; ++position)
            if (!removed.contains(list[position].id)) candidate = list[position].id;
        // The test compares before it decrements, so the unsigned position stops after row 0
        // without being used as a wrapped index: from 2 it visits 1 and 0.
        for (auto position = *first; position-- > 0 && !candidate;)
            if (!removed.contains(list[position].id)) candidate = list[position].id;
    }
    if (candidate) {
        setSelection({*candidate});
        return;
    }
    setSelection({});
    reader_->clear();
}

std::shared_ptr<EditorControlling> AppModel::liveEditor(const DocumentRecord& record,
                                                        const DocumentWriter::Loaded& loaded) {
    if (editor_ && editor_->document().id == record.id) return editor_;
    // Text read with replacement characters for bytes that fit no encoding cannot be saved
    // without losing those bytes: no editor, in the page or in source mode.
    if (!service_ || record.isPlaceholder || loaded.format.isLossy || !makeLiveEditor_) return nullptr;
    if (editor_) finishEditing();
    auto created = makeLiveEditor_(record, loaded, service_);
    if (!created) return nullptr;
    prepare(created);
    return created;
}

std::shared_ptr<EditorControlling> AppModel::sourceEditor(const DocumentRecord& record) {
    if (editor_ && editor_->document().id == record.id) return editor_;
    if (!service_ || !makeSourceEditor_) return nullptr;
    auto created = makeSourceEditor_(record, service_);
    if (!created) return nullptr;
    // The former editor goes only once the new one exists, so a failed creation leaves it in
    // place. liveEditor does it the other way round and ends the former editor before calling its
    // factory.
    if (editor_) finishEditing();
    prepare(created);
    return created;
}

void AppModel::prepare(const std::shared_ptr<EditorControlling>& editor) {
    editor->setLinkIndex(linkIndex_);
    QPointer<AppModel> weak(this);
    editor->onReplace = [weak](const std::string& text) {
        // In source mode the page is left alone; leaveSourceMode reloads it from the editor's
        // text.
        if (!weak || weak->isSourceMode_) return;
        if (auto live = weak->reader_->live()) live->reload(text, std::nullopt);
    };
    // Also for an editor already dropped: its last save may end after it left.
    editor->onRecoveryCopy = [weak](const std::string& path) {
        if (weak) weak->setNotice("有修改没能写回文档，已另存到“" + path + "”。", NoticeKind::refusal);
    };
    // Comes last, so the editor already has its link index and callbacks when it becomes the
    // model's editor.
    setEditor(editor);
}

void AppModel::finishEditing() {
    if (!editor_) return;
    setSourceMode(false);
    // Keeps the editor alive past setEditor(nullptr) and passes it to saveDropped, which nobody
    // waits for.
    auto dropped = editor_;
    setEditor(nullptr);
    (void)saveDropped(std::move(dropped));
}

void AppModel::toggleEditing() {
    if (isSourceMode_) {
        leaveSourceMode();
        return;
    }
    auto shown = reader_->document();
    if (!shown || shown->isPlaceholder || shown->source == DocumentSource::appleNotes) return;
    (void)enterSourceMode(*shown);
}

QCoro::Task<> AppModel::enterSourceMode(DocumentRecord document) {
    QPointer<AppModel> self(this);
    auto reader = reader_;
    auto capturing = reader->captureTop();
    // The position is read while the page is still showing. The reader may move to another
    // document during the wait, so the shown id is compared again before an editor is made.
    auto top = co_await capturing;
    if (!self) co_return;
    auto shown = reader_->document();
    if (!shown || shown->id != document.id) co_return;
    std::shared_ptr<EditorControlling> editor;
    // A live page provides its own editor; only a page without one needs an editor made from the
    // record.
    if (auto live = reader_->live()) {
        editor = live->ensureEditor();
    } else {
        editor = sourceEditor(document);
    }
    if (!editor) {
        setNotice(std::string("无法读取这篇文档，不能编辑。"), NoticeKind::refusal);
        co_return;
    }
    editor->setInitialPlacement(top);
    setSourceMode(true);
    reader_->dismissFormatBar();
}

void AppModel::leaveSourceMode() {
    setSourceMode(false);
    if (!editor_) return;
    // Taken from the source view before the page reloads and restored afterwards, since the reload
    // replaces the page's content. An editor without a visibleTop callback leaves the position to
    // the page.
    std::optional<TopPlacement> top;
    if (editor_->visibleTop) top = editor_->visibleTop();
    if (auto live = reader_->live()) live->reload(editor_->text(), std::nullopt);
    if (top) (void)restoreTop(reader_, *top);
}

void AppModel::format(FormatCommand command) {
    if (isSourceMode_) {
        desktop_->sendAction(std::string(sourceAction(command)));
        return;
    }
    // Both directions share one page command and differ only in its outdent flag.
    if (command == FormatCommand::indent || command == FormatCommand::outdent) {
        reader_->liveCommand("indent", {{QStringLiteral("outdent"), command == FormatCommand::outdent}});
        return;
    }
    reader_->liveCommand("format", {{QStringLiteral("style"),
                                     QString::fromUtf8(rawValue(command).data(),
                                                       static_cast<qsizetype>(rawValue(command).size()))}});
}

bool AppModel::canFormat() const {
    if (isSourceMode_) return editor_ != nullptr;
    auto live = reader_->live();
    return reader_->state() == ReaderControlling::State::ready && live && live->isEditable() &&
           !reader_->comparisonTitle();
}

void AppModel::undo() {
    // The page handles undo only while editing in it has the focus; otherwise the action goes
    // through the desktop, as it does in source mode. redo follows the same rule.
    if (!isSourceMode_ && reader_->isEditingFocused()) {
        reader_->liveCommand("undo", {});
        return;
    }
    desktop_->sendAction("undo:");
}

void AppModel::redo() {
    if (!isSourceMode_ && reader_->isEditingFocused()) {
        reader_->liveCommand("redo", {});
        return;
    }
    desktop_->sendAction("redo:");
}

} // namespace quillet
