// What the source editor needs of the document's editing model: the text it shows and edits,
// the revision that moves only when the model replaced the text itself, the link names for
// "[[" completion, the line to open at, and a place to leave the way to ask for the top line.
// The editor controller implements it (through `EditorControllerBinding` where it does not
// itself); tests hand in a small double. Main thread only.
#pragma once

#include "Reader/ReaderControlling.hpp"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

namespace quillet {

class SourceEditorBinding {
public:
    virtual ~SourceEditorBinding() = default;
    virtual QString text() const = 0;
    // Every change the user makes; the model saves it later.
    virtual void setText(const QString& text) = 0;
    virtual std::int64_t revision() const = 0;
    // At most `limit` names for the fragment typed after "[[", best first.
    virtual QStringList linkNames(const QString& fragment, int limit) const = 0;
    // The line to bring to the top when the editor opens; given once.
    virtual std::optional<TopPlacement> takeInitialPlacement() = 0;
    // Installed by the editor while it shows the text; cleared when it goes.
    virtual void setVisibleTop(std::function<std::optional<TopPlacement>()> visibleTop) = 0;
};

} // namespace quillet
