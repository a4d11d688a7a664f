#include "QuilletApp/WindowRegistry.hpp"

namespace quillet {

const std::vector<WindowScene>& WindowRegistry::scenes() {
    static const std::vector<WindowScene> declared{
        {"main", "Quillet", {960, 600}, {1320, 820}},
        {"graph", "关系图", {480, 360}, {960, 720}},
        {"settings", "设置", {}, {680, 680}},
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
    windows_[id] = made;
    if (builder_) builder_(id, made);
    made->show();
    made->raise();
    made->activateWindow();
    Q_EMIT windowCreated(id, made);
    return made;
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
