// Which documents a list shows. Fifteen cases, five of which carry a payload; equal when the
// cases and payloads are equal. Build one with the static functions named after the cases and
// read the payload with the accessor of its case.
#pragma once

#include "LibraryCore/Models/DocumentSource.hpp"
#include "LibraryCore/Models/SmartQuery.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace quillet {

class DocumentFilter {
public:
    // Declaration order is the case number.
    enum class Kind {
        all,
        recentlyChanged,
        unread,
        changed,
        starred,
        duplicates,
        dependencies,
        ignored,
        unimported,
        project,
        source,
        tag,
        pendingTags,
        collection,
        smart,
    };

    DocumentFilter() = default; // `all`

    static DocumentFilter all() { return DocumentFilter(Kind::all); }
    static DocumentFilter recentlyChanged() { return DocumentFilter(Kind::recentlyChanged); }
    static DocumentFilter unread() { return DocumentFilter(Kind::unread); }
    static DocumentFilter changed() { return DocumentFilter(Kind::changed); }
    static DocumentFilter starred() { return DocumentFilter(Kind::starred); }
    static DocumentFilter duplicates() { return DocumentFilter(Kind::duplicates); }
    static DocumentFilter dependencies() { return DocumentFilter(Kind::dependencies); }
    static DocumentFilter ignored() { return DocumentFilter(Kind::ignored); }
    static DocumentFilter unimported() { return DocumentFilter(Kind::unimported); }
    static DocumentFilter pendingTags() { return DocumentFilter(Kind::pendingTags); }
    // No root stands for the primary documents outside any project.
    static DocumentFilter project(std::optional<std::string> root);
    static DocumentFilter source(DocumentSource source);
    static DocumentFilter tag(std::int64_t tagID);
    static DocumentFilter collection(std::int64_t collectionID);
    static DocumentFilter smart(SmartQuery query);

    Kind kind() const { return kind_; }

    // Each accessor needs the filter to be of its case and throws std::bad_variant_access
    // otherwise.
    const std::optional<std::string>& projectRoot() const { return std::get<ProjectPayload>(payload_).root; }
    DocumentSource documentSource() const { return std::get<DocumentSource>(payload_); }
    std::int64_t tagID() const;
    std::int64_t collectionID() const;
    const SmartQuery& smartQuery() const { return std::get<SmartQuery>(payload_); }

    bool operator==(const DocumentFilter&) const = default;

private:
    struct ProjectPayload {
        std::optional<std::string> root;
        bool operator==(const ProjectPayload&) const = default;
    };
    using Payload = std::variant<std::monostate, ProjectPayload, DocumentSource, std::int64_t, SmartQuery>;

    explicit DocumentFilter(Kind kind, Payload payload = {}) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_ = Kind::all;
    Payload payload_;

    friend std::size_t hashValue(const DocumentFilter& filter);
};

// The case number, then the payload.
std::size_t hashValue(const DocumentFilter& filter);

} // namespace quillet

template <> struct std::hash<quillet::DocumentFilter> {
    std::size_t operator()(const quillet::DocumentFilter& filter) const { return quillet::hashValue(filter); }
};
