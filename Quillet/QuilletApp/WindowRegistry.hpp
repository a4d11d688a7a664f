// The application's windows by id: "main" (the library, "Quillet"), "graph" ("关系图") and
// "settings". Each id has at most one window; opening an open one brings it forward. A window
// is made with its title, minimum and default size and content when it is opened, and forgotten
// when it is closed (closing destroys it), so the next opening makes it anew. The main and graph
// windows come back where they were closed (WindowPlacement); the settings window takes the
// size of its page. A window that will show a web page (the main window: the reader) is made
// ready for it before it is first shown, so that the page's arrival never makes the desktop
// window again (a flash, a jump to the corner, the keyboard focus lost).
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
    // Whether its frame is kept when it closes and restored when it is made again.
    bool remembered = true;
    // Whether its content shows a web page at some point of its life.
    bool hostsWebPage = false;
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // A window was made anew (not when an open one is brought forward).
    void windowCreated(const QString& id, QMainWindow* window);

private:
    static void prepareForWebPages(QMainWindow& window);

    Builder builder_;
    std::map<QString, QPointer<QMainWindow>> windows_;
};

} // namespace quillet
