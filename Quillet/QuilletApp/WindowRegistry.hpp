// The application's windows by id: "main" (the library, "Quillet"), "graph" ("关系图") and
// "settings". Each id has at most one window; opening an open one brings it forward. A window
// is made with its title, minimum and default size and content when it is opened, and forgotten
// when it is closed (closing destroys it), so the next opening makes it anew.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <functional>
#include <map>
#include <vector>

namespace quillet {

struct WindowScene {
    QString id;
    QString title;
    QSize minimum; // empty: none
    QSize defaultSize;
};

class WindowRegistry final : public QObject {
    Q_OBJECT

public:
    // Fills a new window: its content and menu bar.
    using Builder = std::function<void(const QString& id, QMainWindow* window)>;

    static const std::vector<WindowScene>& scenes();

    explicit WindowRegistry(Builder builder, QObject* parent = nullptr);
    ~WindowRegistry() override;

    // Opens the window of `id` or brings it forward; null for an unknown id.
    QMainWindow* open(const QString& id);
    QMainWindow* window(const QString& id) const;
    // Closes and destroys every window.
    void closeAll();

signals:
    // A window was made anew (not when an open one is brought forward).
    void windowCreated(const QString& id, QMainWindow* window);

private:
    Builder builder_;
    std::map<QString, QPointer<QMainWindow>> windows_;
};

} // namespace quillet
