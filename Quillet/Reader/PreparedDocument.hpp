// A document read and rendered for the reader, ready to be put into the page: the decoded text
// with its format and hash, its block-wise rendering, the settings it was rendered with, the
// render cache later renders of the same document reuse, and whether the page may edit it.
#pragma once

#include "LibraryCore/Scanning/DocumentWriter.hpp"
#include "MarkdownRendering/LiveRenderCache.hpp"
#include "MarkdownRendering/LiveRendering.hpp"
#include "MarkdownRendering/RenderOptions.hpp"

#include <QVariantMap>
#include <memory>

namespace quillet {

struct PreparedDocument {
    DocumentWriter::Loaded loaded;
    LiveRendering rendering;
    RenderOptions options;
    std::shared_ptr<LiveRenderCache> cache;
    bool isEditable = false;
};

// The object the page's load call takes for a text and its rendering: "text", "blocks" (each
// "h" HTML, "s"/"e" source range, "l" line, "k" kind) and "editable".
QVariantMap loadPayload(const std::string& text, const LiveRendering& rendering, bool editable);

} // namespace quillet
