// What the reader's page bridge needs of the live document it shows, beyond what the model
// uses: whose record it is, the payload that loads it into the page, and the page's edit
// operations and resynchronisation requests. Main thread only.
#pragma once

#include "LibraryCore/Links/LinkTrigger.hpp"
#include "Reader/ReaderControlling.hpp"

#include <QVariantMap>
#include <cstdint>
#include <optional>

namespace quillet {

class PageDocument : public LiveDocumentControlling {
public:
    // The id of the record the live document was made for.
    virtual std::int64_t recordID() const = 0;
    // The object "quillet.edit.load" takes: "text", "blocks", "editable".
    virtual QVariantMap loadPayload() const = 0;
    // One "op" message of the page, whole.
    virtual void handle(const QVariantMap& operation) = 0;
    // The page lost track of the document; it is sent the whole state again.
    virtual void resync(std::optional<std::int64_t> sequence) = 0;
    // The wiki link being typed at a caret offset (UTF-16): where its "[[" opens and the text
    // after it; none for a read-only document, where no link is being typed, and for a link
    // whose opening the user dismissed.
    virtual std::optional<LinkTrigger::Open> linkQuery(std::int64_t) { return std::nullopt; }
    // The opening ("[[" offset) of a link query the user dismissed: no query is reported for it
    // until no link query is open at the caret.
    virtual void setDismissedLinkOpen(std::optional<std::int64_t>) {}
};

} // namespace quillet
