/*
 * Keeps the tab bar and the single panel below it in step with the reader. A click on a tab only
 * stores the choice in reader_; the observers registered in the constructor then call follow,
 * which compares the stored tab and the current document with shownTab_ and shownDocument_. From
 * there the panel is either handed the new data or replaced through rebuildPanel and makePanel.
 */
#include "Views/Inspector/InspectorView.hpp"

#include "Views/Graph/GraphPanel.hpp"
#include "Views/Inspector/InfoPanel.hpp"
#include "Views/Inspector/InspectorPanel.hpp"
#include "Views/Inspector/LinksPanel.hpp"
#include "Views/Inspector/OutlineView.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QTabBar>
#include <QVBoxLayout>

namespace quillet {
namespace {

// A function-local static is constructed on first use, so the factory can be set before an
// inspector exists. It is shared by all inspectors and affects only graph panels made afterwards.
InspectorView::PanelFactory& graphFactory() {
    static InspectorView::PanelFactory factory;
    return factory;
}

} // namespace

void InspectorView::setGraphPanelFactory(PanelFactory factory) {
    graphFactory() = std::move(factory);
}

QString InspectorView::title(Tab tab) {
    switch (tab) {
    case Tab::outline:
        return QStringLiteral("大纲");
    case Tab::links:
        return QStringLiteral("链接");
    case Tab::graph:
        return QStringLiteral("关系图");
    case Tab::info:
        return QStringLiteral("信息");
    }
    return {};
}

InspectorView::InspectorView(AppModel& model, ReaderInspectorState& reader, QWidget* parent)
    : QWidget(parent), model_(model), reader_(reader) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* picker = new QHBoxLayout;
    picker->setContentsMargins(10, 10, 10, 10);
    tabs_ = new QTabBar;
    tabs_->setAccessibleName(QStringLiteral("面板"));
    tabs_->setDocumentMode(true);
    tabs_->setExpanding(true);
    tabs_->setDrawBase(false);
    tabs_->setUsesScrollButtons(false);
    // Tab indexes are cast to and from `Tab`, so this order must match the values of the
    // enumerators.
    for (auto tab : {Tab::outline, Tab::links, Tab::graph, Tab::info})
        tabs_->addTab(title(tab));
    picker->addWidget(tabs_);
    layout->addLayout(picker);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(body_, 1);

    // Set before the signal is connected, so restoring the stored tab does not write it back to
    // the reader.
    tabs_->setCurrentIndex(static_cast<int>(reader_.inspectorTab()));
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0) reader_.setInspectorTab(static_cast<Tab>(index));
    });
    // The observers are plain callbacks that no connection removes with the view. The guarded
    // pointer turns null when the view is destroyed, and a later call does nothing.
    QPointer<InspectorView> self(this);
    reader_.addInspectorObserver([self] {
        if (self) self->follow();
    });
    model_.reader().addDisplayObserver([self] {
        if (self) self->follow();
    });
    follow();
}

void InspectorView::follow() {
    const Tab tab = reader_.inspectorTab();
    if (tabs_->currentIndex() != static_cast<int>(tab)) {
        // The choice came from the reader here; without the blocker, moving the tab bar would send
        // the same tab back to it.
        QSignalBlocker blocker(tabs_);
        tabs_->setCurrentIndex(static_cast<int>(tab));
    }
    const auto document = model_.reader().document();
    const std::optional<std::int64_t> id = document ? std::optional(document->id) : std::nullopt;
    // Going from document 3 to document 5 on the same tab has an id both times, so the panel is
    // kept and updated below. Going from 3 to none, or back, replaces it.
    if (!panel_ || tab != shownTab_ || id.has_value() != shownDocument_.has_value()) {
        rebuildPanel();
        return;
    }
    if (!document) return;
    if (auto* outline = dynamic_cast<OutlineView*>(panel_.data())) {
        // The outline comes from the reader, not from a query, so the current items are handed
        // over at each call; setItems ignores an equal list.
        outline->setItems(reader_.outline());
    } else if (auto* follower = dynamic_cast<InspectorPanel*>(panel_.data())) {
        follower->showDocument(*document);
    } else if (auto* graph = dynamic_cast<GraphPanel*>(panel_.data())) {
        graph->setDocument(*document);
    } else if (id != shownDocument_) {
        // This panel has no way to take another record. It is rebuilt only when the id differs, so
        // a notification about the same document leaves it alone.
        rebuildPanel();
        return;
    }
    shownDocument_ = id;
}

void InspectorView::rebuildPanel() {
    if (panel_) {
        body_->removeWidget(panel_);
        panel_->hide();
        panel_->setParent(nullptr);
        // Deletion waits for the event loop, so code of the old panel that is still on the stack
        // can finish.
        panel_->deleteLater();
    }
    shownTab_ = reader_.inspectorTab();
    const auto document = model_.reader().document();
    shownDocument_ = document ? std::optional(document->id) : std::nullopt;
    // Without a document the area below the tabs stays empty.
    panel_ = document ? makePanel(shownTab_, *document) : new QWidget;
    body_->addWidget(panel_);
}

QWidget* InspectorView::makePanel(Tab tab, const DocumentRecord& document) {
    switch (tab) {
    case Tab::outline: {
        auto* outline = new OutlineView(
            [this](const OutlineItem& item) { reader_.scrollTo(QString::fromStdString(item.anchor)); });
        outline->setItems(reader_.outline());
        return outline;
    }
    case Tab::links:
        return new LinksPanel(model_, document);
    case Tab::graph:
        // An unset factory tests false and falls through to the standard panel.
        if (const auto& factory = graphFactory()) return factory(model_, document);
        return new GraphPanel(model_, document);
    case Tab::info:
        return new InfoPanel(model_, document);
    }
    return new QWidget;
}

} // namespace quillet
