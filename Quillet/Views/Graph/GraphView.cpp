/*
 * Forwards each description of the graph to a child canvas that fills the widget, and offers two
 * coroutines for node actions. Both coroutines fetch the node's record through the library service
 * and then act on the model, which they hold by reference, so it must outlive the read.
 */
#include "Views/Graph/GraphView.hpp"

#include "LibraryCore/Queries/LibraryQueries.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "Support/BackgroundCall.hpp"
#include "Views/DocumentActions.hpp"

#include <QVBoxLayout>
#include <qcoro/qcorofuture.h>

namespace quillet {

GraphView::GraphView(QWidget* parent) : QWidget(parent), canvas_(new GraphCanvasView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(canvas_);
}

GraphView::~GraphView() {
    // The canvas is a child widget that QWidget's destructor deletes later, so it still exists
    // here.
    dismantle();
}

void GraphView::update(const LinkGraph& graph, std::optional<std::int64_t> focus,
                       const GraphSettings& settings, OnFocusChange onFocusChange,
                       GraphCanvasView::DocumentAction onOpen, GraphCanvasView::DocumentAction onCopyLink) {
    canvas_->onOpen = std::move(onOpen);
    canvas_->onCopyLink = std::move(onCopyLink);
    canvas_->refitsOnFocusChange = onFocusChange == OnFocusChange::refit;
    canvas_->update(graph, focus, settings);
}

void GraphView::dismantle() {
    canvas_->dismantle();
}

namespace {

QCoro::Task<std::optional<DocumentRecord>> nodeRecord(AppModel& model, std::int64_t id) {
    auto service = model.service();
    if (!service) co_return std::nullopt;
    auto call = BackgroundCall::read(service, [id](LibraryQueries& queries) { return queries.document(id); });
    auto found = co_await call;
    // A missing service, a failed read and an absent record all end as an empty optional, so
    // callers need a single check.
    if (!found.ok()) co_return std::nullopt;
    co_return *found.value;
}

} // namespace

QCoro::Task<> GraphView::revealNode(AppModel& model, std::int64_t id, std::function<void()> afterwards) {
    auto reading = nodeRecord(model, id);
    auto record = co_await reading;
    if (!record) co_return;
    model.reveal(*record);
    // Runs only after a successful reveal; an empty function is skipped.
    if (afterwards) afterwards();
}

QCoro::Task<> GraphView::copyNodeLink(AppModel& model, std::int64_t id) {
    auto reading = nodeRecord(model, id);
    auto record = co_await reading;
    if (record) DocumentActions::copyLinks({*record}, model.linkIndex());
}

} // namespace quillet
