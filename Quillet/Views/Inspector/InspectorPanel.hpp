// What the inspector asks of a tab's panel: to follow the document the reader shows. A panel
// that does not implement it is made afresh for every document. The key of a panel's load is
// the document's id and the model's revision (and whatever else the panel folds in): a load
// applies its results only while its key is still the current one, so a slow load for the
// previous document, or one begun before the library changed, never overwrites a newer one.
#pragma once

#include "LibraryCore/Models/DocumentRecord.hpp"
#include "Views/LazyLoad.hpp"

#include <cstdint>

namespace quillet {

class InspectorPanel {
public:
    virtual ~InspectorPanel() = default;
    virtual void showDocument(const DocumentRecord& document) = 0;
};

struct PanelLoadKey {
    std::int64_t documentID = 0;
    std::int64_t revision = 0;
    int extra = 0; // what else the panel's load depends on (the mentions switch, the depth)

    bool operator==(const PanelLoadKey&) const = default;
};

// A panel loads at once, not when first shown: the inspector makes a panel only for the tab in
// view.
using PanelLoads = LazyLoad<PanelLoadKey>;

} // namespace quillet
