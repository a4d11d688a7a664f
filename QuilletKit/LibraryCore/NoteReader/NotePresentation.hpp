// How the read-only note reader turns index records into what it hands out, and which
// documents it withholds. A document is private when it is of the ignored tier or when its
// full indexed path (never the shortened display path) lies under an excluded folder. The
// reader over the index asks the queries and passes their answers through here; nothing here
// touches the database or the files.
#pragma once

#include "LibraryCore/Models/DocumentRecord.hpp"
#include "LibraryCore/Models/LinkRecords.hpp"
#include "LibraryCore/NoteReader/NoteReaderRecords.hpp"
#include "LibraryCore/NoteReader/PathPatterns.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

class NotePresentation {
public:
    // `home` as the caller passed it, without a trailing "/"; `excluded` compiled for it.
    NotePresentation(std::string home, PathPatterns excluded);

    bool isPrivate(const DocumentRecord& document) const;

    // One note; a snippet is passed only for search results.
    NoteSummary note(const DocumentRecord& document, std::optional<std::string> snippet = std::nullopt) const;

    // The links of one note: an outgoing link to a private or unresolved target shows only
    // the link's own text; backlinks from private documents are left out.
    NoteLinks links(const std::vector<OutgoingLink>& outgoing, const std::vector<Backlink>& backlinks) const;

    // Walks an answer fetched for twice the limit, in its order, and keeps the first `limit`
    // documents that are not private. `document` gives the record of one element.
    template <typename Element, typename DocumentOf>
    std::vector<Element> firstPublic(const std::vector<Element>& answer, int64_t limit,
                                     DocumentOf document) const {
        std::vector<Element> kept;
        for (const Element& element : answer) {
            if (static_cast<int64_t>(kept.size()) >= limit) break;
            if (!isPrivate(document(element))) kept.push_back(element);
        }
        return kept;
    }

    const std::string& home() const { return home_; }
    const PathPatterns& excluded() const { return excluded_; }

private:
    std::string home_;
    PathPatterns excluded_;
};

// One page of a text, counted in user-perceived characters. A negative offset or length
// counts as 0; an offset past the end gives an empty page but is reported as asked.
struct TextPage {
    std::string content;
    int64_t totalCharacters = 0;
    int64_t offset = 0;
    bool hasMore = false;

    static TextPage of(std::string_view text, int64_t offset, int64_t maxCharacters);
};

// Twice a list limit, as the reader asks the queries for; saturates instead of overflowing
// for the unbounded limits the command line passes on.
int64_t doubledLimit(int64_t limit);

} // namespace quillet
