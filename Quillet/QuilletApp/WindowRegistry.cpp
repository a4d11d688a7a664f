#include "QuilletApp/WindowRegistry.hpp"

#include "QuilletApp/WindowPlacement.hpp"

#include <QEvent>
#include <QOpenGLContext>
#include <QOpenGLWidget>

namespace quillet {

const std::vector<WindowScene>& WindowRegistry::scenes() {
    static const std::vector<WindowScene> declared{
        {"main", "Quillet", {960, 600}, {1320, 820}, true, true},
        {"graph", "关系图", {480, 360}, {960, 720}},
        {"settings", "设置", {}, {680, 680}, false},
    };
    return declared;
}

WindowRegistry::WindowRegistry(Builder builder, QObject* parent)
    : QObject(parent), builder_(std::move(builder)) {}

WindowRegistry::~WindowRegistry() {
    closeAll();
}

QMainWindow* WindowRegistry::window(const QString& id) const {
    auto found = windows_.find(id);
    return found == windows_.end() ? nullptr : found->second.data();
}

void WindowRegistry::prepareForWebPages(QMainWindow& window) {
    // A web view draws into a texture that the window composes on the GPU path. A desktop
    // window made for plain painting cannot do that, so the toolkit destroys it and makes
    // another the moment the first web view joins. A texture-drawing child present before the
    // first showing has the window made for composing from the start; it stays hidden and never
    // draws. Where no OpenGL context can be had (the offscreen platform) there is no such path
    // to prepare.
    QOpenGLContext probe;
    if (!probe.create()) return;
    auto* surface = new QOpenGLWidget(&window);
    surface->setObjectName("webPageSurface");
    surface->hide();
}

QMainWindow* WindowRegistry::open(const QString& id) {
    if (QMainWindow* existing = window(id)) {
        if (existing->isMinimized()) existing->showNormal();
        existing->show();
        existing->raise();
        existing->activateWindow();
        return existing;
    }
    auto scene = std::find_if(scenes().begin(), scenes().end(),
                              [&](const WindowScene& candidate) { return candidate.id == id; });
    if (scene == scenes().end()) return nullptr;
    auto* made = new QMainWindow();
    made->setAttribute(Qt::WA_DeleteOnClose);
    // The main window's name begins with "main": whoever looks for it by name finds it.
    made->setObjectName(id);
    made->setWindowTitle(scene->title);
    if (!scene->minimum.isEmpty()) made->setMinimumSize(scene->minimum);
    made->resize(scene->defaultSize);
    if (scene->remembered) {
        WindowPlacement::restore(*made, id);
        made->installEventFilter(this);
    }
    windows_[id] = made;
    if (scene->hostsWebPage) prepareForWebPages(*made);
    if (builder_) builder_(id, made);
    made->show();
    made->raise();
    made->activateWindow();
    Q_EMIT windowCreated(id, made);
    return made;
}

bool WindowRegistry::eventFilter(QObject* watched, QEvent* event) {
    // Every way a window goes passes its close: the user, a quit (closeAll), the session's end.
    if (event->type() == QEvent::Close)
        for (const auto& [id, window] : windows_)
            if (window.data() == watched) WindowPlacement::save(*window, id);
    return QObject::eventFilter(watched, event);
}

void WindowRegistry::closeAll() {
    for (auto& [id, window] : windows_) {
        if (!window) continue;
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->close();
        delete window.data();
    }
    windows_.clear();
}

} // namespace quillet
