// What an import reaches outside the model: the document converter, the web clipper and the
// off-screen page loader, one seam each, so that tests hand in doubles and the application
// hands in the real ones. The converter and the clipper run on worker threads and may block;
// the page loader is asked on the main thread and answers once, later. The default tools
// convert nothing (only Markdown files, indexed where they lie, can be imported), refuse every
// link as unsupported, and render no page.
#pragma once

#include "DocumentImport/ImportedDocument.hpp"
#include "DocumentImport/Web/Url.hpp"
#include "DocumentImport/WebClip.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace quillet {

class WebFetcher;

struct ImportTools {
    // A page's rendered HTML, asked from a worker thread; blocks that thread until the main
    // thread's page loader has answered. None when the page could not be rendered.
    using RenderPage = std::function<std::optional<std::string>(const Url& page)>;

    struct Converter {
        // The lower-case extensions that `convert` reads.
        std::set<std::string> extensions;
        // Throws ImportError (or a file-system error) for a file it cannot turn into a document.
        std::function<ImportedDocument(const std::string& path)> convert;

        // By the lower-cased extension of the path's last component; the file is not opened.
        bool canConvert(const std::string& path) const;
    };

    Converter converter;
    // Clips one link; throws ImportError. Calls `render` at most once.
    std::function<WebClip(const Url& link, const WebFetcher& fetcher, const RenderPage& render,
                          std::chrono::system_clock::time_point now)>
        clip;
    // Main thread: loads the page off screen and calls `done` once with its HTML, or none.
    std::function<void(const Url& page, std::function<void(std::optional<std::string>)> done)> renderedPage;

    // The document converter; links and pages as `unavailable` gives them (the application
    // shell, which owns the web engine, hands in the clipper and the page loader).
    static ImportTools standard();
    // Nothing converts, every clip fails as unsupported, no page renders.
    static ImportTools unavailable();
};

} // namespace quillet
