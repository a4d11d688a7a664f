// The document shown in the reader page, edited in place. The page reports each editing intent
// as an "op" message; the live document turns it into one edit of the Markdown source, renders
// the text again block by block through its render cache and answers the page with exactly one
// reply: the op's "seq", the edit, the block patch and the selection to show. It keeps the undo
// and redo history and hands every new text to the editor controller, which saves it.
//
// Offsets are UTF-16 code units of the whole source, front matter included. The history keeps
// each step as the edit that undoes it (the replaced text and where it goes back), so a long
// document does not cost a copy of itself per step. Main thread only.
#pragma once

#include "LibraryCore/Links/LinkTrigger.hpp"
#include "LibraryCore/Models/DocumentRecord.hpp"
#include "LibraryCore/Scanning/DocumentWriter.hpp"
#include "MarkdownRendering/LiveEditing.hpp"
#include "MarkdownRendering/LivePatch.hpp"
#include "MarkdownRendering/LiveRenderCache.hpp"
#include "MarkdownRendering/LiveRenderer.hpp"
#include "MarkdownRendering/LiveRendering.hpp"
#include "MarkdownRendering/RenderOptions.hpp"
#include "Platform/Log.hpp"
#include "Reader/PageDocument.hpp"

#include <QVariantMap>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillet {

class LiveDocument final : public PageDocument {
public:
    using Range = LiveEditing::Range;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // A one-character typing step joins the previous one within this time.
    static constexpr std::chrono::milliseconds typingJoin{2000};
    static constexpr std::size_t maximumUndoSteps = 500;

    // `rendering` is the live render of `loaded.text` made with `options` and `cache`; without
    // one the text is rendered here. Without a cache the document makes its own.
    LiveDocument(DocumentRecord record, DocumentWriter::Loaded loaded, bool editable, RenderOptions options,
                 std::shared_ptr<LiveRenderCache> cache = nullptr,
                 std::optional<LiveRendering> rendering = std::nullopt);

    // A render cache for a document of that many top-level blocks: the usual bound, or twice
    // the blocks for a longer document, so that a render never empties it midway.
    static std::shared_ptr<LiveRenderCache> makeCache(std::size_t blockCount);
    // That bound.
    static std::size_t cacheBound(std::size_t blockCount);

    // PageDocument
    std::int64_t recordID() const override { return record_.id; }
    QVariantMap loadPayload() const override;
    void handle(const QVariantMap& operation) override;
    void resync(std::optional<std::int64_t> sequence) override;
    bool isEditable() const override { return editable_; }
    std::shared_ptr<EditorControlling> ensureEditor() override;
    void reload(const std::string& text, const std::optional<DocumentWriter::Loaded>& loaded) override;

    // The "[[" link being typed at the caret: its opening offset and the query; none outside
    // an editable non-code container or while that query was dismissed.
    std::optional<LinkTrigger::Open> linkQuery(std::int64_t caret) override;
    void setDismissedLinkOpen(std::optional<std::int64_t> open) override { dismissedLinkOpen = open; }

    const DocumentRecord& record() const { return record_; }
    const DocumentWriter::Loaded& loaded() const { return loaded_; }
    const std::u16string& text() const { return text_; }
    const LiveRendering& rendering() const { return renderer_.rendering(); }
    std::size_t undoCount() const { return undo_.size(); }
    std::size_t redoCount() const { return redo_.size(); }
    // The UTF-16 units the history keeps.
    std::size_t historyUnits() const;

    // The JSON objects of the page protocol.
    static QVariantMap blockObject(const LiveBlock& block);
    static QVariantMap patchObject(const LivePatch& patch);

    // Delivers a reply to the page.
    std::function<void(const QVariantMap&)> send;
    // Makes the editor through which edits are saved; asked once.
    std::function<std::shared_ptr<EditorControlling>()> makeEditor;
    // After every render: the new rendering and the blocks the page received.
    std::function<void(const LiveRendering&, const std::vector<LiveBlock>&)> onRendered;
    // The open link query at the caret after each reply that places a caret, or none.
    std::function<void(const std::optional<LinkTrigger::Open>&)> onLinkQuery;
    // The opening offset of a link query the user dismissed; set by the suggestions.
    std::optional<std::int64_t> dismissedLinkOpen;
    // The monotonic clock of the typing join; tests move it by hand.
    Clock clock = [] { return std::chrono::steady_clock::now(); };

private:
    friend struct LiveDocumentTestAccess;

    // One history step: the text that goes back at `location` in place of the `length` units
    // there, and the page's selection before the step.
    struct Step {
        std::int64_t location = 0;
        std::int64_t length = 0;
        std::u16string text;
        Range selection;
    };
    struct Typing {
        std::int64_t location = 0;
        std::chrono::steady_clock::time_point time;
    };

    void commit(const std::optional<LiveEditing::Result>& result, std::optional<std::int64_t> sequence,
                const std::set<std::int64_t>& refresh, Range selection, const std::optional<QString>& pending,
                bool typing, bool keepsSelection);
    void restore(std::deque<Step>& from, std::deque<Step>& to, std::optional<std::int64_t> sequence);
    // Replaces a range of the text and tells the editor; the next render starts from the edit.
    void replace(std::int64_t location, std::int64_t length, const std::u16string& replacement);
    // The selection a render hands the page, if any. A caret outside every block moves to the
    // nearest gap and shows there as a phantom, unless it is put back as it was (undo, redo).
    struct Caret {
        std::optional<Range> selection;
        bool phantom = false;
        bool movesToGap = true;
    };
    void rerender(std::optional<std::int64_t> sequence, const std::optional<QVariantMap>& edit, Caret caret,
                  const std::set<std::int64_t>& refresh);
    // Renders the text after the pending edit (only the blocks around it), or all of it.
    void render();
    // Lets a cache made here grow with the document.
    void fitCache();
    void reply(QVariantMap body);
    void tellLinkQuery(std::optional<Range> selection, bool phantom);
    std::optional<LiveEditing::Style> style(const QString& name, const QVariantMap& operation) const;
    bool isCode(std::int64_t offset) const;

    DocumentRecord record_;
    DocumentWriter::Loaded loaded_;
    std::u16string text_;
    std::string utf8_; // the same text, as the renderer and the editor take it
    RenderOptions options_;
    std::shared_ptr<LiveRenderCache> cache_;
    std::size_t cacheBound_ = 0; // of a cache made here; 0 for one handed in
    // Keeps the last render, so that a render after an edit parses only the blocks around it.
    LiveRenderer renderer_;
    // The edit since the last render, when there was exactly one.
    std::optional<LiveRenderer::Edit> pendingEdit_;
    bool editsPending_ = false;
    bool editable_ = false;
    std::shared_ptr<EditorControlling> editor_;
    std::deque<Step> undo_;
    std::deque<Step> redo_;
    std::optional<Typing> typing_;
    Logger logger_{"live"};
};

} // namespace quillet
