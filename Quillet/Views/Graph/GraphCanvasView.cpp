/*
 * Shows a link graph laid out by a simulation inside an engine, and lets the user pan, zoom,
 * select, drag and pin nodes. `update()` takes new data and `load()` turns it into arrays that
 * share one node index. A timer drives `step()`, which copies new positions, advances the fade and
 * the fit, asks for a repaint and stops the timer once nothing moves; a change that needs further
 * ticks must call `resumeLink()`. Painting reads the view's own positions and caches edge pictures
 * under a key with `layoutStamp_`, so code that writes `xs_` or `ys_` must raise that stamp.
 */
#include "Views/Graph/GraphCanvasView.hpp"

#include "Model/Preferences.hpp"
#include "Platform/Unicode.hpp"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <map>

namespace quillet {
namespace {

constexpr double standardGravity = 0.08;

// Made at the first call rather than at program start, because the application font is read and
// the application object must exist by then.
const QFont& labelFont() {
    static const QFont font = [] {
        // Ten view units, like every other length of the picture (a point size would grow with
        // the screen's font resolution while the nodes do not).
        QFont made = QGuiApplication::font();
        made.setPixelSize(10);
        return made;
    }();
    return font;
}

// The steady clock does not jump when the system time is set, so the difference between two ticks
// is real elapsed time.
double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double distance(QPointF a, QPointF b) {
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// Multiplies the colour's own alpha instead of replacing it: alpha 0.5 at factor 0.5 gives 0.25.
QColor withOpacity(QColor colour, double factor) {
    colour.setAlphaF(static_cast<float>(std::clamp(colour.alphaF() * factor, 0.0, 1.0)));
    return colour;
}

} // namespace

GraphCanvasView::GraphCanvasView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Without tracking, Qt sends move events just while a button is down, and hovering would find
    // no nodes.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(QStringLiteral("关系图"));
    link_ = new QTimer(this);
    link_->setInterval(refreshInterval);
    // A coarse timer may be off by some percent of its interval, which would make the animation
    // uneven.
    link_->setTimerType(Qt::PreciseTimer);
    connect(link_, &QTimer::timeout, this, [this] { step(now()); });
}

GraphCanvasView::~GraphCanvasView() {
    dismantle();
}

// Nulls the timer after deleting it, so a second call, as from the destructor, does nothing more;
// `resumeLink()` and `pauseLink()` test for null for the same reason.
void GraphCanvasView::dismantle() {
    if (engine_) engine_->stop();
    delete link_;
    link_ = nullptr;
}

// --- host -------------------------------------------------------------------------------------

void GraphCanvasView::update(const LinkGraph& graph, std::optional<std::int64_t> focus,
                             const GraphSettings& settings) {
    // Copied before it is overwritten: the comparisons below need the old forces and drawing
    // settings.
    const GraphSettings previous = settings_;
    settings_ = settings;
    if (focus != focusID_) {
        focusID_ = focus;
        if (refitsOnFocusChange) followsLayout_ = true;
        // Named with its class, because the three-argument `update()` here hides the one of
        // QWidget.
        QWidget::update();
    }
    // An equal graph keeps the engine, the positions and the selection. Just a different one pays
    // for a rebuild in `load()`.
    if (graph == graph_) {
        if (!settings.sameForces(previous) && engine_) {
            auto forces = settings.forces();
            // The closure holds its own copy of the forces, so it does not depend on this call's
            // variables or on the view.
            engine_->perform([forces](GraphSimulation& simulation) {
                simulation.forces = forces;
                simulation.reheat(0.3);
            });
        }
        // A settled layout sends no more frames: drawing settings show only if asked for here.
        if (!(settings == previous)) {
            if (settings.nodeSize != previous.nodeSize) labels_.assign(ids_.size(), std::nullopt);
            QWidget::update();
        }
    } else {
        load(graph);
    }
    accessibilityValue_ = QString::number(ids_.size()) + QStringLiteral(" 篇");
    setAccessibleDescription(accessibilityValue_);
    // Started even if nothing changed: with a settled layout, `step()` pauses the timer again by
    // itself.
    resumeLink();
}

// Replaces the graph while keeping what the user knows of the old one. Indexes are valid for one
// graph and ids outlive it, so selection, pins and positions are carried over by id. A node with
// id 7 at old index 4 and place (10, 20) that now has index 2 becomes `known[2] = {10, 20}`.
void GraphCanvasView::load(const LinkGraph& graph) {
    // Translated to an id now, since `ids_` is cleared below and the old index would then point to
    // another node.
    std::optional<std::int64_t> selectedID;
    if (selected_ && *selected_ < static_cast<int>(ids_.size())) selectedID = ids_[*selected_];
    const auto oldIndex = std::move(indexOf_);
    const auto oldXs = std::move(xs_);
    const auto oldYs = std::move(ys_);

    graph_ = graph;
    const int count = static_cast<int>(graph.nodes.size());
    ids_.clear();
    titles_.clear();
    degrees_.clear();
    indexOf_.clear();
    for (int i = 0; i < count; ++i) {
        const auto& node = graph.nodes[static_cast<std::size_t>(i)];
        ids_.push_back(node.id);
        titles_.push_back(node.title);
        degrees_.push_back(node.degree);
        indexOf_[node.id] = i;
    }

    pairs_.clear();
    std::map<std::pair<int, int>, std::size_t> pairOf;
    for (const auto& edge : graph.edges) {
        auto from = indexOf_.find(edge.from);
        auto to = indexOf_.find(edge.to);
        // Leaves out links to nodes outside the graph and links of a node to itself; neither can
        // be drawn as a line between two discs.
        if (from == indexOf_.end() || to == indexOf_.end() || from->second == to->second) continue;
        const int a = from->second, b = to->second;
        // The ordered key makes both directions meet in one pair. Edge 3→1 creates {a = 3, b = 1,
        // forward}; a later 1→3 finds it under (1, 3) and, as its start is not `a`, sets
        // `backward`. A repeated edge sets a flag that is set already.
        auto key = std::minmax(a, b);
        auto known = pairOf.find(key);
        if (known == pairOf.end()) {
            pairOf.emplace(key, pairs_.size());
            pairs_.push_back({.a = a, .b = b, .forward = true});
        } else {
            auto& pair = pairs_[known->second];
            if (pair.a == a)
                pair.forward = true;
            else
                pair.backward = true;
        }
    }
    // Entered at both ends, so emphasis reaches linked nodes whatever the direction. Pairs are
    // unique by now, so a neighbour appears once in a list.
    adjacency_.assign(static_cast<std::size_t>(count), {});
    for (const auto& pair : pairs_) {
        adjacency_[static_cast<std::size_t>(pair.a)].push_back(pair.b);
        adjacency_[static_cast<std::size_t>(pair.b)].push_back(pair.a);
    }
    labels_.assign(static_cast<std::size_t>(count), std::nullopt);

    std::map<int, GraphSimulation::Position> known;
    for (int i = 0; i < count; ++i) {
        auto old = oldIndex.find(ids_[static_cast<std::size_t>(i)]);
        if (old == oldIndex.end()) continue;
        auto j = static_cast<std::size_t>(old->second);
        if (j < oldXs.size() && j < oldYs.size()) known[i] = {oldXs[j], oldYs[j]};
    }
    // Pins of nodes that left the graph are forgotten. The `at()` in the loop below throws for an
    // id without an index and relies on this.
    std::erase_if(pinnedIDs_, [&](std::int64_t id) { return !indexOf_.contains(id); });

    std::vector<GraphSimulation::Link> links;
    links.reserve(pairs_.size());
    for (const auto& pair : pairs_)
        links.emplace_back(pair.a, pair.b);
    GraphSimulation simulation(count, links, known, settings_.forces());
    for (auto id : pinnedIDs_) {
        auto index = indexOf_.at(id);
        // Pinned where the node stood before the reload, so a new graph does not move it.
        if (auto place = known.find(index); place != known.end())
            simulation.pin(index, place->second.x, place->second.y);
    }
    // Copied out before the simulation is moved into the engine below, after which it must not be
    // read.
    xs_ = simulation.x();
    ys_ = simulation.y();
    ++layoutStamp_;
    // The old version number means nothing for the new engine; a negative one makes the next
    // `step()` take a frame without comparing.
    version_ = -1;

    if (engine_) engine_->stop();
    // An empty graph has no engine, which is why the other methods test `engine_`. It counts as
    // settled, or the timer would never pause.
    engine_ = count > 0 ? std::make_shared<GraphEngine>(std::move(simulation)) : nullptr;
    isSettled_ = count == 0;

    // These hold indexes of the old graph. A drag in progress ends here; the selection comes back
    // below if its node still exists.
    hovered_.reset();
    dragging_.reset();
    press_.reset();
    selected_.reset();
    if (selectedID) {
        if (auto found = indexOf_.find(*selectedID); found != indexOf_.end()) selected_ = found->second;
    }
    // Starts the fade from zero. `updateEmphasis()` needs the new adjacency and the restored
    // selection, so it comes after both.
    emphasisNode_.reset();
    emphasis_ = 0;
    updateEmphasis();

    // With no node carried over, the old pan and zoom refer to nothing on screen. If some nodes
    // stayed, a view the user moved is left as it is.
    if (known.empty()) followsLayout_ = true;
    if (followsLayout_) fit(FitMotion::jump);
    QWidget::update();
}

// --- refresh ----------------------------------------------------------------------------------

void GraphCanvasView::resumeLink() {
    // Starting a running QTimer restarts its interval, so without the test calls that come faster
    // than the interval, as from mouse moves, would hold off the next tick.
    if (link_ && !link_->isActive()) link_->start();
}

void GraphCanvasView::pauseLink() {
    if (link_) link_->stop();
    // Zero tells the next `step()` that it has no previous tick, so the pause is not counted as
    // elapsed time.
    lastStep_ = 0;
}

// Hover goes before selection. With neither, just the target drops to 0: node and mask stay,
// because the fade-out still has to paint them, and `step()` clears the node when the fade reaches
// 0.
void GraphCanvasView::updateEmphasis() {
    std::optional<int> target = hovered_ ? hovered_ : selected_;
    if (!target || *target >= static_cast<int>(ids_.size())) {
        emphasisTarget_ = 0;
    } else {
        emphasisNode_ = target;
        emphasisMask_.assign(ids_.size(), false);
        emphasisMask_[static_cast<std::size_t>(*target)] = true;
        for (int neighbour : adjacency_[static_cast<std::size_t>(*target)])
            emphasisMask_[static_cast<std::size_t>(neighbour)] = true;
        emphasisTarget_ = 1;
    }
    resumeLink();
}

// One tick of the timer. Positions come first, then the dragged node on top of them, then the
// fade, and the fit last, as it measures the positions just set.
void GraphCanvasView::step(double timestamp) {
    const double previous = lastStep_;
    lastStep_ = timestamp;
    bool changed = false;
    if (engine_) {
        std::optional<GraphEngine::Frame> frame;
        // No frame of this engine was taken yet, and -1 could not be passed as an unsigned
        // version.
        if (version_ < 0)
            frame = engine_->frame();
        else
            frame = engine_->frameIfChanged(static_cast<std::uint64_t>(version_), isSettled_);
        if (frame) {
            // Positions are matched to nodes by index alone, so a frame of another length is not
            // taken over.
            if (static_cast<std::int64_t>(frame->version) != version_ && frame->x.size() == ids_.size()) {
                xs_ = std::move(frame->x);
                ys_ = std::move(frame->y);
                version_ = static_cast<std::int64_t>(frame->version);
                ++layoutStamp_;
                changed = true;
            }
            // Taken even when the version is unchanged, so a layout that settles without moving
            // still lets the timer pause.
            isSettled_ = frame->isSettled;
        }
    }
    // A frame may have been computed before the latest mouse move, so the held node is put back
    // under the pointer. This inverts `screenPosition()`: pointer at 150, offset 50 and scale 2
    // give 50. The stamp rises just for a real move, which spares the edge layers while the node
    // is held still.
    if (dragging_ && lastMouse_ && *dragging_ < static_cast<int>(xs_.size())) {
        auto d = static_cast<std::size_t>(*dragging_);
        const double x = (lastMouse_->x() - offset_.x()) / scale_;
        const double y = (lastMouse_->y() - offset_.y()) / scale_;
        if (xs_[d] != x || ys_[d] != y) ++layoutStamp_;
        xs_[d] = x;
        ys_[d] = y;
    }
    if (emphasis_ != emphasisTarget_) {
        // A full fade takes 0.12 s. A tick of 16 ms adds 0.133; a stall is capped at 0.1 s and
        // adds 0.833. The first tick after a pause has no previous time and adds a fixed 0.139.
        // With reduced motion the change happens in one tick.
        double amount;
        if (reducesMotion())
            amount = 1;
        else if (previous > 0)
            amount = std::clamp(timestamp - previous, 0.0, 0.1) / 0.12;
        else
            amount = 0.1388888888888889;
        // `min` and `max` land exactly on the target, so the comparisons for equality here and at
        // the end of the method do come true.
        if (emphasis_ < emphasisTarget_)
            emphasis_ = std::min(emphasisTarget_, emphasis_ + amount);
        else
            emphasis_ = std::max(emphasisTarget_, emphasis_ - amount);
        if (emphasis_ == 0) emphasisNode_.reset();
        changed = true;
    }
    // An unfinished fit goes on even when the positions no longer change.
    if (followsLayout_ && (changed || isFitting_)) {
        fit(FitMotion::animate);
        QWidget::update();
    } else if (changed) {
        QWidget::update();
    }
    // A held node keeps the timer running even in a settled layout, since the pointer may move it
    // again.
    if (isSettled_ && emphasis_ == emphasisTarget_ && !isFitting_ && !dragging_) pauseLink();
}

// Fits the box around the node centres into the view. For x from 0 to 100, y from 0 to 50, scale 2
// and a view of 400 × 300, the offset is (200 − 100, 150 − 50) = (100, 100), so the box's middle
// (50, 25) lands on (200, 150).
void GraphCanvasView::fit(FitMotion motion) {
    const int count = static_cast<int>(xs_.size());
    if (ids_.empty() || count == 0 || width() <= 40 || height() <= 40) {
        // Cleared although nothing was fitted: left true, it would keep `step()` from pausing the
        // timer.
        isFitting_ = false;
        return;
    }
    double minX = xs_[0], maxX = xs_[0], minY = ys_[0], maxY = ys_[0];
    for (int i = 1; i < count; ++i) {
        auto k = static_cast<std::size_t>(i);
        minX = std::min(minX, xs_[k]);
        maxX = std::max(maxX, xs_[k]);
        minY = std::min(minY, ys_[k]);
        maxY = std::max(maxY, ys_[k]);
    }
    // One node, or nodes in a line, give an extent of 0; the minimum keeps the division below
    // finite.
    const double w = std::max(maxX - minX, 1.0);
    const double h = std::max(maxY - minY, 1.0);
    const double targetScale = std::clamp(std::min((width() - fitMargin) / w, (height() - fitMargin) / h),
                                          minimumFitScale, maximumFitScale);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const QPointF targetOffset =
        centre - QPointF(targetScale * (minX + maxX) / 2, targetScale * (minY + maxY) / 2);
    if (motion == FitMotion::jump) {
        scale_ = targetScale;
        offset_ = targetOffset;
        isFitting_ = false;
        return;
    }
    // Covers 18% of the remaining way per tick: from 1 towards 2 the scale goes 1.18, then 1.3276.
    scale_ += (targetScale - scale_) * 0.18;
    offset_ += (targetOffset - offset_) * 0.18;
    // Such an approach gets closer without arriving, so it counts as done within 0.2% of the scale
    // and half a point of the offset.
    isFitting_ =
        std::abs(targetScale - scale_) / targetScale > 0.002 || distance(offset_, targetOffset) > 0.5;
}

// --- geometry ---------------------------------------------------------------------------------

double GraphCanvasView::radius(int index) const {
    const double degree =
        static_cast<double>(std::max<std::int64_t>(degrees_[static_cast<std::size_t>(index)], 0));
    return std::max(1.5, (std::sqrt(degree) * 1.6 + 3) * settings_.nodeSize * scale_);
}

QPointF GraphCanvasView::screenPosition(int index) const {
    auto i = static_cast<std::size_t>(index);
    return {xs_[i] * scale_ + offset_.x(), ys_[i] * scale_ + offset_.y()};
}

// Finds the node whose centre is nearest among those in reach of the point, so overlapping discs
// go to the closer one.
std::optional<int> GraphCanvasView::node(QPointF point) const {
    if (xs_.size() != ids_.size()) return std::nullopt;
    std::optional<int> best;
    double bestDistance = 0;
    for (int i = static_cast<int>(ids_.size()) - 1; i >= 0; --i) {
        const double r = radius(i);
        // Reaches past the rim to make small discs easier to hit: radius 6.2 is hit up to 10.2
        // from the centre, and a node at the least radius up to 5.5.
        const double reach = r <= 1.5 ? 5.5 : r + 4;
        const double d = distance(point, screenPosition(i));
        if (d > reach) continue;
        // From the highest index down: an equal distance keeps the higher index found first.
        if (!best || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// Scales about a point that stays where it is. With offset 0 and the pointer at 100, going from
// scale 1 to 2 gives offset 100 − 2 × 100 = −100; what lay at 100 is then drawn at 2 × 100 − 100 =
// 100.
void GraphCanvasView::zoom(double factor, QPointF around) {
    if (ids_.empty()) return;
    const double oldScale = scale_;
    const double newScale = std::clamp(factor * scale_, minimumZoom, maximumZoom);
    // Uses the clamped scale, not `factor`: at the zoom limit the ratio is 1 and the picture does
    // not slide.
    offset_ = around - (newScale / oldScale) * (around - offset_);
    scale_ = newScale;
    // The user has chosen a view; following the layout further would pull it away on the next
    // tick.
    followsLayout_ = false;
    isFitting_ = false;
    QWidget::update();
}

// Up to 24 graphemes stay whole; from 25 on, 23 and the ellipsis remain, which again makes 24.
// Counting graphemes instead of bytes keeps the cut from splitting a character.
QString GraphCanvasView::labelText(const std::string& title) {
    if (unicode::graphemeCount(title) < 25) return QString::fromStdString(title);
    auto head = unicode::prefixGraphemes(title, 23);
    return QString::fromUtf8(head.data(), static_cast<qsizetype>(head.size())) + QStringLiteral("…");
}

bool GraphCanvasView::reducesMotion() {
    return Preferences::settings().value(reduceMotionKey, false).toBool();
}

// Laid out at first use, so nodes whose labels are not painted cost nothing. The reference holds
// until `labels_` is assigned anew.
const GraphCanvasView::Label& GraphCanvasView::label(int index) {
    auto& slot = labels_[static_cast<std::size_t>(index)];
    if (!slot) {
        Label made;
        made.line.setText(labelText(titles_[static_cast<std::size_t>(index)]));
        made.line.setTextFormat(Qt::PlainText);
        made.line.setPerformanceHint(QStaticText::AggressiveCaching);
        // Must come before `size()`, which would otherwise lay the text out in the default font
        // and give a width that does not fit `labelFont()`.
        made.line.prepare(QTransform(), labelFont());
        QFontMetricsF metrics(labelFont());
        made.width = made.line.size().width();
        made.ascent = metrics.ascent();
        slot = std::move(made);
    }
    return *slot;
}

// --- painting ---------------------------------------------------------------------------------

namespace {

// Draws a layer's drawn part at an opacity; a layer with nothing drawn costs nothing.
template <typename Layer> void composite(QPainter& painter, const Layer& layer, double opacity) {
    const QRect pixels = layer.drawnRect();
    if (layer.isEmpty() || pixels.isEmpty()) return;
    // The drawn rectangle is in pixels and the painter works in points: at ratio 2, pixel 64 lies
    // at point 32.
    const qreal ratio = layer.image().devicePixelRatio();
    painter.setOpacity(opacity);
    painter.drawImage(
        QRectF(pixels.x() / ratio, pixels.y() / ratio, pixels.width() / ratio, pixels.height() / ratio),
        layer.image(), QRectF(pixels));
    painter.setOpacity(1);
}

// The rows of square tiles of a layer's image, each with the span of columns marked in it.
class TileRows {
public:
    static constexpr int tile = 64;

    // Rounds up so a partial tile at the border counts: a height of 130 makes 3 rows. A row starts
    // with its left end at `columns_` and its right end at -1, an inverted span that `areas()`
    // takes as empty.
    TileRows(QRect image, qreal ratio)
        : image_(image), ratio_(ratio), columns_((image.width() + tile - 1) / tile),
          left_(static_cast<std::size_t>((image.height() + tile - 1) / tile), columns_),
          right_(left_.size(), -1) {}

    // Marks the cells of a box in points, clamped to the image first (a node far off screen
    // lies beyond any integer).
    void mark(double left, double top, double right, double bottom) {
        const double x0 = std::max(left * ratio_, 0.0), x1 = std::min(right * ratio_, image_.width() - 1.0);
        const double y0 = std::max(top * ratio_, 0.0), y1 = std::min(bottom * ratio_, image_.height() - 1.0);
        // A box fully outside the image has its ends crossed after the clamping. The negated form
        // also turns away NaN, for which each comparison is false.
        if (!(x0 <= x1 && y0 <= y1)) return;
        // Pixels 70 to 130 fall in columns 1 to 2. A row keeps one span, so marking columns 0 and
        // 5 includes those between them.
        const int columnLeft = static_cast<int>(x0) / tile, columnRight = static_cast<int>(x1) / tile;
        for (int row = static_cast<int>(y0) / tile; row <= static_cast<int>(y1) / tile; ++row) {
            auto r = static_cast<std::size_t>(row);
            left_[r] = std::min(left_[r], columnLeft);
            right_[r] = std::max(right_[r], columnRight);
        }
    }

    // A segment as short pieces, each marking its box: a long diagonal marks only the cells
    // near it.
    void markSegment(QPointF from, QPointF to, double margin) {
        const double length = distance(from, to);
        // Pieces are about half a tile long: 320 pixels make 10. The limit of 4096 is applied
        // before the conversion to int, so a node far off screen neither overflows it nor costs
        // endless steps.
        const int pieces = std::max(1, static_cast<int>(std::min(length * ratio_ / (tile / 2.0), 4096.0)));
        QPointF previous = from;
        for (int n = 1; n <= pieces; ++n) {
            const QPointF next = from + (to - from) * (static_cast<double>(n) / pieces);
            mark(std::min(previous.x(), next.x()) - margin, std::min(previous.y(), next.y()) - margin,
                 std::max(previous.x(), next.x()) + margin, std::max(previous.y(), next.y()) + margin);
            previous = next;
        }
    }

    void markTriangle(const std::array<QPointF, 3>& t) {
        mark(std::min({t[0].x(), t[1].x(), t[2].x()}) - 2, std::min({t[0].y(), t[1].y(), t[2].y()}) - 2,
             std::max({t[0].x(), t[1].x(), t[2].x()}) + 2, std::max({t[0].y(), t[1].y(), t[2].y()}) + 2);
    }

    // Per row, the rectangle from its first marked column to its last, within the image.
    std::vector<QRect> areas() const {
        std::vector<QRect> areas;
        for (std::size_t r = 0; r < left_.size(); ++r) {
            if (right_[r] < left_[r]) continue;
            const int row = static_cast<int>(r);
            // A QRect made from two points includes the second, hence the −1: columns 1 to 2 cover
            // x from 64 to 191. The intersection cuts off what the last partial tiles have beyond
            // the image.
            areas.push_back(QRect(QPoint(left_[r] * tile, row * tile),
                                  QPoint((right_[r] + 1) * tile - 1, (row + 1) * tile - 1)) &
                            image_);
        }
        return areas;
    }

private:
    QRect image_;
    qreal ratio_;
    int columns_;
    // Initialised in the order of declaration: `left_` is filled from `columns_` and `right_` is
    // sized by `left_`, so they must stay in this order.
    std::vector<int> left_, right_;
};

} // namespace

// What one paint reads, gathered once before anything is drawn. The nodes' screen positions
// and radii are in `screen_` and `radii_`, filled for the same paint.
struct GraphCanvasView::PaintFrame {
    QRectF dirty;
    int count = 0;
    QColor labelColour, secondaryColour, accentColour;
    double lineWidth = 1;
    double arrowLength = 5, arrowWidth = 2.2;
    double emphasis = 0;
    int emphasised = -1; // -1: no emphasis node
    bool hasMask = false;
    std::optional<int> focusNode;
    qreal ratio = 1;
    // The label colour without its transparency. Edge layers are rasterised in it, and the real
    // alpha comes in when they are composited.
    QColor opaqueLabel;
    // The picture the layer of all edges is drawn for; the normal set of an emphasised node
    // adds the node to it.
    EdgeKey key;
};

void GraphCanvasView::paintEvent(QPaintEvent* event) {
    ++paintCount_;
    drawnLabels_.clear();
    const int count = static_cast<int>(ids_.size());
    // During a mismatch an index valid for one array could lie outside another, so nothing is
    // drawn.
    if (count == 0 || xs_.size() != ids_.size() || ys_.size() != ids_.size()) return;
    // Edges, nodes and the ring read `screen_` and `radii_`, so they are filled before the first
    // of these. What is painted later lies on top, which leaves labels over discs and discs over
    // lines.
    placeNodes(count);
    const PaintFrame frame = paintFrame(event->rect(), count);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintEdges(painter, frame);
    paintNodes(painter, frame);
    paintSelectionRing(painter, frame);
    paintLabels(painter, frame);
}

void GraphCanvasView::placeNodes(int count) {
    screen_.resize(static_cast<std::size_t>(count));
    radii_.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        screen_[static_cast<std::size_t>(i)] = screenPosition(i);
        radii_[static_cast<std::size_t>(i)] = radius(i);
    }
}

GraphCanvasView::PaintFrame GraphCanvasView::paintFrame(const QRectF& dirty, int count) const {
    PaintFrame frame;
    frame.dirty = dirty;
    frame.count = count;
    frame.labelColour = palette().color(QPalette::WindowText);
    frame.secondaryColour = palette().color(QPalette::PlaceholderText);
    frame.accentColour = palette().color(QPalette::Highlight);
    // Lines thicken with zoom within limits. At scale 3 the width is 1.6 and arrows are 9.6 long;
    // at scale 0.5 the width is 0.5 and the minimum arrow length of 5 holds.
    frame.lineWidth = std::clamp(scale_, 0.5, 1.6);
    frame.arrowLength = std::max(5.0, 6 * frame.lineWidth);
    frame.arrowWidth = std::max(2.2, 2.6 * frame.lineWidth);
    frame.emphasis = emphasis_;
    frame.emphasised = emphasisNode_ && *emphasisNode_ < count ? *emphasisNode_ : -1;
    frame.hasMask = frame.emphasised >= 0 && emphasisMask_.size() == ids_.size();
    if (focusID_)
        if (auto found = indexOf_.find(*focusID_); found != indexOf_.end()) frame.focusNode = found->second;
    frame.ratio = devicePixelRatioF();
    frame.opaqueLabel = frame.labelColour;
    frame.opaqueLabel.setAlpha(255);
    // Must name whatever changes the rasterised edges, or a stale layer would be shown; line and
    // arrow sizes follow from the scale. Fade and link opacity are left out because compositing
    // applies them. The values go by position, so their order has to match the members of
    // `EdgeKey`; -1 stands for no emphasised node.
    frame.key = EdgeKey{size(),
                        frame.ratio,
                        scale_,
                        offset_.x(),
                        offset_.y(),
                        layoutStamp_,
                        -1,
                        settings_.showArrows,
                        settings_.nodeSize,
                        frame.opaqueLabel.rgba()};
    return frame;
}

// Edges and arrows, the normal set then the focus set. Each set is rasterised by a stroke
// layer and composited once (the raster engine strokes thousands of antialiased lines, or
// fills one path of thousands of subpaths, many times slower). Rasterised sets are kept at
// full opacity and composited at their opacity, so a paint that moves nothing (an emphasis
// fading, an expose) rasterises nothing: the layer of all edges is kept for the positions
// and the transform, and the normal set of an emphasised node is that layer redrawn only
// where the node's own edges run.
void GraphCanvasView::paintEdges(QPainter& painter, const PaintFrame& frame) {
    // The normal set of an emphasised node comes from the layer of all edges only when that
    // layer is still good: once the positions or the transform change, all edges but the
    // node's own are drawn at once rather than all of them and then the node's surroundings
    // again.
    const bool allIsCurrent = allKey_ && *allKey_ == frame.key;
    if (frame.emphasised < 0 || allIsCurrent) refreshAllEdges(frame, allIsCurrent);
    const GraphStrokeLayer* normalSet = &allStrokes_;
    if (frame.emphasised >= 0) {
        refreshNormalEdges(frame, allIsCurrent);
        normalSet = &normalStrokes_;
    }
    const double e = frame.emphasis;
    // At full emphasis the other edges keep a quarter of their opacity: a link opacity of 0.4 with
    // an opaque label colour falls to 0.1.
    composite(painter, *normalSet,
              std::clamp(frame.labelColour.alphaF() * (1 - 0.75 * e) * settings_.linkOpacity, 0.0, 1.0));
    if (frame.emphasised < 0) return;
    collectEdges(EdgeSet::touching, frame);
    // Drawn anew in each paint with the opacity in the stroke colour, hence composited at 1. The
    // opacity runs from the link setting to 0.85: a setting of 0.25 is at 0.55 halfway. The width
    // grows to one and a half times meanwhile.
    focusStrokes_.begin(
        size(), frame.ratio,
        withOpacity(frame.labelColour, settings_.linkOpacity + (0.85 - settings_.linkOpacity) * e));
    focusStrokes_.draw(lines_, frame.lineWidth * (1 + 0.5 * e), arrows_, focusStrokes_.image().rect());
    composite(painter, focusStrokes_, 1);
}

bool GraphCanvasView::takes(EdgeSet set, const Pair& pair, int emphasised) {
    const bool touches = pair.a == emphasised || pair.b == emphasised;
    switch (set) {
    case EdgeSet::all:
        return true;
    case EdgeSet::others:
        return !touches;
    case EdgeSet::touching:
        return touches;
    }
    return false;
}

// Into `lines_` and `arrows_`: the segments of the set's pairs from rim to rim, and their
// arrows. Pairs whose discs overlap have no segment.
void GraphCanvasView::collectEdges(EdgeSet set, const PaintFrame& frame) {
    // Both lists are shared scratch space. A call discards the edges of the previous set, so those
    // must be drawn or marked before the next call.
    lines_.clear();
    arrows_.clear();
    const auto addArrow = [&](QPointF tip, QPointF u) {
        const QPointF base = tip - u * frame.arrowLength;
        // The direction turned by a right angle; `arrowWidth` is half the base. A tip at (10, 0)
        // pointing along x with length 5 and width 2.2 gets the corners (5, 2.2) and (5, −2.2).
        const QPointF side(-u.y() * frame.arrowWidth, u.x() * frame.arrowWidth);
        arrows_.push_back({tip, base + side, base - side});
    };
    for (const auto& pair : pairs_) {
        if (!takes(set, pair, frame.emphasised)) continue;
        const QPointF p = screen_[static_cast<std::size_t>(pair.a)];
        const QPointF q = screen_[static_cast<std::size_t>(pair.b)];
        const double ra = radii_[static_cast<std::size_t>(pair.a)];
        const double rb = radii_[static_cast<std::size_t>(pair.b)];
        const double d = distance(p, q);
        // Also ensures a distance above zero for the division below, and skips a NaN distance.
        if (!(d > ra + rb)) continue;
        const QPointF u = (q - p) / d;
        const QPointF start = p + u * ra;
        const QPointF end = q - u * rb;
        lines_.push_back({start, end});
        if (settings_.showArrows) {
            if (pair.forward) addArrow(end, u);
            if (pair.backward) addArrow(start, -u);
        }
    }
}

// The layer of all edges, unless it is current: moved along by a pan, or drawn anew (which
// also makes the normal set of an emphasised node stale).
void GraphCanvasView::refreshAllEdges(const PaintFrame& frame, bool allIsCurrent) {
    if (allIsCurrent) return;
    if (!shiftLayer(allStrokes_, allKey_, frame.key, EdgeSet::all, frame)) {
        redrawLayer(allStrokes_, EdgeSet::all, frame);
        // After a move, the normal set keeps its key and can be moved by the same pan in
        // `refreshNormalEdges()`.
        normalKey_.reset();
    }
    allKey_ = frame.key;
}

// The normal set of the emphasised node, unless it is current: moved along by a pan, drawn
// anew when the layer of all edges is stale, or else that layer with the node's surroundings
// drawn again.
void GraphCanvasView::refreshNormalEdges(const PaintFrame& frame, bool allIsCurrent) {
    EdgeKey key = frame.key;
    // Part of the key, so going to another emphasised node misses the cache even when nothing else
    // changed.
    key.emphasised = frame.emphasised;
    if (normalKey_ && *normalKey_ == key) return;
    // Nothing left to do in this branch: the call in the condition has already moved the layer.
    if (shiftLayer(normalStrokes_, normalKey_, key, EdgeSet::others, frame)) {
    } else if (!allIsCurrent) {
        redrawLayer(normalStrokes_, EdgeSet::others, frame);
    } else {
        redrawAroundEmphasis(frame);
    }
    normalKey_ = key;
}

// A layer drawn for the same picture at another offset by whole pixels (a pan) is moved and
// completed along the edges that came into view. False when the layer cannot be moved.
bool GraphCanvasView::shiftLayer(GraphStrokeLayer& layer, const std::optional<EdgeKey>& cached,
                                 const EdgeKey& key, EdgeSet set, const PaintFrame& frame) {
    if (!cached) return false;
    // The cached key with the new offset filled in equals the new key just when the offset is the
    // sole difference.
    EdgeKey moved = *cached;
    moved.offsetX = key.offsetX;
    moved.offsetY = key.offsetY;
    if (!(moved == key)) return false;
    const double dx = (key.offsetX - cached->offsetX) * frame.ratio,
                 dy = (key.offsetY - cached->offsetY) * frame.ratio;
    const QRect image = layer.image().rect();
    // A shift by part of a pixel would not match freshly drawn lines: at ratio 1.5 a pan of 1
    // point is 1.5 pixels and is refused, 2 points are 3 pixels and pass. From half the image on,
    // the layer is drawn anew too.
    if (std::abs(dx - std::round(dx)) > 1e-6 || std::abs(dy - std::round(dy)) > 1e-6 ||
        std::abs(dx) >= image.width() / 2.0 || std::abs(dy) >= image.height() / 2.0)
        return false;
    const QPoint by(static_cast<int>(std::round(dx)), static_cast<int>(std::round(dy)));
    layer.shift(by);
    collectEdges(set, frame);
    const double lw = frame.lineWidth;
    // Draws the strips the shift uncovered. A move by (10, −4) in an image of 800 × 600 needs x 0
    // to 9 on the left and y 596 to 599 at the bottom.
    if (by.x() > 0) layer.draw(lines_, lw, arrows_, QRect(0, 0, by.x(), image.height()));
    if (by.x() < 0)
        layer.draw(lines_, lw, arrows_, QRect(image.width() + by.x(), 0, -by.x(), image.height()));
    if (by.y() > 0) layer.draw(lines_, lw, arrows_, QRect(0, 0, image.width(), by.y()));
    if (by.y() < 0)
        layer.draw(lines_, lw, arrows_, QRect(0, image.height() + by.y(), image.width(), -by.y()));
    return true;
}

void GraphCanvasView::redrawLayer(GraphStrokeLayer& layer, EdgeSet set, const PaintFrame& frame) {
    collectEdges(set, frame);
    layer.begin(size(), frame.ratio, frame.opaqueLabel);
    layer.draw(lines_, frame.lineWidth, arrows_, layer.image().rect());
}

// The normal set as the current layer of all edges, with the tiles where the emphasised
// node's edges and arrows run cleared and the other edges drawn again there.
void GraphCanvasView::redrawAroundEmphasis(const PaintFrame& frame) {
    collectEdges(EdgeSet::touching, frame);
    TileRows tiles(allStrokes_.image().rect(), frame.ratio);
    // Widens the marked boxes beyond the line's centre, so its thickness is cleared too and leaves
    // no remains in a neighbouring tile.
    const double margin = frame.lineWidth + 2;
    for (const auto& line : lines_)
        tiles.markSegment(line.from, line.to, margin);
    for (const auto& arrow : arrows_)
        tiles.markTriangle(arrow);
    // Replaces the node's own edges in `lines_`, so the tiles had to be marked first.
    collectEdges(EdgeSet::others, frame);
    normalStrokes_.copy(allStrokes_);
    const std::vector<QRect> areas = tiles.areas();
    // Clearing erases the other edges in these tiles as well, which is why they are drawn again,
    // limited to the same areas.
    for (const QRect& area : areas)
        normalStrokes_.clear(area);
    normalStrokes_.draw(lines_, frame.lineWidth, arrows_, areas);
}

// Nodes in four groups, into the disc layer group by group, so later groups lie over earlier
// ones.
void GraphCanvasView::paintNodes(QPainter& painter, const PaintFrame& frame) {
    groupNodes(frame);
    discs_.begin(size(), devicePixelRatioF());
    auto fill = [&](NodeGroup group, const QColor& colour) {
        for (int i = 0; i < frame.count; ++i)
            if (groups_[static_cast<std::size_t>(i)] == group)
                discs_.disc(screen_[static_cast<std::size_t>(i)], radii_[static_cast<std::size_t>(i)],
                            colour);
    };
    fill(NodeGroup::normal, frame.secondaryColour);
    // Without an emphasised node `groupNodes()` puts nothing in these two groups, so both passes
    // are spared.
    if (frame.emphasised >= 0) {
        fill(NodeGroup::dimmed, withOpacity(frame.secondaryColour, 1 - 0.75 * frame.emphasis));
        fill(NodeGroup::emphasis, frame.labelColour);
    }
    if (frame.focusNode) fill(NodeGroup::focus, frame.accentColour);
    composite(painter, discs_, 1);
}

// Each node's group: hidden outside the dirty rectangle, then the focus, the emphasised node,
// its neighbourhood (normal) and the rest (dimmed).
void GraphCanvasView::groupNodes(const PaintFrame& frame) {
    groups_.resize(static_cast<std::size_t>(frame.count));
    for (int i = 0; i < frame.count; ++i) {
        const QPointF c = screen_[static_cast<std::size_t>(i)];
        const double r = radii_[static_cast<std::size_t>(i)];
        const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
        NodeGroup group;
        // Focus is tested before emphasis, so the focus node keeps its accent colour while another
        // node is hovered and the rest is dimmed.
        if (!box.intersects(frame.dirty))
            group = NodeGroup::hidden;
        else if (frame.focusNode && i == *frame.focusNode)
            group = NodeGroup::focus;
        else if (frame.emphasised < 0)
            group = NodeGroup::normal;
        else if (i == frame.emphasised)
            group = NodeGroup::emphasis;
        else if (frame.hasMask && emphasisMask_[static_cast<std::size_t>(i)])
            group = NodeGroup::normal;
        else
            group = NodeGroup::dimmed;
        groups_[static_cast<std::size_t>(i)] = group;
    }
}

void GraphCanvasView::paintSelectionRing(QPainter& painter, const PaintFrame& frame) {
    if (!selected_ || *selected_ >= frame.count) return;
    // Three points outside the rim, which leaves a gap between disc and ring at any zoom.
    const double r = radii_[static_cast<std::size_t>(*selected_)] + 3;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(frame.labelColour, 1.5));
    painter.drawEllipse(screen_[static_cast<std::size_t>(*selected_)], r, r);
}

void GraphCanvasView::paintLabels(QPainter& painter, const PaintFrame& frame) {
    // Labels grow with the zoom up to 13 units. They fade in between scale 0.6, where the second
    // value is 0, and 0.8, where (8 − 6) × 0.5 reaches 1.
    const double baseSize = std::min(10 * scale_, 13.0);
    const double fade = std::clamp((10 * scale_ - 6) * 0.5, 0.0, 1.0);
    const int count = static_cast<int>(ids_.size());
    const bool hasEmphasis = emphasisNode_ && emphasisMask_.size() == ids_.size();
    const QColor colour = palette().color(QPalette::WindowText);
    painter.setPen(colour);
    painter.setFont(labelFont());
    const QTransform base = painter.transform();
    for (int i = 0; i < count; ++i) {
        double opacity = (frame.focusNode && i == *frame.focusNode ? 0.9 : 0.6) * fade;
        double size = baseSize;
        if (hasEmphasis) {
            if (emphasisMask_[static_cast<std::size_t>(i)]) {
                // Moves towards full opacity and at least 11 units even when the zoom hides
                // labels. At scale 0.5 a label has size 5 and opacity 0; at full emphasis it has
                // 11 and 1, so a hovered node can be read from far out.
                opacity += (1 - opacity) * frame.emphasis;
                size += (std::max(11.0, size) - size) * frame.emphasis;
            } else {
                opacity *= 1 - 0.8 * frame.emphasis;
            }
        }
        // Left before `label()` is called, so invisible labels are not laid out.
        if (opacity <= 0.02) continue;
        const QPointF c = screenPosition(i);
        const double r = radius(i);
        // The label's width is not known before its layout, so a fixed 200 points on either side
        // stands in for it. Text hangs below the node, hence the extra margin at the top of the
        // rectangle and none at the bottom.
        if (c.x() < frame.dirty.left() - 200 || c.x() > frame.dirty.right() + 200) continue;
        if (c.y() + r < frame.dirty.top() - 20 || c.y() - r > frame.dirty.bottom()) continue;
        const Label& line = label(i);
        const double k = size / 10;
        painter.setOpacity(opacity);
        // Scales the label from its 10 units, centres it and puts it 2 points under the rim: width
        // 40 at k = 1.3 starts 26 left of the node. Multiplied before `base`, so it applies first
        // and the painter's own transform after it.
        painter.setTransform(QTransform(k, 0, 0, k, c.x() - line.width * k / 2, c.y() + r + 2) * base);
        painter.drawStaticText(QPointF(0, 0), line.line);
        drawnLabels_.push_back(i);
    }
    painter.setTransform(base);
    painter.setOpacity(1);
}

// --- view behaviour -------------------------------------------------------------------------

void GraphCanvasView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Jumps, so the graph does not trail behind while the window is being resized. A view the user
    // has panned or zoomed keeps its transform.
    if (followsLayout_) fit(FitMotion::jump);
}

void GraphCanvasView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    resumeLink();
}

void GraphCanvasView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Ticks for a hidden view would be wasted; `showEvent()` resumes them and catches up with the
    // engine's latest frame.
    pauseLink();
}

void GraphCanvasView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Colours are read from the palette in each paint and the edge key holds the label colour, so
    // a repaint is enough to renew the layers.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) QWidget::update();
    if (event->type() == QEvent::FontChange) labels_.assign(ids_.size(), std::nullopt);
}

// --- input ------------------------------------------------------------------------------------

bool GraphCanvasView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture's value is the change since the last event: 0.05 means a factor of 1.05.
            zoom(1 + gesture->value(), gesture->position());
            return true;
        }
    }
    return QWidget::event(event);
}

void GraphCanvasView::hover(QPointF point) {
    auto hit = node(point);
    setCursor(hit ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (hit != hovered_) {
        hovered_ = hit;
        updateEmphasis();
    }
}

// Just records what lies under the pointer. Whether it becomes a click or a drag is decided by the
// move and release handlers.
void GraphCanvasView::press(QPointF point, int clickCount) {
    setFocus(Qt::MouseFocusReason);
    clickCount_ = clickCount;
    lastMouse_ = point;
    Press made;
    made.start = point;
    if (auto hit = node(point)) {
        made.kind = Press::Kind::node;
        made.node = *hit;
    } else {
        made.kind = Press::Kind::canvas;
        made.offsetAtPress = offset_;
    }
    press_ = made;
}

void GraphCanvasView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    press(event->position(), 1);
}

// Qt reports the second press of a double click here instead of as a press.
void GraphCanvasView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    press(event->position(), 2);
}

void GraphCanvasView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF point = event->position();
    if (!press_ || !(event->buttons() & Qt::LeftButton)) {
        hover(point);
        return;
    }
    lastMouse_ = point;
    auto& current = *press_;
    // Once the threshold is passed `moved` stays true, so coming back to the start does not turn a
    // drag into a click.
    if (!current.moved && distance(point, current.start) <= dragThreshold) return;
    current.moved = true;
    if (current.kind == Press::Kind::canvas) {
        // Measured from the offset at the press instead of adding up single moves, so rounding
        // errors do not gather.
        offset_ = current.offsetAtPress + (point - current.start);
        followsLayout_ = false;
        isFitting_ = false;
        setCursor(Qt::ClosedHandCursor);
        QWidget::update();
        return;
    }
    const int index = current.node;
    if (index >= static_cast<int>(ids_.size())) return;
    dragging_ = index;
    // The held node takes the emphasis as if hovered. A running emphasis on the same node is left
    // alone.
    if (hovered_ != index) {
        hovered_ = index;
        if (emphasisNode_ != index || emphasisTarget_ != 1) updateEmphasis();
    }
    const double x = (point.x() - offset_.x()) / scale_;
    const double y = (point.y() - offset_.y()) / scale_;
    auto i = static_cast<std::size_t>(index);
    // Written into the view's copy at once, so the paint need not wait for the engine's next
    // frame.
    if (i < xs_.size()) {
        xs_[i] = x;
        ys_[i] = y;
        ++layoutStamp_;
    }
    // The pin outlasts the drag: releasing the button does not remove it, so the node stays where
    // it was dropped.
    pinnedIDs_.insert(ids_[i]);
    if (engine_) {
        engine_->perform([index, x, y](GraphSimulation& simulation) {
            simulation.pin(index, x, y);
            // Holds until the release sets it back to 0, so the other nodes go on making room
            // while this one is dragged.
            simulation.alphaTarget = 0.3;
            simulation.reheat(0.3);
        });
    }
    setCursor(Qt::ClosedHandCursor);
    resumeLink();
    QWidget::update();
}

void GraphCanvasView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !press_) return QWidget::mouseReleaseEvent(event);
    const Press ended = *press_;
    if (ended.kind == Press::Kind::canvas) {
        // A click on the empty canvas clears the selection; a pan that started there leaves it.
        if (!ended.moved && selected_) {
            selected_.reset();
            updateEmphasis();
            QWidget::update();
        }
    } else if (ended.moved) {
        if (engine_) engine_->perform([](GraphSimulation& simulation) { simulation.alphaTarget = 0; });
        // From now on `step()` takes this node's position from the engine again, and the timer may
        // pause.
        dragging_.reset();
    } else if (ended.node < static_cast<int>(ids_.size())) {
        if (selected_ != ended.node) {
            selected_ = ended.node;
            updateEmphasis();
            QWidget::update();
        }
        // The count is 2 just for the second press of a double click, so the node opens on its
        // release, after having been selected.
        if (clickCount_ == 2 && onOpen) onOpen(ids_[static_cast<std::size_t>(ended.node)]);
    }
    press_.reset();
    clickCount_ = 1;
    // Tests the place of release afresh, which replaces the closed hand and takes the emphasis off
    // a node no longer under the pointer.
    hover(event->position());
}

void GraphCanvasView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // While the button is held the drag goes on outside the widget, so its emphasis and cursor
    // stay.
    if (press_) return;
    setCursor(Qt::ArrowCursor);
    if (hovered_) {
        hovered_.reset();
        updateEmphasis();
    }
}

void GraphCanvasView::wheelEvent(QWheelEvent* event) {
    double delta;
    double k;
    if (!event->pixelDelta().isNull()) {
        delta = event->pixelDelta().y();
        k = 0.008;
    } else {
        delta = event->angleDelta().y() / 120.0; // lines
        k = 0.12;
    }
    if (delta == 0) return;
    // The exponential makes equal turns in and out cancel. One wheel notch is 120 angle units, so
    // delta is 1 and the factor exp(0.12) ≈ 1.127; a pixel delta of 10 gives exp(0.08) ≈ 1.083.
    zoom(std::exp(delta * k), event->position());
    event->accept();
}

void GraphCanvasView::keyPressEvent(QKeyEvent* event) {
    // Without a selection Escape goes on to the base class, so a surrounding window can still
    // react to it.
    if (event->key() == Qt::Key_Escape && selected_) {
        selected_.reset();
        updateEmphasis();
        QWidget::update();
        return;
    }
    QWidget::keyPressEvent(event);
}

std::unique_ptr<QMenu> GraphCanvasView::menu(QPointF point) {
    auto made = std::make_unique<QMenu>(this);
    if (auto hit = node(point)) {
        if (selected_ != *hit) {
            selected_ = *hit;
            updateEmphasis();
            QWidget::update();
        }
        const std::int64_t id = ids_[static_cast<std::size_t>(*hit)];
        // The actions hold the id, not the index: a graph loaded while the menu is open may give
        // the index to another node.
        made->addAction(QStringLiteral("打开"), this, [this, id] { openNode(id); });
        made->addAction(QStringLiteral("复制链接"), this, [this, id] { copyNodeLink(id); });
        made->addSeparator();
        made->addAction(pinnedIDs_.contains(id) ? QStringLiteral("取消固定") : QStringLiteral("固定位置"),
                        this, [this, id] { togglePin(id); });
    }
    if (!pinnedIDs_.empty()) made->addAction(QStringLiteral("取消全部固定"), this, [this] { unpinAll(); });
    if (!ids_.empty()) {
        if (!made->actions().isEmpty()) made->addSeparator();
        made->addAction(QStringLiteral("缩放以适合"), this, [this] { zoomToFit(); });
    }
    // Happens without nodes and pins; null tells the caller to show nothing.
    if (made->actions().isEmpty()) return nullptr;
    return made;
}

void GraphCanvasView::contextMenuEvent(QContextMenuEvent* event) {
    auto shown = menu(event->pos());
    // `exec()` returns when the menu closes, so the pointer owns the menu for as long as it is
    // open.
    if (shown) shown->exec(event->globalPos());
}

void GraphCanvasView::openNode(std::int64_t id) {
    if (onOpen) onOpen(id);
}

void GraphCanvasView::copyNodeLink(std::int64_t id) {
    if (onCopyLink) onCopyLink(id);
}

// Pins a node where it stands, which moves nothing and needs no reheating. Unpinning reheats
// slightly, so the freed node can find its place. An id outside the graph is ignored.
void GraphCanvasView::togglePin(std::int64_t id) {
    auto found = indexOf_.find(id);
    if (found == indexOf_.end()) return;
    const int index = found->second;
    if (!pinnedIDs_.contains(id)) {
        pinnedIDs_.insert(id);
        auto i = static_cast<std::size_t>(index);
        if (i < xs_.size() && engine_) {
            const double x = xs_[i], y = ys_[i];
            engine_->perform([index, x, y](GraphSimulation& simulation) { simulation.pin(index, x, y); });
        }
    } else {
        pinnedIDs_.erase(id);
        if (engine_) {
            engine_->perform([index](GraphSimulation& simulation) {
                simulation.unpin(index);
                simulation.reheat(0.1);
            });
        }
    }
    resumeLink();
}

void GraphCanvasView::unpinAll() {
    pinnedIDs_.clear();
    if (engine_) {
        engine_->perform([](GraphSimulation& simulation) {
            simulation.unpinAll();
            simulation.reheat(0.3);
        });
    }
    resumeLink();
}

void GraphCanvasView::zoomToFit() {
    followsLayout_ = true;
    // Set by hand because a settled layout reports no change; with it `step()` animates the fit.
    // Afterwards the view follows the layout again until the next pan or zoom.
    isFitting_ = true;
    resumeLink();
}

} // namespace quillet
