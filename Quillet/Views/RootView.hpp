// The main window's content: exactly one page for the model's phase — a busy indicator while
// loading, the first-run page, the library, or the failure page with the error as plain text
// and "清除索引并重试". A page is made anew each time it is entered, so nothing of a left page
// survives. Whenever the application becomes active it probes Full Disk Access again and asks
// for a reload. It starts nothing else: the launch belongs to the window's start-up task.
#pragma once

#include "Model/AppModel.hpp"

#include <QStackedWidget>

namespace quillet {

class RootView final : public QStackedWidget {
    Q_OBJECT

public:
    explicit RootView(AppModel& model, QWidget* parent = nullptr);

    // The page shown: "loading", "welcome", "library" or "failed".
    QString pageName() const;

    static constexpr const char* failureTitle = "无法打开索引库";
    static constexpr const char* retryTitle = "清除索引并重试";

public slots:
    void showPhase();
    void applicationBecameActive();

private:
    QWidget* makePage(const AppModel::Phase& phase);
    QWidget* loadingPage();
    QWidget* failurePage(const QString& message);

    AppModel& model_;
    QString pageName_;
};

} // namespace quillet
