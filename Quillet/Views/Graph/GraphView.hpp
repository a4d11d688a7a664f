// The host of one graph canvas for the graph window and the inspector: the host describes the
// graph, the focused document, the settings and the two callbacks on every change, and the view
// hands the description to the canvas, which works out what changed. When the view goes (its
// window closes, its panel is dropped) the canvas' layout engine is stopped and its refresh
// timer dropped. Main thread only.
#pragma once

#include "Model/AppModel.hpp" // first: moc cannot read the core headers on their own
#include "Views/Graph/GraphCanvasView.hpp"

#include <QWidget>

namespace quillet {

class GraphView final : public QWidget {
    Q_OBJECT

public:
    explicit GraphView(QWidget* parent = nullptr);
    ~GraphView() override;

    // What a change of the focused document does to the view: leave it, or fit the graph again.
    enum class OnFocusChange : bool { keepView, refit };

    using QWidget::update;
    void update(const LinkGraph& graph, std::optional<std::int64_t> focus, const GraphSettings& settings,
                OnFocusChange onFocusChange, GraphCanvasView::DocumentAction onOpen,
                GraphCanvasView::DocumentAction onCopyLink);
    // Stops the layout engine and the canvas' refresh (also done when the view is destroyed).
    void dismantle();

    GraphCanvasView* canvas() const { return canvas_; }

    // What opening and copying a node's link do, for the window and the panel alike: the node's
    // record is read off the main thread first; nothing happens when it is gone.
    static QCoro::Task<> revealNode(AppModel& model, std::int64_t id, std::function<void()> afterwards = {});
    static QCoro::Task<> copyNodeLink(AppModel& model, std::int64_t id);

private:
    GraphCanvasView* canvas_;
};

} // namespace quillet
