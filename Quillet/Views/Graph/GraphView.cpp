#include "Views/Graph/GraphView.hpp"

#include <QVBoxLayout>

namespace quillet {

GraphView::GraphView(QWidget* parent) : QWidget(parent), canvas_(new GraphCanvasView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(canvas_);
}

GraphView::~GraphView() {
    dismantle();
}

void GraphView::update(const LinkGraph& graph, std::optional<std::int64_t> focus,
                       const GraphSettings& settings, bool refitsOnFocusChange,
                       GraphCanvasView::DocumentAction onOpen, GraphCanvasView::DocumentAction onCopyLink) {
    canvas_->onOpen = std::move(onOpen);
    canvas_->onCopyLink = std::move(onCopyLink);
    canvas_->refitsOnFocusChange = refitsOnFocusChange;
    canvas_->update(graph, focus, settings);
}

void GraphView::dismantle() {
    canvas_->dismantle();
}

} // namespace quillet
