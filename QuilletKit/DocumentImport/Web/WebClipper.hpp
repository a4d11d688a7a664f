// The web clipper's one entry point: a web link in, a WebClip out (the page's article as an
// imported document with a title heading, its images as assets, front matter and a content
// hash). It fetches with the caller's WebFetcher, reads HTML through the site rules, the
// article extractor and the page metadata, takes Markdown and text as they are, converts office
// files in a temporary folder that never outlives the call, and asks the caller's renderer for
// pages the site refuses or that carry almost no text.
// Runs on the calling thread and blocks it; image downloads run on up to four threads of their
// own. Keeps no state between calls, so any number of clips may run at once. Every failure is
// an ImportError whose sentence is shown to the user.
#pragma once

#include "DocumentImport/ImportedDocument.hpp"
#include "DocumentImport/Web/FetchedResource.hpp"
#include "DocumentImport/Web/PageMetadata.hpp"
#include "DocumentImport/Web/SiteRules.hpp"
#include "DocumentImport/Web/Url.hpp"
#include "DocumentImport/Web/WebFetcher.hpp"
#include "DocumentImport/WebClip.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace quillet::WebClipper {

// The page's HTML after its scripts ran, or none. The clipper calls it on its own thread, and
// several clips may call it at once.
using Render = std::function<std::optional<std::string>(const Url&)>;

// One HTML text read: the article, the page's metadata, and how many characters of the article
// are not white space.
struct Page {
    ImportedDocument document;
    PageMetadata metadata;
    std::int64_t textCount = 0;
};

// A page counting this many characters or fewer is rendered when a renderer is given (and
// tried with its "main" or "article" element when its content was not chosen by a site rule).
inline constexpr std::int64_t renderThreshold = 199;
// A page counting this many characters or fewer at a login-looking address is a login wall.
inline constexpr std::int64_t shortPageThreshold = 49;
// The most characters of a title made from the link.
inline constexpr std::size_t fallbackTitleLength = 36;
// What a downloaded office file is called when its address names nothing usable.
inline constexpr std::string_view downloadName = "下载";

// Images: how many distinct addresses are tried, how many download at once, and the budget of
// stored bytes per document.
inline constexpr std::size_t imageCountLimit = 200;
inline constexpr std::size_t imageBatchSize = 4;
inline constexpr std::int64_t imageBudget = 104'857'600;

// Clips one link. An empty `render` means no renderer. `now` is the clip date written into the
// front matter (the local calendar day). Throws ImportError.
WebClip clip(const Url& url, const WebFetcher& fetcher, const Render& render,
             std::chrono::system_clock::time_point now, std::stop_token stop = {});

// Reads one HTML text: the rule's removals and content selectors, else the article extractor.
Page readPage(std::string_view html, const Url& url, const std::optional<SiteRule>& rule);

// The resource's text in its declared character set when that is a usable one, else as the
// bytes themselves tell.
std::string decode(const FetchedResource& resource);

// Converts downloaded office bytes through a file "<name>.<ext>" in a fresh temporary folder
// "quillet-link-<UUID>", which is removed before returning or throwing. The name is reduced to
// one safe file-name component first. Throws ImportError (file-system failures: unreadable).
ImportedDocument convertDownloaded(std::string_view bytes, const std::string& ext, const std::string& name);

// One safe file-name component: "/" and NUL replaced, never "." or "..", at most 200 bytes;
// "下载" when nothing is left.
std::string safeFileName(std::string_view name);

// Whether the address names a login step (so "author" counts too).
bool looksLikeLogin(const Url& url);

// Puts a level-1 title heading first: a heading among the first five blocks that reads the same
// as the title (up to white space) is moved there, else a new heading is inserted.
void ensureTitle(ImportedDocument& document, std::string_view title);

// Downloads the document's web images (the first 200 distinct addresses, four at a time, within
// the per-image limit and the 100 MiB budget), stores those that really are images as assets
// "图1.png", "图2.jpg"... in document order and points their inlines at them. Never fails: what
// cannot be had stays remote and is counted in one warning.
void localizeImages(ImportedDocument& document, const WebFetcher& fetcher, const std::optional<Url>& referer,
                    std::stop_token stop = {});

// The clip date: the local calendar day of the instant as "yyyy-MM-dd" in Western digits.
std::string dayText(std::chrono::system_clock::time_point instant);

// The warning of images that stayed remote.
std::string imagesLeftRemote(std::size_t count);

} // namespace quillet::WebClipper
