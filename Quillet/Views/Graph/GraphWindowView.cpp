/*
 * Shows the library graph and reloads it when its identity, made of the model's revision and the
 * orphan switch, changes. Showing the view, a new revision and a settings change lead to a
 * ticketed load, whose accepted result is stored and passed on by refresh. The same refresh also
 * runs for reader changes and settings, without waiting for a load, and brings canvas, placeholder
 * and subtitle in line with the current state.
 */
#include "Views/Graph/GraphWindowView.hpp"

#include "LibraryCore/Queries/LibraryQueries.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "Support/BackgroundCall.hpp"
#include "Views/Color.hpp"
#include "Views/EmptyState/EmptyState.hpp"
#include "Views/Graph/GraphSettingsButton.hpp"
#include "Views/Graph/GraphView.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QVBoxLayout>
#include <qcoro/qcorofuture.h>

namespace quillet {

GraphWindowView::GraphWindowView(AppModel& model, std::function<void()> showMainWindow, QWidget* parent)
    : QWidget(parent), model_(model), showMainWindow_(std::move(showMainWindow)),
      settings_(GraphSettings::load(GraphSettings::Scope::library)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(12, 6, 8, 6);
    subtitleLabel_ = new QLabel(this);
    descriptionStyle(subtitleLabel_);
    header->addWidget(subtitleLabel_);
    header->addStretch(1);
    settingsButton_ = new GraphSettingsButton(settings_, GraphSettingsButton::OrphanFilter::shown, this);
    header->addWidget(settingsButton_);
    column->addLayout(header);

    auto* stack = new QGridLayout();
    stack->setContentsMargins(0, 0, 0, 0);
    graphView_ = new GraphView(this);
    placeholder_ =
        new EmptyState(QStringLiteral("没有链接"), EmptyIllustration::connections,
                       QStringLiteral("用 [[文档名]] 链接其他文档后，关系会画在这里"), nullptr, this);
    placeholder_->hide();
    // Both widgets share one grid cell, so the placeholder lies over the canvas; created later, it
    // is stacked above it.
    stack->addWidget(graphView_, 0, 0);
    stack->addWidget(placeholder_, 0, 0, Qt::AlignCenter);
    column->addLayout(stack, 1);

    connect(settingsButton_, &GraphSettingsButton::settingsChanged, this,
            [this](const GraphSettings& settings) { changeSettings(settings); });
    connect(&model_, &AppModel::revisionChanged, this, [this] { reloadIfNeeded(); });
    QPointer<GraphWindowView> self(this);
    // The observer is not removed when this view goes, so it holds a guarded pointer and does
    // nothing once the view is deleted.
    model_.reader().addDisplayObserver([self] {
        if (self) self->refresh();
    });
    refresh();
}

GraphWindowView::~GraphWindowView() {
    // Child widgets are deleted by QWidget's destructor, after this class's members are gone;
    // stopping the layout here happens while the graph and settings still exist.
    graphView_->dismantle();
}

QString GraphWindowView::identity() const {
    // Revision 12 with orphans shown gives "12-true"; flipping the switch gives "12-false", which
    // counts as a different graph.
    return QString::number(model_.revision()) + QStringLiteral("-") +
           (settings_.showOrphans ? QStringLiteral("true") : QStringLiteral("false"));
}

void GraphWindowView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (loads_.show()) reloadIfNeeded();
}

void GraphWindowView::reloadIfNeeded() {
    // The discarded task keeps running on its own, since a QCoro task starts at once and does not
    // need its handle to finish.
    if (auto ticket = loads_.request(identity())) (void)load(*ticket);
}

QCoro::Task<> GraphWindowView::load(std::uint64_t ticket) {
    QPointer<GraphWindowView> self(this);
    auto service = model_.service();
    if (!service) co_return;
    ++loadsStarted_;
    // Read before the first suspension, so the query matches the settings at the start of the load
    // even if they change meanwhile.
    const bool includeOrphans = settings_.showOrphans;
    QFuture<Outcome<LinkGraph>> call;
    if (source_) {
        call = source_(includeOrphans);
    } else {
        const auto orphans =
            includeOrphans ? LibraryQueries::Orphans::included : LibraryQueries::Orphans::omitted;
        call = BackgroundCall::read(
            service, [orphans](LibraryQueries& queries) { return queries.libraryGraph(orphans, nodeLimit); });
    }
    auto result = co_await call;
    // The view may have been deleted during the wait, so this check must come before any member is
    // touched.
    if (!self) co_return;
    // Loads overlap when the revision moves quickly; an older one must not replace a newer graph.
    if (!loads_.isCurrent(ticket) || !result.ok()) co_return;
    graph_ = std::move(*result.value);
    // Must precede refresh, which reads the loaded state to decide on the placeholder and the
    // subtitle.
    loads_.markLoaded();
    refresh();
}

void GraphWindowView::refresh() {
    std::optional<std::int64_t> focus;
    if (auto shown = model_.reader().document()) focus = shown->id;
    QPointer<GraphWindowView> self(this);
    graphView_->update(
        graph_, focus, settings_, GraphView::OnFocusChange::keepView,
        [self](std::int64_t id) {
            if (self) (void)self->openDocument(id);
        },
        [self](std::int64_t id) {
            if (self) (void)self->copyLink(id);
        });
    // Until a load has succeeded, an empty graph only means that nothing has arrived yet, so the
    // placeholder stays hidden.
    placeholder_->setVisible(loads_.isLoaded() && graph_.nodes.empty());
    subtitleLabel_->setText(subtitle());
}

QString GraphWindowView::subtitle() const {
    if (!loads_.isLoaded()) return QString();
    QLocale locale;
    QString text = locale.toString(static_cast<qlonglong>(graph_.nodes.size())) + QStringLiteral(" 篇");
    // With 200 nodes and 30 omitted the text is "200 篇（另有 30 篇没画出来）"; with none omitted it stops
    // after "200 篇".
    if (graph_.omitted >= 1)
        text += QStringLiteral("（另有 ") + locale.toString(static_cast<qlonglong>(graph_.omitted)) +
                QStringLiteral(" 篇没画出来）");
    return text;
}

void GraphWindowView::changeSettings(const GraphSettings& settings) {
    if (settings == settings_) return;
    settings_ = settings;
    settings_.save(GraphSettings::Scope::library);
    // Applies the new settings to the graph already held, so the canvas need not wait for a
    // reload.
    refresh();
    reloadIfNeeded();
}

QCoro::Task<> GraphWindowView::openDocument(std::int64_t id) {
    // The callback is copied into the coroutine and no member is used after the wait, so this view
    // may go while the record is read.
    auto revealing = GraphView::revealNode(model_, id, showMainWindow_);
    co_await revealing;
}

QCoro::Task<> GraphWindowView::copyLink(std::int64_t id) {
    auto copying = GraphView::copyNodeLink(model_, id);
    co_await copying;
}

} // namespace quillet
