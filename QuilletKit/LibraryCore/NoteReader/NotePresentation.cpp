/*
 * Shapes index records into the summaries, link lists and text pages handed to readers. The
 * privacy test isPrivate is shared by links here and firstPublic in the header, while note
 * describes whatever record it is given without asking. Paging and limit doubling work on plain
 * values.
 */
#include "LibraryCore/NoteReader/NotePresentation.hpp"

#include "Platform/Unicode.hpp"

#include <algorithm>
#include <limits>

namespace quillet {

NotePresentation::NotePresentation(std::string home, PathPatterns excluded)
    : home_(std::move(home)), excluded_(std::move(excluded)) {}

bool NotePresentation::isPrivate(const DocumentRecord& document) const {
    return document.tier == DocumentTier::ignored || excluded_.matches(document.path);
}

NoteSummary NotePresentation::note(const DocumentRecord& document, std::optional<std::string> snippet) const {
    NoteSummary summary;
    summary.id = document.id;
    summary.title = document.title;
    summary.path = displayPath(document.path, home_);
    summary.project = document.projectName;
    summary.source = std::string(displayName(document.source));
    summary.kind = std::string(displayName(document.kind));
    summary.modified = iso8601Timestamp(document.modifiedAt);
    for (const TagRef& tag : document.tags)
        summary.tags.push_back(tag.name);
    summary.summary = document.summary;
    summary.snippet = std::move(snippet);
    return summary;
}

NoteLinks NotePresentation::links(const std::vector<OutgoingLink>& outgoing,
                                  const std::vector<Backlink>& backlinks) const {
    NoteLinks result;
    for (const OutgoingLink& link : outgoing) {
        // A private target takes the same branch as an unresolved one, so neither its indexed
        // title nor its path is used.
        if (link.document && !isPrivate(*link.document))
            result.outgoing.push_back(
                {link.document->title, displayPath(link.document->path, home_), link.line, {}});
        else
            result.outgoing.push_back({link.displayText(), std::nullopt, link.line, std::nullopt});
    }
    for (const Backlink& link : backlinks) {
        // Skipped whole, because title, path and context would all describe the private note.
        if (isPrivate(link.source)) continue;
        result.backlinks.push_back(
            {link.source.title, displayPath(link.source.path, home_), link.line, link.context});
    }
    return result;
}

TextPage TextPage::of(std::string_view text, int64_t offset, int64_t maxCharacters) {
    std::vector<std::string_view> characters = unicode::graphemes(text);
    auto total = static_cast<int64_t>(characters.size());
    TextPage page;
    page.totalCharacters = total;
    page.offset = std::max<int64_t>(offset, 0);
    int64_t start = std::min(page.offset, total);
    int64_t length = std::max<int64_t>(maxCharacters, 0);
    // Comparing with what is left keeps start + length from overflowing for a huge length. With 10
    // characters and offset 8, length 5 gives end 10, while length 1 gives end 9 and hasMore.
    int64_t end = length >= total - start ? total : start + length;
    if (end > start) {
        const char* first = characters[static_cast<std::size_t>(start)].data();
        const std::string_view& last = characters[static_cast<std::size_t>(end - 1)];
        // Relies on the graphemes being adjacent views into the text, so one span from first to
        // last covers the page.
        page.content.assign(first, static_cast<std::size_t>(last.data() + last.size() - first));
    }
    page.hasMore = end < total;
    return page;
}

int64_t doubledLimit(int64_t limit) {
    constexpr int64_t largest = std::numeric_limits<int64_t>::max();
    // Exactly half the maximum still doubles without overflow, so only larger limits saturate.
    return limit > largest / 2 ? largest : limit * 2;
}

} // namespace quillet
