// What the application model needs of the reader and of the source editor, as interfaces: the
// reader and editor controllers implement them, and model tests hand in doubles. Main thread
// only. Records cross by value; asynchronous members are coroutines the model awaits.
#pragma once

#include "LibraryCore/Models/DocumentRecord.hpp"
#include "LibraryCore/Queries/LinkTargetIndex.hpp"
#include "LibraryCore/Scanning/DocumentWriter.hpp"
#include "Reader/FormatCommand.hpp"

#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>

namespace quillet {

class EditorControlling {
public:
    virtual ~EditorControlling() = default;
    virtual DocumentRecord document() const = 0;
    virtual void setDocument(const DocumentRecord& record) = 0;
    // Re-reads the file: the editor's own save is recognised by hash and text, an unchanged
    // editor takes the new text, an edited one raises a conflict.
    virtual QCoro::Task<> externalFileChanged() = 0;
    // The text shown and the text last loaded or saved; equal when nothing is unsaved.
    virtual std::string text() const { return {}; }
    virtual std::string base() const { return {}; }
    // Ends a pending debounced save and writes unsaved text now; returns once the write (or the
    // save already in flight) is over. Text that cannot be written is kept by the editor.
    virtual QCoro::Task<> saveIfNeeded() { co_return; }
};

class ReaderControlling {
public:
    virtual ~ReaderControlling() = default;

    // Set once by the model when it is created.
    std::function<void(const QUrl&)> onOpenLink;   // a clicked link to a local Markdown file
    std::function<void(const QUrl&)> onOpenAppURL; // a clicked "quillet" link
    std::function<void(FormatCommand)> onFormat;   // a command of the page's format bar
    std::function<std::shared_ptr<EditorControlling>(const DocumentRecord&, const DocumentWriter::Loaded&)>
        makeEditor;

    // The document shown, if any.
    virtual std::optional<DocumentRecord> document() const = 0;
    // When a document is shown, it is marked missing.
    virtual void markMissing() = 0;
    // When the shown document has the record's id, its record is replaced without rendering.
    virtual void update(const DocumentRecord& record) = 0;
    // When the shown document has the record's id: takes the record and renders again unless
    // its content hash is the one rendered last.
    virtual QCoro::Task<> reload(const DocumentRecord& record, const LinkTargetIndex& links) = 0;
    virtual void clear() = 0;
};

} // namespace quillet
