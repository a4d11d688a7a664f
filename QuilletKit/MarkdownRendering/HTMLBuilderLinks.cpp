// Links, images and inline embeds. Every address that comes from the document goes through
// the URL resolver first: what it refuses is not written, and the link's text or the image's
// alternative text stands alone. Image embeds look for their picture beside the document and
// in the usual attachment folders, whatever the letter case of the folder's and the picture's
// names on disk; note embeds inside text become links marked with an arrow.
#include "MarkdownRendering/FolderListings.hpp"
#include "MarkdownRendering/HTMLBuilder.hpp"
#include "MarkdownRendering/LiveContext.hpp"
#include "MarkdownText/HTMLEscaping.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

namespace quillet {

using HTMLEscaping::Quotes;

void HTMLBuilder::visitLink(const MarkdownNode& node) {
    std::optional<std::string> resolved = resolveURL(node.destination(), URLKind::link);
    if (!resolved) {
        visitInlineChildren(node);
        recordInline(node);
        return;
    }
    output += "<a href=\"";
    HTMLEscaping::appendEscaped(output, *resolved, Quotes::escaped);
    output += '"';
    if (!node.title().empty()) {
        output += " title=\"";
        HTMLEscaping::appendEscaped(output, restoreSource(node.title()), Quotes::escaped);
        output += '"';
    }
    output += '>';
    ++linkDepth;
    visitInlineChildren(node);
    --linkDepth;
    output += "</a>";
    recordInline(node);
}

void HTMLBuilder::visitImage(const MarkdownNode& node) {
    const std::string alt = restoreSource(node.plainText());
    const std::string atom = live ? live->atomAttributes(node) : std::string();
    advanceCursor(node);
    std::optional<std::string> source = resolveURL(node.destination(), URLKind::image);
    if (!source) {
        if (live) output += "<span" + atom + ">";
        HTMLEscaping::appendEscaped(output, alt);
        if (live) output += "</span>";
        return;
    }
    output += "<img src=\"";
    HTMLEscaping::appendEscaped(output, *source, Quotes::escaped);
    output += "\" alt=\"";
    HTMLEscaping::appendEscaped(output, alt, Quotes::escaped);
    output += '"';
    if (!node.title().empty()) {
        output += " title=\"";
        HTMLEscaping::appendEscaped(output, restoreSource(node.title()), Quotes::escaped);
        output += '"';
    }
    output += atom;
    output += " loading=\"lazy\">";
}

std::string HTMLBuilder::href(const std::string& url, const WikiLink& link) {
    std::string fragment;
    if (link.heading)
        fragment = HeadingSlugger::baseSlug(*link.heading);
    else if (link.blockID)
        fragment = "^" + *link.blockID;
    else
        return url;
    return url + "#" + PercentEncoding::encodedFragment(fragment);
}

bool HTMLBuilder::isImage(std::string_view target) {
    static constexpr std::array<std::string_view, 11> extensions{"png", "jpg", "jpeg", "gif",  "webp", "svg",
                                                                 "bmp", "tif", "tiff", "heic", "avif"};
    const std::size_t slash = target.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? target : target.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string extension = unicode::lowercased(name.substr(dot + 1));
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

namespace {

// The path below `folder` that `rest` names ("/"-separated), as it exists on disk: each
// component is the entry of that name when there is one, otherwise one whose name differs only
// in letter case. Vaults made on case-insensitive file systems write "Attachments" as
// "attachments" and "Pic.JPG" as "pic.jpg". The exact name is tried first at every step, and
// the folder is listed only when it does not lead to the file.
std::optional<std::string> existingBelow(const std::string& folder, std::string_view rest,
                                         FolderListings& listings) {
    while (rest.starts_with('/'))
        rest.remove_prefix(1);
    if (rest.empty()) return folder;
    const std::size_t slash = std::min(rest.find('/'), rest.size());
    const std::string_view name = rest.substr(0, slash);
    const std::string_view after = rest.substr(slash);
    std::error_code error;
    const std::string exact = folder + "/" + std::string(name);
    if (std::filesystem::exists(exact, error)) {
        if (std::optional<std::string> found = existingBelow(exact, after, listings)) return found;
    }
    for (const std::string& entry : listings.otherCaseEntries(folder, name)) {
        if (std::optional<std::string> found = existingBelow(entry, after, listings)) return found;
    }
    return std::nullopt;
}

// `path` (standardised, and not there as written) as it exists below `anchor` (a folder that
// exists as written, "" for the root) under another letter case.
std::optional<std::string> existingInOtherCase(const std::string& path, const std::string& anchor,
                                               FolderListings& listings) {
    std::error_code error;
    if (!path.starts_with(anchor + "/") ||
        !std::filesystem::is_directory(anchor.empty() ? "/" : anchor, error))
        return std::nullopt;
    return existingBelow(anchor, std::string_view(path).substr(anchor.size()), listings);
}

} // namespace

std::optional<FileURL> HTMLBuilder::imageURL(std::string_view target) const {
    const std::string path = PercentEncoding::decoded(target).value_or(std::string(target));
    if (!path.empty() && path.front() == '/') return FileURL::fromPath(path);
    const std::optional<FileURL>& document = documentFileURL();
    if (!document) return std::nullopt;
    const std::string folder = document->folderPath();
    auto candidate = [&](std::string_view subfolder) {
        std::string joined = folder;
        if (!subfolder.empty()) {
            joined += '/';
            joined += subfolder;
        }
        joined += '/';
        joined += path;
        return URLResolver::standardizedPath(joined);
    };
    // Each folder in turn, its name and the picture's matched without regard to letter case
    // below the folder it sits in (the document's, or the one above for "../"): a picture under
    // another case in an earlier folder comes before the exact name in a later one. The exact
    // paths are tried first, so that a picture named as on disk costs no listing of the folders
    // after its own.
    static constexpr std::array<std::string_view, 6> searched{"",       "attachments",    "assets",
                                                              "images", "../attachments", "../assets"};
    std::array<std::string, searched.size()> candidates;
    std::size_t exact = searched.size();
    for (std::size_t i = 0; i < searched.size(); ++i) {
        candidates[i] = candidate(searched[i]);
        std::error_code error;
        if (std::filesystem::exists(candidates[i], error)) {
            exact = i;
            break;
        }
    }
    const std::string documentFolder = URLResolver::standardizedPath(folder + "/");
    const std::string parentFolder = URLResolver::standardizedPath(folder + "/../");
    auto withoutSlash = [](std::string text) {
        if (!text.empty() && text.back() == '/') text.pop_back();
        return text;
    };
    for (std::size_t i = 0; i < exact; ++i) {
        const std::string anchor =
            withoutSlash(searched[i].starts_with("../") ? parentFolder : documentFolder);
        if (std::optional<std::string> found = existingInOtherCase(candidates[i], anchor, *folderListings))
            return FileURL::fromPath(*found);
    }
    // The exact name, or beside the document when found nowhere.
    return FileURL::fromPath(candidates[exact < searched.size() ? exact : 0]);
}

void HTMLBuilder::appendInlineEmbed(const WikiLink& link, std::string_view atom) {
    if (isImage(link.target)) {
        std::optional<std::string> source;
        if (std::optional<FileURL> url = imageURL(link.target)) {
            source = options->localImageSource ? options->localImageSource(url->absoluteString())
                                               : std::optional<std::string>(url->absoluteString());
        }
        if (!source) {
            output += "<span class=\"embed-missing\"";
            output += atom;
            output += '>';
            HTMLEscaping::appendEscaped(output, link.target);
            output += "</span>";
            return;
        }
        output += "<img src=\"";
        HTMLEscaping::appendEscaped(output, *source, Quotes::escaped);
        output += "\" alt=\"";
        HTMLEscaping::appendEscaped(output, link.target, Quotes::escaped);
        output += '"';
        static const Regex size(R"((\d+)(?:x(\d+))?)");
        if (link.alias) {
            if (auto match = size.firstMatch(*link.alias);
                match && match->range().location == 0 && match->range().length == link.alias->size()) {
                output += " width=\"";
                output += match->group(*link.alias, 1);
                output += '"';
                if (match->groups.size() > 2 && match->groups[2]) {
                    output += " height=\"";
                    output += match->group(*link.alias, 2);
                    output += '"';
                }
            }
        }
        output += atom;
        output += " loading=\"lazy\">";
        return;
    }
    const std::string text = HTMLEscaping::escape("\u21B3 " + link.displayText());
    std::optional<std::string> url;
    if (options->resolveWikiLink) url = options->resolveWikiLink(link);
    if (url) {
        appendWikiAnchor("wikilink embed-link", atom, href(*url, link), text);
    } else {
        output += "<span class=\"wikilink unresolved\"";
        output += atom;
        output += '>';
        output += text;
        output += "</span>";
    }
}

} // namespace quillet
