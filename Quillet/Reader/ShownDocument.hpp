// The page document of a shown document while in-place editing is not wired in: it loads the
// prepared text into the page, re-renders it when the reader reloads it from disk, and takes no
// edits from the page. Main thread only.
#pragma once

#include "Reader/PageDocument.hpp"
#include "Reader/PreparedDocument.hpp"

#include <functional>

namespace quillet {

class ShownDocument final : public PageDocument {
public:
    ShownDocument(DocumentRecord record, PreparedDocument prepared);

    bool isEditable() const override { return prepared_.isEditable; }
    std::shared_ptr<EditorControlling> ensureEditor() override;
    void reload(const std::string& text, const std::optional<DocumentWriter::Loaded>& loaded) override;
    std::int64_t recordID() const override { return record_.id; }
    QVariantMap loadPayload() const override;
    void handle(const QVariantMap&) override {}
    void resync(std::optional<std::int64_t> sequence) override;

    const std::string& text() const { return prepared_.loaded.text; }

    // Set by the reader: replies for the page, the editor of this document, new renderings.
    std::function<void(const QVariantMap&)> send;
    std::function<std::shared_ptr<EditorControlling>(const DocumentRecord&, const DocumentWriter::Loaded&)>
        makeEditor;
    std::function<void(const LiveRendering&, const std::vector<LiveBlock>&)> onRendered;

private:
    DocumentRecord record_;
    PreparedDocument prepared_;
    std::shared_ptr<EditorControlling> editor_;
};

} // namespace quillet
