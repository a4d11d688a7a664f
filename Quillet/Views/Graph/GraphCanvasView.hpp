// The interactive picture of a link graph. It turns a `LinkGraph` into node indices and
// undirected pairs, lays them out with a `GraphEngine` (one per loaded graph, stopped when the
// next one loads), takes the engine's frames on a 16 ms refresh timer, keeps the picture fitted
// to the layout until the user zooms or pans, and paints edges, arrows, nodes, the selection
// ring and labels with raster QPainter, emphasising the hovered or selected node's neighbourhood
// and dimming the rest. Input: hover, click and double click (open), drag (pins the node), pan,
// wheel and pinch zoom, Escape, and a context menu.
//
// Coordinates: screen = layout × scale + offset, in view points, y growing downwards.
// Everything runs on the main thread; the engine is reached only through `perform`, its frame
// copy and `stop`. The refresh timer is paused whenever the picture is still and resumed by an
// update, an emphasis change, a drag, a pin change and a fit request.
#pragma once

#include "LibraryCore/Graph/GraphEngine.hpp"
#include "LibraryCore/Models/LinkRecords.hpp"
#include "Model/AppModel.hpp" // first: moc cannot read the core headers on their own
#include "Views/Graph/GraphDiscLayer.hpp"
#include "Views/Graph/GraphSettings.hpp"
#include "Views/Graph/GraphStrokeLayer.hpp"

#include <QPointF>
#include <QSize>
#include <QStaticText>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class QMenu;

namespace quillet {

class GraphCanvasView final : public QWidget {
    Q_OBJECT

public:
    using DocumentAction = std::function<void(std::int64_t id)>;

    // One linked pair of nodes; `a` is the source of the first edge seen for the pair.
    struct Pair {
        int a = 0;
        int b = 0;
        bool forward = false;  // an edge a → b exists
        bool backward = false; // an edge b → a exists
        bool operator==(const Pair&) const = default;
    };

    // A label line laid out once at the 10-point label font.
    struct Label {
        QStaticText line;
        double width = 0;
        double ascent = 0;
    };

    // The press in progress: on a node or on empty canvas.
    struct Press {
        enum class Kind { node, canvas };
        Kind kind = Kind::canvas;
        int node = -1;
        QPointF start;
        QPointF offsetAtPress;
        bool moved = false;
    };

    static constexpr double fitMargin = 56;
    static constexpr double minimumFitScale = 0.04;
    static constexpr double maximumFitScale = 1.6;
    static constexpr double minimumZoom = 0.04;
    static constexpr double maximumZoom = 8;
    static constexpr double dragThreshold = 3;
    static constexpr int refreshInterval = 16; // ms
    // The setting that asks for reduced motion (Qt has no system flag for it); off by default.
    static constexpr const char* reduceMotionKey = "accessibility.reduceMotion";

    explicit GraphCanvasView(QWidget* parent = nullptr);
    ~GraphCanvasView() override;

    DocumentAction onOpen;
    DocumentAction onCopyLink;
    bool refitsOnFocusChange = true;

    using QWidget::update;
    // Takes a new description from the host: the settings, the focus, and the graph (loaded
    // only when it differs from the loaded one; a change of forces alone reheats the layout).
    void update(const LinkGraph& graph, std::optional<std::int64_t> focus, const GraphSettings& settings);

    // Marks the engine stopped and drops the refresh timer: the host calls it when it takes the
    // canvas off screen for good.
    void dismantle();

    // One refresh: takes the engine's newest frame, keeps a dragged node under the pointer,
    // moves the emphasis and the animated fit on, and pauses the timer once all is still.
    void step(double timestamp);
    // How the view reaches a new fit: at once, or drawn there over the next refreshes.
    enum class FitMotion : bool { jump, animate };
    void fit(FitMotion motion);
    void zoom(double factor, QPointF around);
    std::optional<int> node(QPointF point) const;
    // The context menu at a point; none when it would have no items.
    std::unique_ptr<QMenu> menu(QPointF point);

    // Menu actions.
    void openNode(std::int64_t id);
    void copyNodeLink(std::int64_t id);
    void togglePin(std::int64_t id);
    void unpinAll();
    void zoomToFit();

    // Node radius in view points.
    double radius(int index) const;
    // The label text of a title: cut to 23 characters and "…" from 25 characters on.
    static QString labelText(const std::string& title);
    static bool reducesMotion();

    // State, for the host and for tests.
    const LinkGraph& graph() const { return graph_; }
    const GraphSettings& settings() const { return settings_; }
    std::optional<std::int64_t> focusID() const { return focusID_; }
    const std::vector<Pair>& pairs() const { return pairs_; }
    const std::vector<std::vector<int>>& adjacency() const { return adjacency_; }
    const std::vector<std::int64_t>& ids() const { return ids_; }
    const std::set<std::int64_t>& pinnedIDs() const { return pinnedIDs_; }
    const std::shared_ptr<GraphEngine>& engine() const { return engine_; }
    const std::vector<double>& xs() const { return xs_; }
    const std::vector<double>& ys() const { return ys_; }
    std::int64_t version() const { return version_; }
    bool isSettled() const { return isSettled_; }
    double scale() const { return scale_; }
    QPointF offset() const { return offset_; }
    bool followsLayout() const { return followsLayout_; }
    bool isFitting() const { return isFitting_; }
    std::optional<int> hovered() const { return hovered_; }
    std::optional<int> selected() const { return selected_; }
    std::optional<int> dragging() const { return dragging_; }
    std::optional<int> emphasisNode() const { return emphasisNode_; }
    double emphasis() const { return emphasis_; }
    double emphasisTarget() const { return emphasisTarget_; }
    bool isRefreshing() const { return link_ && link_->isActive(); }
    const std::optional<Press>& press() const { return press_; }
    QString accessibilityValue() const { return accessibilityValue_; }
    QPointF screenPosition(int index) const;
    // The nodes whose labels the last paint drew, and how many paints ran.
    const std::vector<int>& drawnLabels() const { return drawnLabels_; }
    int paintCount() const { return paintCount_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void load(const LinkGraph& graph);
    void updateEmphasis();
    void resumeLink();
    void pauseLink();
    void press(QPointF point, int clickCount);
    void hover(QPointF point);
    const Label& label(int index);

    GraphSettings settings_;
    LinkGraph graph_;
    std::optional<std::int64_t> focusID_;
    std::vector<std::int64_t> ids_;
    std::vector<std::string> titles_;
    std::vector<std::int64_t> degrees_;
    std::unordered_map<std::int64_t, int> indexOf_;
    std::vector<Pair> pairs_;
    std::vector<std::vector<int>> adjacency_;
    std::vector<std::optional<Label>> labels_;
    std::set<std::int64_t> pinnedIDs_;
    std::shared_ptr<GraphEngine> engine_;
    std::vector<double> xs_, ys_;
    std::int64_t version_ = -1;
    bool isSettled_ = true;
    double scale_ = 1;
    QPointF offset_{0, 0};
    bool followsLayout_ = true;
    bool isFitting_ = false;
    std::optional<Press> press_;
    std::optional<int> hovered_, selected_, dragging_;
    std::optional<int> emphasisNode_;
    std::vector<bool> emphasisMask_;
    double emphasis_ = 0;
    double emphasisTarget_ = 0;
    double lastStep_ = 0;
    QTimer* link_ = nullptr;
    std::optional<QPointF> lastMouse_;
    int clickCount_ = 1;
    QString accessibilityValue_;
    std::vector<int> drawnLabels_;
    int paintCount_ = 0;
    // What the normal set of edges was last rasterised for; any difference draws it again.
    struct EdgeKey {
        QSize size;
        qreal ratio = 1;
        double scale = 1;
        double offsetX = 0, offsetY = 0;
        std::uint64_t layout = 0;
        int emphasised = -1;
        bool arrows = false;
        double nodeSize = 1;
        QRgb colour = 0;
        bool operator==(const EdgeKey&) const = default;
    };
    // Counts the changes of the drawn positions (a frame taken, a node dragged, a load).
    std::uint64_t layoutStamp_ = 0;
    // All edges at full opacity, for a picture without emphasis and as the base of the normal
    // set of an emphasised node; the focus set is drawn anew on every paint.
    std::optional<EdgeKey> allKey_, normalKey_;
    GraphStrokeLayer allStrokes_, normalStrokes_, focusStrokes_;
    // Per-paint scratch, kept to spare the allocations.
    std::vector<QPointF> screen_;
    std::vector<double> radii_;
    std::vector<GraphStrokeLayer::Segment> lines_;
    std::vector<std::array<QPointF, 3>> arrows_;
    // Painting, in the order a paint runs: the frame, edges, nodes, the selection ring, labels.
    struct PaintFrame;
    // The edges a stroke layer holds: all, all but the emphasised node's, or only its own.
    enum class EdgeSet { all, others, touching };
    // How a node is filled; later groups lie over earlier ones.
    enum class NodeGroup : std::uint8_t { normal, dimmed, emphasis, focus, hidden };
    void placeNodes(int count);
    PaintFrame paintFrame(const QRectF& dirty, int count) const;
    void paintEdges(QPainter& painter, const PaintFrame& frame);
    static bool takes(EdgeSet set, const Pair& pair, int emphasised);
    void collectEdges(EdgeSet set, const PaintFrame& frame);
    void refreshAllEdges(const PaintFrame& frame, bool allIsCurrent);
    void refreshNormalEdges(const PaintFrame& frame, bool allIsCurrent);
    bool shiftLayer(GraphStrokeLayer& layer, const std::optional<EdgeKey>& cached, const EdgeKey& key,
                    EdgeSet set, const PaintFrame& frame);
    void redrawLayer(GraphStrokeLayer& layer, EdgeSet set, const PaintFrame& frame);
    void redrawAroundEmphasis(const PaintFrame& frame);
    void paintNodes(QPainter& painter, const PaintFrame& frame);
    void groupNodes(const PaintFrame& frame);
    void paintSelectionRing(QPainter& painter, const PaintFrame& frame);
    void paintLabels(QPainter& painter, const PaintFrame& frame);

    std::vector<NodeGroup> groups_;
    GraphDiscLayer discs_;
};

} // namespace quillet
