// The link data of one document as the inspector and the graph show it: its outgoing links
// with their resolution, the documents linking to it or naming it, its older versions, and
// the link graph.
#pragma once

#include "LibraryCore/Models/DocumentRecord.hpp"
#include "LibraryCore/Models/LinkKind.hpp"
#include "Platform/Date.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillet {

struct OutgoingLink {
    std::string target; // as written; for a Markdown link the absolute path it was converted to
    std::optional<std::string> anchor;
    std::optional<std::string> alias;
    LinkKind kind = LinkKind::wiki;
    std::int64_t line = 0;
    std::optional<DocumentRecord> document; // absent when unresolved

    // line ":" kind code ":" target "#" anchor (nothing after "#" without an anchor).
    std::string id() const;
    // The alias when given, else the target's last path component (or the resolved title
    // when the target is empty), followed by " › " and the anchor when there is one.
    std::string displayText() const;

    bool operator==(const OutgoingLink&) const = default;
};

struct Backlink {
    DocumentRecord source;
    std::int64_t line = 0;
    std::string context; // text around the link

    std::string id() const { return std::to_string(source.id) + ":" + std::to_string(line); }
    bool operator==(const Backlink&) const = default;
};

struct UnlinkedMention {
    DocumentRecord source;
    std::string snippet;

    std::int64_t id() const { return source.id; }
    bool operator==(const UnlinkedMention&) const = default;
};

struct DocumentVersion {
    std::string contentHash; // lower-case hex SHA-256 of that version
    Date createdAt;
    std::int64_t size = 0; // UTF-8 bytes of that version's text
    bool isLastSeen = false;

    const std::string& id() const { return contentHash; }
    bool operator==(const DocumentVersion&) const = default;
};

struct LinkEdge {
    std::int64_t from = 0;
    std::int64_t to = 0;

    bool operator==(const LinkEdge&) const = default;
};

struct LinkGraph {
    struct Node {
        std::int64_t id = 0;
        std::string title;
        std::int64_t degree = 0; // distinct other documents linked with it either way

        bool operator==(const Node&) const = default;
    };

    std::vector<Node> nodes;
    std::vector<LinkEdge> edges;
    std::int64_t omitted = 0; // documents left out because of the node limit

    static const LinkGraph& empty();

    bool operator==(const LinkGraph&) const = default;
};

} // namespace quillet

template <> struct std::hash<quillet::LinkEdge> {
    std::size_t operator()(const quillet::LinkEdge& edge) const {
        std::size_t seed = std::hash<std::int64_t>{}(edge.from);
        return seed ^
               (std::hash<std::int64_t>{}(edge.to) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    }
};
