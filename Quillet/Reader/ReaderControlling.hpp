// What the application model needs of the reader, its live page and the source editor, as
// interfaces: the reader and editor controllers implement them, and model tests hand in
// doubles. Main thread only. Records cross by value; asynchronous members are coroutines the
// model awaits.
#pragma once

#include "LibraryCore/Models/DocumentRecord.hpp"
#include "LibraryCore/Queries/LinkTargetIndex.hpp"
#include "LibraryCore/Scanning/DocumentWriter.hpp"
#include "Reader/FormatCommand.hpp"

#include <QUrl>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>
#include <vector>

class QWidget;

namespace quillet {

// A place in a document's source: the line at the top of the view and how far (in points)
// the view is scrolled past that line's start.
struct TopPlacement {
    std::int64_t line = 0;
    double offset = 0;
    bool operator==(const TopPlacement&) const = default;
};

class EditorControlling {
public:
    virtual ~EditorControlling() = default;
    virtual DocumentRecord document() const = 0;
    virtual void setDocument(const DocumentRecord& record) = 0;
    virtual void setLinkIndex(const LinkTargetIndex& links) = 0;
    // Where the source view opens.
    virtual void setInitialPlacement(std::optional<TopPlacement> placement) = 0;
    // Re-reads the file: the editor's own save is recognised by hash and text, an unchanged
    // editor takes the new text, an edited one raises a conflict.
    virtual QCoro::Task<> externalFileChanged() = 0;
    // The text shown and the text last loaded or saved; equal when nothing is unsaved.
    virtual std::string text() const = 0;
    virtual std::string base() const = 0;
    // The live page's new text after an edit; a changed text is saved a moment later.
    virtual void setText(const std::string& text) = 0;
    // Ends a pending debounced save and writes unsaved text now; returns once the write (or the
    // save already in flight) is over. Text that cannot be written is kept by the editor.
    virtual QCoro::Task<> saveIfNeeded() = 0;

    // Set by the source view while it shows this editor: its top line and offset.
    std::function<std::optional<TopPlacement>()> visibleTop;
    // Called when the text is replaced from outside the editor (the external version of a
    // conflict taken).
    std::function<void(const std::string&)> onReplace;
    // Called with the path of the recovery copy when text that could not be written at the end
    // of editing was kept there instead.
    std::function<void(const std::string&)> onRecoveryCopy;
};

// The editable document behind the rendered page.
class LiveDocumentControlling {
public:
    virtual ~LiveDocumentControlling() = default;
    virtual bool isEditable() const = 0;
    // The page's editor, asked of the reader's `makeEditor` the first time; none when that
    // gives none.
    virtual std::shared_ptr<EditorControlling> ensureEditor() = 0;
    // Replaces the text (and the loaded base when one is given), clears the undo history and
    // patches the page; nothing when the text is unchanged.
    virtual void reload(const std::string& text, const std::optional<DocumentWriter::Loaded>& loaded) = 0;
};

class ReaderControlling {
public:
    enum class State { failed, empty, loading, ready, missing };

    virtual ~ReaderControlling() = default;

    // Set once by the model when it is created.
    std::function<void(const QUrl&)> onOpenLink;          // a clicked link to a local Markdown file
    std::function<void(const std::string&)> onOpenAppURL; // a clicked "quillet" link, as written
    std::function<void(FormatCommand)> onFormat;          // a command of the page's format bar
    std::function<std::shared_ptr<EditorControlling>(const DocumentRecord&, const DocumentWriter::Loaded&)>
        makeEditor;

    // The document shown, if any.
    virtual std::optional<DocumentRecord> document() const = 0;
    virtual State state() const = 0;
    // Set only while a comparison is shown.
    virtual std::optional<std::string> comparisonTitle() const = 0;
    // The live document of the shown page, if any.
    virtual std::shared_ptr<LiveDocumentControlling> live() const = 0;
    // Makes the record the shown document at once and renders it; once loaded, scrolls to the
    // anchor, else to the line, else finds the find text.
    virtual void show(const DocumentRecord& record, const LinkTargetIndex& links,
                      const std::optional<std::string>& findText, const std::optional<std::string>& anchor,
                      std::optional<std::int64_t> line) = 0;
    // When a document is shown, it is marked missing.
    virtual void markMissing() = 0;
    // When the shown document has the record's id, its record is replaced without rendering.
    virtual void update(const DocumentRecord& record) = 0;
    // When the shown document has the record's id: takes the record and renders again unless
    // its content hash is the one rendered last.
    virtual QCoro::Task<> reload(const DocumentRecord& record, const LinkTargetIndex& links) = 0;
    virtual void clear() = 0;
    // The page's top position, or none when the page cannot tell.
    virtual QCoro::Task<std::optional<TopPlacement>> captureTop() = 0;
    virtual QCoro::Task<> restoreTop(TopPlacement placement) = 0;
    // An editable live page is shown, ready, without a comparison, and has the keyboard focus.
    virtual bool isEditingFocused() const = 0;
    // Hides the floating format bar for good (its anchor cleared, the panel ordered out).
    virtual void dismissFormatBar() = 0;
    // Sends a command ("format", "indent", "undo", "redo") with its arguments to the page.
    virtual void liveCommand(const std::string& name, const QVariantMap& arguments) = 0;
    // Selects a range (UTF-16 location and length in the Markdown source) in the live page as
    // soon as the document with that id is the loaded one.
    virtual void select(std::int64_t location, std::int64_t length, std::int64_t whenLoadedID) = 0;

    // The widget that shows the page; none for a reader without one.
    virtual QWidget* view() const { return nullptr; }
    // Observers of the shown document and its state (the reader column).
    void addDisplayObserver(std::function<void()> observer) {
        displayObservers_.push_back(std::move(observer));
    }

protected:
    void displayChanged() {
        for (const auto& observer : displayObservers_)
            observer();
    }

private:
    std::vector<std::function<void()>> displayObservers_;
};

} // namespace quillet
