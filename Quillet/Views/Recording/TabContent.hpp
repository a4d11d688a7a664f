// The tab area of a recording's detail view. The current tab's job decides first: while it runs
// the area shows its progress, a failure or a missing cloud key shows a placeholder that starts
// it again or asks for the key (hiding content the tab already has); only an idle job lets the
// content through: the transcript's rows, the polished text or the summary's sections, each
// with a placeholder that starts its job while there is nothing yet.
//
// Follows the document's tab, jobs and recording; the widget shown is replaced only when what
// is shown changes in kind, so a running job's progress, the playing row and a title typed in
// the header update it in place without losing the scroll position.
#pragma once

#include "Recording/RecordingDocument.hpp"
#include "Views/EmptyState/EmptyState.hpp"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace quillet {

class TabContent final : public QWidget {
    Q_OBJECT

public:
    using Tab = RecordingDocument::Tab;

    static constexpr const char* incompleteWarning =
        "这段转写可能不完整（录音中断或导入的音频），可以点“重新转写”补全。";
    static constexpr const char* keyButton = "填写云端模型密钥";

    explicit TabContent(RecordingDocument& document, QWidget* parent = nullptr);

    // A time a summary's point refers to: two or three numbers separated by ":" ("04:12" → 252,
    // "1:02:03" → 3723, "4:5.5" → 245.5), read from the left with empty pieces and pieces that
    // are not finite numbers skipped; none for any other count ("12", "1:2:3:4", "").
    static std::optional<double> seconds(const QString& text);

    // An empty tab: the illustration, the detail text and one prominent button that runs
    // `perform`, centred in all the room there is.
    static EmptyState* placeholder(const QString& detail, EmptyIllustration illustration,
                                   const QString& action, std::function<void()> perform,
                                   QWidget* parent = nullptr);

    // The widget the area shows now.
    QWidget* shown() const { return shown_; }

private:
    // What the area shows, as far as it decides whether the widget must be built anew.
    struct Shape {
        Tab tab = Tab::transcript;
        RecordingDocument::Job::Kind kind = RecordingDocument::Job::Kind::idle;
        std::string variant;
        bool operator==(const Shape&) const = default;
    };

    void refresh();
    Shape shape() const;
    QWidget* build(const Shape& shape);
    void update(const Shape& shape);

    QWidget* transcript();
    QWidget* polished();
    QWidget* summary();
    QWidget* section(const QString& title, const std::vector<QWidget*>& items, QWidget* parent);
    QWidget* point(const RecordingSummary::Point& point, QWidget* parent);
    QWidget* failure(Tab tab, const QString& message);
    QWidget* keyPlaceholder(Tab tab, const QString& message);

    QPointer<RecordingDocument> document_;
    QWidget* shown_ = nullptr;
    Shape shownShape_;
    // What the content widgets show, so an unrelated change leaves them as they are.
    std::optional<RecordingSummary> shownSummary_;
};

} // namespace quillet
