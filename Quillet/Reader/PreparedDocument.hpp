// A document read and rendered for the reader, ready to be put into the page: the decoded text
// with its format and hash, its block-wise rendering, the settings it was rendered with, the
// render cache later renders of the same document reuse, and whether the page may edit it.
#pragma once

#include "LibraryCore/Scanning/DocumentWriter.hpp"
#include "MarkdownRendering/LiveRenderCache.hpp"
#include "MarkdownRendering/LiveRendering.hpp"
#include "MarkdownRendering/RenderOptions.hpp"

#include <memory>

namespace quillet {

struct PreparedDocument {
    DocumentWriter::Loaded loaded;
    LiveRendering rendering;
    RenderOptions options;
    std::shared_ptr<LiveRenderCache> cache;
    bool isEditable = false;
};

} // namespace quillet
