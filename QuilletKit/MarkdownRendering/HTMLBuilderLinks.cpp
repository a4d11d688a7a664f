// Links, images and inline embeds. Every address that comes from the document goes through
// the URL resolver first: what it refuses is not written, and the link's text or the image's
// alternative text stands alone. Image embeds look for their picture beside the document and
// in the usual attachment folders; note embeds inside text become links marked with an arrow.
#include "MarkdownRendering/HTMLBuilder.hpp"
#include "MarkdownRendering/LiveContext.hpp"
#include "MarkdownRendering/Text/HTMLEscaping.hpp"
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

std::optional<FileURL> HTMLBuilder::imageURL(std::string_view target) const {
    const std::string path = PercentEncoding::decoded(target).value_or(std::string(target));
    if (!path.empty() && path.front() == '/') return FileURL::fromPath(path);
    if (!options->documentURL) return std::nullopt;
    const std::optional<FileURL> document = FileURL::parse(*options->documentURL);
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
    static constexpr std::array<std::string_view, 6> searched{"",       "attachments",    "assets",
                                                              "images", "../attachments", "../assets"};
    for (std::string_view subfolder : searched) {
        const std::string found = candidate(subfolder);
        std::error_code error;
        if (std::filesystem::exists(found, error)) return FileURL::fromPath(found);
    }
    return FileURL::fromPath(candidate(""));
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
