/*
 * Shows the link graph around one document and keeps it in step with the document, the depth and
 * the model's revision. Document, depth and revision changes go through reloadIfNeeded(), which
 * asks loads_ for a ticket under key(); load() then fetches the graph and stores it in graph_ only
 * if that ticket is still current. refresh() pushes graph_ and settings_ to the view, the
 * placeholder and the count. A settings change calls refresh() alone, since settings are not part
 * of the key and need no query.
 */
#include "Views/Graph/GraphPanel.hpp"

#include "LibraryCore/Queries/LibraryQueries.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "Support/BackgroundCall.hpp"
#include "Views/Color.hpp"
#include "Views/EmptyState/EmptyState.hpp"
#include "Views/Graph/GraphSettingsButton.hpp"
#include "Views/Graph/GraphView.hpp"
#include "Views/Graph/GraphWindowView.hpp"
#include "Views/PlatformText.hpp"
#include "Views/Symbol.hpp"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <qcoro/qcorofuture.h>

namespace quillet {
// Runs inside the background read, so it is static and works from its arguments alone, without
// touching the panel.
LinkGraph GraphPanel::localGraph(LibraryQueries& queries, std::int64_t id, int depth) {
    auto [records, edges] = queries.localGraph(id, depth, GraphPanel::maxNodes);
    std::vector<std::int64_t> ids;
    ids.reserve(records.size());
    for (const auto& record : records)
        ids.push_back(record.id);
    std::unordered_map<std::int64_t, std::int64_t> degrees;
    // Only the degree query may fail quietly; an exception from the graph query above leaves this
    // function.
    try {
        degrees = queries.linkDegrees(ids);
    } catch (const std::exception&) {
        // Drawn with every degree 0.
    }
    // The first test is true when exactly one of the two is the document, which then goes first.
    // With document 7, ids 3, 7, 9 become 7, 3, 9.
    std::stable_sort(records.begin(), records.end(), [id](const DocumentRecord& a, const DocumentRecord& b) {
        if ((a.id == id) != (b.id == id)) return a.id == id;
        return a.id < b.id;
    });
    LinkGraph graph;
    graph.nodes.reserve(records.size());
    for (const auto& record : records) {
        auto found = degrees.find(record.id);
        graph.nodes.push_back({record.id, record.title, found == degrees.end() ? 0 : found->second});
    }
    graph.edges = std::move(edges);
    graph.omitted = 0;
    return graph;
}

GraphPanel::GraphPanel(AppModel& model, const DocumentRecord& document, QWidget* parent)
    : QWidget(parent), model_(model), document_(document),
      settings_(GraphSettings::load(GraphSettings::Scope::local)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(10, 10, 10, 10);
    auto* depthGroup = new QButtonGroup(this);
    depthGroup->setExclusive(true);
    auto segment = [&](const QString& title, int value) {
        auto* button = new QToolButton(this);
        button->setText(title);
        button->setCheckable(true);
        button->setChecked(value == depth_);
        // The button's id in the group is its depth, so idClicked hands setDepth() the value
        // directly.
        depthGroup->addButton(button, value);
        header->addWidget(button);
        return button;
    };
    near_ = segment(QStringLiteral("直接相连"), 1);
    farther_ = segment(QStringLiteral("再远一步"), 2);
    header->setSpacing(4);
    // idClicked reports clicks and not setChecked(), so the setChecked() in setDepth() does not
    // come back here.
    connect(depthGroup, &QButtonGroup::idClicked, this, [this](int value) { setDepth(value); });
    header->addStretch(1);
    countLabel_ = new QLabel(this);
    descriptionStyle(countLabel_);
    header->addWidget(countLabel_);
    settingsButton_ = new GraphSettingsButton(settings_, GraphSettingsButton::OrphanFilter::hidden, this);
    header->addWidget(settingsButton_);
    libraryGraph_ = new QToolButton(this);
    libraryGraph_->setAutoRaise(true);
    libraryGraph_->setIcon(Symbol::icon(QStringLiteral("arrow.up.left.and.arrow.down.right")));
    libraryGraph_->setAccessibleName(QStringLiteral("全部关系图"));
    libraryGraph_->setToolTip(PlatformText::localized(QStringLiteral("全部关系图（⌥⌘G）")));
    connect(libraryGraph_, &QToolButton::clicked, this, [] {
        // What open() returns may be empty, so it is tested before it is called.
        if (GraphWindowView::open()) GraphWindowView::open()();
    });
    header->addWidget(libraryGraph_);
    column->addLayout(header);

    auto* stack = new QGridLayout();
    graphView_ = new GraphView(this);
    placeholder_ =
        new EmptyState(QStringLiteral("没有链接"), EmptyIllustration::connections,
                       QStringLiteral("用 [[文档名]] 链接其他文档后，关系会画在这里"), nullptr, this);
    // View and placeholder share one grid cell, which lets the placeholder lie over the view
    // instead of taking space beside it.
    stack->addWidget(graphView_, 0, 0);
    stack->addWidget(placeholder_, 0, 0, Qt::AlignCenter);
    column->addLayout(stack, 1);

    connect(settingsButton_, &GraphSettingsButton::settingsChanged, this,
            [this](const GraphSettings& settings) {
                if (settings == settings_) return;
                settings_ = settings;
                settings_.save(GraphSettings::Scope::local);
                refresh();
            });
    connect(&model_, &AppModel::revisionChanged, this, [this] { reloadIfNeeded(); });
    // Nothing is loaded yet, so this shows the placeholder and a count of 0.
    refresh();
}

GraphPanel::~GraphPanel() {
    // Done here because the QWidget base destructor deletes the child view only after this body
    // has run.
    graphView_->dismantle();
}

void GraphPanel::setDocument(const DocumentRecord& document) {
    // The reload ends later, so until then refresh() shows the graph already held, with the new
    // document's id.
    document_ = document;
    refresh();
    reloadIfNeeded();
}

void GraphPanel::setDepth(int depth) {
    // Any other number is brought into range: 0 becomes 1 and 7 becomes 2.
    depth = depth >= 2 ? 2 : 1;
    if (depth != depth_) {
        depth_ = depth;
        (depth_ == 1 ? near_ : farther_)->setChecked(true);
    }
    reloadIfNeeded();
}

QString GraphPanel::key() const {
    // Document 12 at depth 2 and revision 5 gives "12-2-5"; a change in any part makes a different
    // key.
    return QString::number(document_.id) + QStringLiteral("-") + QString::number(depth_) +
           QStringLiteral("-") + QString::number(model_.revision());
}

void GraphPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (loads_.show()) reloadIfNeeded();
}

void GraphPanel::reloadIfNeeded() {
    // The discarded task keeps running by itself; its outcome reaches the panel through graph_.
    if (auto ticket = loads_.request(key())) (void)load(*ticket);
}

QCoro::Task<> GraphPanel::load(std::uint64_t ticket) {
    // The panel may be destroyed while the coroutine is suspended, so self is tested after the
    // await before any member is used.
    QPointer<GraphPanel> self(this);
    auto service = model_.service();
    if (!service) co_return;
    ++loadsStarted_;
    // Copied now because the query runs on another thread and the members may change in the
    // meantime.
    const auto id = document_.id;
    const int depth = depth_;
    QFuture<Outcome<LinkGraph>> call;
    if (source_) {
        call = source_(id, depth);
    } else {
        call = BackgroundCall::read(
            service, [id, depth](LibraryQueries& queries) { return localGraph(queries, id, depth); });
    }
    auto result = co_await call;
    if (!self) co_return;
    // A load for an earlier document, depth or revision that ends late is dropped.
    if (!loads_.isCurrent(ticket) || !result.ok()) co_return;
    graph_ = std::move(*result.value);
    refresh();
}

void GraphPanel::refresh() {
    // A single node is the document without links, which counts as nothing to draw.
    const bool drawn = graph_.nodes.size() >= 2;
    // The callbacks go to the view and hold this guarded pointer, so one that runs after the panel
    // is gone does nothing.
    QPointer<GraphPanel> self(this);
    graphView_->update(
        drawn ? graph_ : LinkGraph::empty(), document_.id, settings_, GraphView::OnFocusChange::refit,
        [self](std::int64_t id) {
            if (self) (void)self->openDocument(id);
        },
        [self](std::int64_t id) {
            if (self) (void)self->copyLink(id);
        });
    placeholder_->setVisible(!drawn);
    // Counts graph_ and not what is drawn: a document without links reads 1 under the placeholder.
    countLabel_->setText(QString::number(graph_.nodes.size()) + QStringLiteral(" 篇"));
}

QCoro::Task<> GraphPanel::openDocument(std::int64_t id) {
    if (id == document_.id) co_return;
    auto revealing = GraphView::revealNode(model_, id);
    co_await revealing;
}

QCoro::Task<> GraphPanel::copyLink(std::int64_t id) {
    auto copying = GraphView::copyNodeLink(model_, id);
    co_await copying;
}

} // namespace quillet
