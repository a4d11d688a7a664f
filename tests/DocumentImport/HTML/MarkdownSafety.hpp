// Reads written Markdown back with cmark-gfm and lists what a converted page must never carry:
// a link or image destination other than http, https, mailto or the asset folder, and raw HTML
// other than the tags and attributes the writer itself emits (whose addresses obey the same
// rule). An empty list means the Markdown is safe to render.
#pragma once

#include "DocumentImport/HTML/HTMLParser.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <set>
#include <string>
#include <vector>

namespace quillet::testing {

inline bool isSafeDestination(std::string_view url, std::string_view assetDirectory) {
    if (!assetDirectory.empty() && url.starts_with(std::string(assetDirectory) + "/")) return true;
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme(url.substr(0, colon));
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

inline void checkRawHTML(std::string_view html, std::string_view assetDirectory,
                         std::vector<std::string>& faults) {
    static const std::set<std::string, std::less<>> tags = {"strong", "em",  "del",  "mark", "u",
                                                            "sup",    "sub", "code", "br",   "table",
                                                            "tr",     "th",  "td",   "a",    "img"};
    static const std::set<std::string, std::less<>> attributes = {"href", "src", "alt", "colspan", "rowspan"};
    const HTMLNodePtr root = HTMLParser::parse(html);
    std::vector<const HTMLNode*> pending{root.get()};
    while (!pending.empty()) {
        const HTMLNode* node = pending.back();
        pending.pop_back();
        for (const HTMLNodePtr& child : node->children) {
            pending.push_back(child.get());
            if (child->isText()) continue;
            if (!tags.contains(child->name()))
                faults.push_back("raw tag <" + std::string(child->name()) + ">");
            for (const auto& [name, value] : child->attributes) {
                if (!attributes.contains(name)) faults.push_back("raw attribute " + name);
                if ((name == "href" || name == "src") && !isSafeDestination(value, assetDirectory))
                    faults.push_back("raw " + name + " " + value);
            }
        }
    }
    // End tags leave no node behind, so they are read from the text.
    for (std::size_t at = html.find("</"); at != std::string_view::npos; at = html.find("</", at + 2)) {
        std::string name;
        for (std::size_t k = at + 2; k < html.size() && std::isalnum(static_cast<unsigned char>(html[k]));
             ++k)
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(html[k])));
        if (!name.empty() && !tags.contains(name)) faults.push_back("raw end tag </" + name + ">");
    }
    // A comment or declaration that the parser dropped would still reach the page.
    if (html.find("<!") != std::string_view::npos || html.find("<?") != std::string_view::npos)
        faults.push_back("raw markup declaration");
}

inline std::vector<std::string> unsafeParts(const std::string& markdown, std::string_view assetDirectory) {
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    for (const char* name : {"table", "strikethrough", "tasklist"})
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, extension);
    cmark_parser_feed(parser, markdown.data(), markdown.size());
    cmark_node* document = cmark_parser_finish(parser);
    std::vector<std::string> faults;
    cmark_iter* iterator = cmark_iter_new(document);
    for (cmark_event_type event = cmark_iter_next(iterator); event != CMARK_EVENT_DONE;
         event = cmark_iter_next(iterator)) {
        if (event != CMARK_EVENT_ENTER) continue;
        cmark_node* node = cmark_iter_get_node(iterator);
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_LINK:
        case CMARK_NODE_IMAGE: {
            const char* url = cmark_node_get_url(node);
            if (url && !isSafeDestination(url, assetDirectory))
                faults.push_back(std::string("destination ") + url);
            break;
        }
        case CMARK_NODE_HTML_BLOCK:
        case CMARK_NODE_HTML_INLINE:
            checkRawHTML(cmark_node_get_literal(node), assetDirectory, faults);
            break;
        default:
            break;
        }
    }
    cmark_iter_free(iterator);
    cmark_node_free(document);
    cmark_parser_free(parser);
    return faults;
}

} // namespace quillet::testing
