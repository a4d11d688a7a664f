// What the inspector beside the reader column reads and changes of the reader: the chosen
// tab (stored on every assignment), the headings of the shown document, and scrolling the
// page to one of them. The reader controller implements it next to `ReaderControlling`, which
// tells the shown document. Main thread only. Whoever changes the tab or the outline calls
// `inspectorChanged`, so that the inspector follows.
#pragma once

#include "MarkdownRendering/RenderOptions.hpp"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace quillet {

class ReaderInspectorState {
public:
    // In the order of the inspector's segments.
    enum class InspectorTab { outline, links, graph, info };
    static constexpr const char* inspectorTabNames[] = {"outline", "links", "graph", "info"};

    // The tab a stored value names; none for anything else, letter case included.
    static std::optional<InspectorTab> storedTab(const QString& value) {
        for (int index = 0; index < 4; ++index)
            if (value == QLatin1String(inspectorTabNames[index])) return static_cast<InspectorTab>(index);
        return std::nullopt;
    }
    static const char* storedValue(InspectorTab tab) { return inspectorTabNames[static_cast<int>(tab)]; }

    virtual ~ReaderInspectorState() = default;

    virtual InspectorTab inspectorTab() const = 0;
    virtual void setInspectorTab(InspectorTab tab) = 0;
    // The headings of the shown document, in document order; empty when nothing is shown.
    virtual const std::vector<OutlineItem>& outline() const = 0;
    // Asks the page to scroll to the element with this id; returns at once, failures ignored.
    virtual void scrollTo(const QString& anchor) = 0;

    void addInspectorObserver(std::function<void()> observer) { observers_.push_back(std::move(observer)); }

protected:
    void inspectorChanged() {
        for (const auto& observer : observers_)
            observer();
    }

private:
    std::vector<std::function<void()>> observers_;
};

} // namespace quillet
