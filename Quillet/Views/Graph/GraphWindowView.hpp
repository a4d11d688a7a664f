// The content of the library graph window ("关系图"): the link graph of the whole library (at
// most 5,000 documents, the best linked first) in a graph view, a subtitle with the count ("N
// 篇", then "（另有 M 篇没画出来）" when documents were left out), the settings button with the
// orphan filter, and the placeholder "没有链接" over an empty graph once it has loaded. The
// graph loads when the view is first shown and again whenever the model's revision or the
// orphan switch changes (other settings go straight to the canvas); only the newest load's
// result is applied. The focus follows the reader's document; opening a node reveals the
// document in the main window, copying puts its wiki link on the clipboard. Main thread only.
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

namespace quillet {

class EmptyState;
class GraphSettingsButton;
class GraphView;

class GraphWindowView final : public QWidget {
    Q_OBJECT

public:
    static constexpr std::int64_t nodeLimit = 5000;

    // The process-wide way to the graph window, set by the application; views that offer the
    // library graph call it and do nothing while it is unset.
    static std::function<void()>& open() {
        static std::function<void()> action;
        return action;
    }

    // `showMainWindow` brings the main window back (or to the front) after a node was opened.
    GraphWindowView(AppModel& model, std::function<void()> showMainWindow, QWidget* parent = nullptr);
    ~GraphWindowView() override;

    const LinkGraph& graph() const { return graph_; }
    bool isLoaded() const { return loads_.isLoaded(); }
    const GraphSettings& settings() const { return settings_; }
    QString subtitle() const;
    // Loads started so far (each revision or orphan-switch change starts one).
    int loadsStarted() const { return loadsStarted_; }

    // Where the graph comes from: the service's library graph off the main thread unless
    // replaced (tests hold loads back to finish them out of order).
    using GraphSource = std::function<QFuture<Outcome<LinkGraph>>(bool includeOrphans)>;
    void setGraphSource(GraphSource source) { source_ = std::move(source); }

    GraphView* graphView() const { return graphView_; }
    GraphSettingsButton* settingsButton() const { return settingsButton_; }
    EmptyState* placeholder() const { return placeholder_; }
    QLabel* subtitleLabel() const { return subtitleLabel_; }

    // The node actions of the canvas.
    QCoro::Task<> openDocument(std::int64_t id);
    QCoro::Task<> copyLink(std::int64_t id);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString identity() const;
    void reloadIfNeeded();
    QCoro::Task<> load(std::uint64_t ticket);
    void refresh();
    void changeSettings(const GraphSettings& settings);

    AppModel& model_;
    std::function<void()> showMainWindow_;
    GraphSource source_;
    LinkGraph graph_;
    GraphSettings settings_;
    LazyLoad<QString> loads_{LazyLoad<QString>::Start::whenShown};
    int loadsStarted_ = 0;
    GraphView* graphView_ = nullptr;
    GraphSettingsButton* settingsButton_ = nullptr;
    EmptyState* placeholder_ = nullptr;
    QLabel* subtitleLabel_ = nullptr;
};

} // namespace quillet
