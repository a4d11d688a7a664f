// The inspector's graph tab: the local link graph of the document the reader shows, one or two
// link steps deep ("直接相连" / "再远一步"), at most 120 documents, the document itself first
// and the others by ascending id. A header row holds the depth picker, the count ("N 篇"), the
// settings button (without the orphan filter; saved under "graph.local") and the button that
// opens the library graph window. Under two documents the placeholder "没有链接" covers an
// empty graph. The graph loads when the panel is first shown and again whenever the document,
// the depth or the model's revision changes; only the newest load's result is applied, and a
// failed load keeps what was shown. Opening a node reveals that document (the panel's own
// document does nothing); copying puts its wiki link on the clipboard. Main thread only.
#pragma once

#include "Model/AppModel.hpp"
// moc reads the application model first; the core headers follow it
#include "LibraryCore/Models/LinkRecords.hpp"
#include "Support/Outcome.hpp"
#include "Views/Graph/GraphSettings.hpp"
#include "Views/LazyLoad.hpp"

#include <QFuture>
#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

namespace quillet {

class EmptyState;
class LibraryQueries;
class GraphSettingsButton;
class GraphView;

class GraphPanel final : public QWidget {
    Q_OBJECT

public:
    static constexpr std::int64_t maxNodes = 120;

    GraphPanel(AppModel& model, const DocumentRecord& document, QWidget* parent = nullptr);
    ~GraphPanel() override;

    // The reader's document, handed over by the inspector.
    void setDocument(const DocumentRecord& document);
    const DocumentRecord& document() const { return document_; }
    int depth() const { return depth_; }
    void setDepth(int depth);
    const LinkGraph& graph() const { return graph_; }
    const GraphSettings& settings() const { return settings_; }

    // Where the local graph comes from: the service's queries off the main thread unless
    // replaced (tests hold loads back to finish them out of order).
    using GraphSource = std::function<QFuture<Outcome<LinkGraph>>(std::int64_t id, int depth)>;
    void setGraphSource(GraphSource source) { source_ = std::move(source); }
    // The local graph in drawing order: the document first, then the others by ascending id;
    // degrees 0 when their query fails.
    static LinkGraph localGraph(LibraryQueries& queries, std::int64_t id, int depth);

    GraphView* graphView() const { return graphView_; }
    GraphSettingsButton* settingsButton() const { return settingsButton_; }
    EmptyState* placeholder() const { return placeholder_; }
    QLabel* countLabel() const { return countLabel_; }
    QToolButton* nearButton() const { return near_; }
    QToolButton* fartherButton() const { return farther_; }
    QToolButton* libraryGraphButton() const { return libraryGraph_; }
    int loadsStarted() const { return loadsStarted_; }

    // The node actions of the canvas.
    QCoro::Task<> openDocument(std::int64_t id);
    QCoro::Task<> copyLink(std::int64_t id);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString key() const;
    void reloadIfNeeded();
    QCoro::Task<> load(std::uint64_t ticket);
    void refresh();

    AppModel& model_;
    DocumentRecord document_;
    GraphSource source_;
    int depth_ = 1;
    LinkGraph graph_;
    GraphSettings settings_;
    LazyLoad<QString> loads_{LazyLoad<QString>::Start::whenShown};
    int loadsStarted_ = 0;
    QToolButton* near_ = nullptr;
    QToolButton* farther_ = nullptr;
    QLabel* countLabel_ = nullptr;
    GraphSettingsButton* settingsButton_ = nullptr;
    QToolButton* libraryGraph_ = nullptr;
    GraphView* graphView_ = nullptr;
    EmptyState* placeholder_ = nullptr;
};

} // namespace quillet
