// Everything around a rendered fragment: the reader's style sheet and scripts, KaTeX's style
// sheet and fonts, and the two page templates (the reader shell that the reader's scripts
// fill, and the self-contained standalone page for previews and HTML export). Text
// resources are read once per process from the rendering bundle. The build puts every file
// into the bundle; one missing at run time is the empty text, and a missing bundle stops the
// process (`ResourceBundle::rendering`).
#pragma once

#include "MarkdownRendering/ResourceBundle.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quillet {

class ReaderAssets {
public:
    ReaderAssets() = delete;

    static const std::string& stylesheet();
    static const std::string& script();
    static const std::string& editorScript();
    static const std::string& katexStylesheet();
    // KaTeX's style sheet with its woff2 fonts inlined as data URLs and the woff and ttf
    // fallbacks removed: what a page without the reader's asset scheme needs.
    static const std::string& katexStylesheetWithEmbeddedFonts();

    // One KaTeX font, read on every call. None for a name with "/", a name not ending in
    // ".woff2", or a font the bundle lacks.
    static std::optional<std::string> katexFont(std::string_view name);
    static std::optional<std::string> katexFont(const ResourceBundle& bundle, std::string_view name);

    // The reader's empty page; images and fonts may come from `localImageScheme`.
    static std::string shellHTML(std::string_view localImageScheme);
    // A self-contained page around one rendered body.
    static std::string standaloneHTML(std::string_view body, std::string_view title, bool includeMath);

    // The embedding step on its own: `katexStylesheet` with the fonts of `bundle`.
    static std::string embedFonts(std::string_view katexStylesheet, const ResourceBundle& bundle);
};

} // namespace quillet
