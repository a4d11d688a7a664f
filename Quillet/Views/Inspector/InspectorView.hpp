// The inspector column beside the reader: a segmented control of four tabs (大纲, 链接, 关系图,
// 信息) bound to the reader's stored inspector tab, and below it the panel of the chosen tab
// for the document the reader shows; with no document, only the tabs. Only the chosen panel
// exists: switching tabs discards the previous panel and its state, and the new one fetches
// its own data. Another document keeps the panel and hands it the record; a panel that cannot
// follow a document is made afresh. Main thread only; the inspector keeps no state itself.
#pragma once

#include "Model/AppModel.hpp"
#include "Reader/ReaderInspectorState.hpp"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QTabBar;
class QVBoxLayout;

namespace quillet {

class InspectorView final : public QWidget {
    Q_OBJECT

public:
    using Tab = ReaderInspectorState::InspectorTab;
    // Builds the graph tab's panel in place of the `GraphPanel` (tests). A panel that implements
    // `InspectorPanel` follows later documents; any other is built again for each.
    using PanelFactory = std::function<QWidget*(AppModel&, const DocumentRecord&)>;
    static void setGraphPanelFactory(PanelFactory factory);

    static QString title(Tab tab);

    InspectorView(AppModel& model, ReaderInspectorState& reader, QWidget* parent = nullptr);

    QTabBar* tabs() const { return tabs_; }
    // The panel shown below the tabs; none without a document.
    QWidget* panel() const { return panel_; }
    Tab shownTab() const { return shownTab_; }

private:
    void follow();
    void rebuildPanel();
    QWidget* makePanel(Tab tab, const DocumentRecord& document);

    AppModel& model_;
    ReaderInspectorState& reader_;
    QTabBar* tabs_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    QPointer<QWidget> panel_;
    Tab shownTab_ = Tab::outline;
    std::optional<std::int64_t> shownDocument_;
};

} // namespace quillet
