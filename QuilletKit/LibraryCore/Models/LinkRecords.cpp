/*
 * Builds the identity and the visible text of an outgoing link, and provides one shared empty
 * graph.
 */
#include "LibraryCore/Models/LinkRecords.hpp"

#include <string_view>

namespace quillet {

namespace {

std::string lastPathComponent(std::string_view path) {
    // "/notes/a/" gives "a"; the size check leaves a lone "/" for the next line.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path == "/") return "/";
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace

std::string OutgoingLink::id() const {
    return std::to_string(line) + ":" + std::to_string(storedValue(kind)) + ":" + target + "#" +
           anchor.value_or("");
}

std::string OutgoingLink::displayText() const {
    if (alias && !alias->empty()) return *alias;
    std::string base;
    if (!target.empty())
        base = lastPathComponent(target);
    else if (document)
        base = document->title;
    if (!anchor) return base;
    // Without a target or a resolved document the anchor stands alone, with no separator before
    // it.
    return base.empty() ? *anchor : base + " › " + *anchor;
}

const LinkGraph& LinkGraph::empty() {
    // Built on first use and kept until the program ends, so the returned reference stays valid.
    static const LinkGraph graph;
    return graph;
}

} // namespace quillet
