// The settings and callbacks of one render, and what a render returns. The callbacks are
// called on the rendering thread, synchronously, in document order; an absent callback
// switches its feature off (wiki links become plain spans, tags spans, no embeds).
#pragma once

#include "MarkdownText/WikiLinkSyntax.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillet {

struct RenderOptions {
    // URLs are absolute URL texts ("file:///home/me/notes/a.md").
    using LocalImageSource = std::function<std::optional<std::string>(const std::string& fileURL)>;
    using ResolveWikiLink = std::function<std::optional<std::string>(const WikiLink&)>;
    using LoadNote = std::function<std::optional<std::string>(const std::string& fileURL)>;
    using TagLink = std::function<std::string(const std::string& tagName)>;
    using NewNoteLink = std::function<std::string(const WikiLink&)>;

    // The `localImageSource` used when none is given: the URL itself.
    static std::optional<std::string> urlItself(const std::string& fileURL) { return fileURL; }

    RenderOptions() = default;
    RenderOptions(std::optional<std::string> documentURL, bool highlightCode,
                  LocalImageSource localImageSource = urlItself)
        : documentURL(std::move(documentURL)), highlightCode(highlightCode),
          localImageSource(std::move(localImageSource)) {}

    // Base of relative links and images; absent: relative references stay as written.
    std::optional<std::string> documentURL;
    // Run fenced code through the code highlighter.
    bool highlightCode = false;
    // The src the page can load for a local image file; none: the image cannot be shown.
    LocalImageSource localImageSource = urlItself;
    ResolveWikiLink resolveWikiLink; // absent: wiki links are not links and nothing is embedded
    LoadNote loadNote;               // absent: no note is embedded
    TagLink tagLink;                 // absent: tags are spans, not links
    NewNoteLink newNoteLink;         // absent: unresolved wiki links point at "#"
    // How many embeds enclose this render; 0 for a document rendered by itself.
    std::int64_t embedDepth = 0;
};

struct OutlineItem {
    int level = 1; // 1 to 6
    std::string title;
    std::string anchor; // the heading's element id; an item's identity
    bool operator==(const OutlineItem&) const = default;
};

struct RenderedDocument {
    std::string html; // the body fragment, no page around it
    std::vector<OutlineItem> outline;
    // As the front-matter split found it (also when empty); absent when there is none.
    std::optional<std::string> frontMatter;
    bool hasMath = false;    // math was rendered somewhere, embeds included
    bool hasMermaid = false; // a diagram block was written somewhere, embeds included
};

} // namespace quillet

template <> struct std::hash<quillet::OutlineItem> {
    std::size_t operator()(const quillet::OutlineItem& item) const noexcept {
        std::size_t seed = std::hash<int>()(item.level);
        seed = seed * 31 + std::hash<std::string>()(item.title);
        return seed * 31 + std::hash<std::string>()(item.anchor);
    }
};
