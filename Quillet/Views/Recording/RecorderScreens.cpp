/*
 * Answers which screen the panel belongs on. The lookups in the base class rest on just two
 * virtual calls, screens() and focusedWindowScreen(), so they work the same for any source of
 * screens. SystemScreens supplies both from QGuiApplication and merges its various screen signals
 * into changed().
 */
#include "Views/Recording/RecorderScreens.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace quillet {

std::optional<RecorderScreens::Screen> RecorderScreens::preferred() const {
    // A focused screen whose name is not in the list falls through to the first entry, which is
    // the primary one by the order screens() promises.
    if (auto focused = focusedWindowScreen())
        if (auto screen = named(*focused)) return screen;
    const auto all = screens();
    if (all.empty()) return std::nullopt;
    return all.front();
}

std::optional<RecorderScreens::Screen> RecorderScreens::screenOf(const QRect& frame) const {
    std::optional<Screen> best;
    // Starting at zero with a strict comparison means a screen without overlap is not chosen, and
    // on a tie the earlier screen stays. A window with 200 of its 300 pixels of width on the
    // second screen belongs to the second.
    qint64 bestArea = 0;
    for (const auto& screen : screens()) {
        const QRect shared = screen.geometry.intersected(frame);
        // Widened before multiplying so that the area cannot overflow an int.
        const qint64 area = shared.isEmpty() ? 0 : qint64(shared.width()) * shared.height();
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    return best;
}

std::optional<RecorderScreens::Screen> RecorderScreens::named(const QString& name) const {
    for (const auto& screen : screens())
        if (screen.name == name) return screen;
    return std::nullopt;
}

namespace {

class SystemScreens final : public RecorderScreens {
public:
    // Needs a running QGuiApplication. Screens already present are watched here and later ones as
    // they are added; without that, size changes of a newly plugged screen would go unnoticed.
    SystemScreens() {
        for (QScreen* screen : QGuiApplication::screens())
            watch(screen);
        connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
            watch(screen);
            Q_EMIT changed();
        });
        connect(qApp, &QGuiApplication::screenRemoved, this, &RecorderScreens::changed);
        connect(qApp, &QGuiApplication::primaryScreenChanged, this, &RecorderScreens::changed);
    }

    std::vector<Screen> screens() const override {
        std::vector<Screen> result;
        QScreen* primary = QGuiApplication::primaryScreen();
        // There is no primary screen when no screen is connected, and the list is then free of
        // null entries.
        if (primary) result.push_back(describe(primary));
        for (QScreen* screen : QGuiApplication::screens())
            if (screen != primary) result.push_back(describe(screen));
        return result;
    }

    std::optional<QString> focusedWindowScreen() const override {
        QWindow* window = QGuiApplication::focusWindow();
        if (!window || !window->screen()) return std::nullopt;
        return window->screen()->name();
    }

private:
    // Copies the values, so a Screen outlives its QScreen but does not follow it; read screens()
    // again after changed().
    static Screen describe(QScreen* screen) {
        return {screen->name(), screen->geometry(), screen->availableGeometry()};
    }
    void watch(QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, &RecorderScreens::changed);
        connect(screen, &QScreen::availableGeometryChanged, this, &RecorderScreens::changed);
    }
};

} // namespace

// Each call makes a separate object with its own connections.
std::shared_ptr<RecorderScreens> RecorderScreens::system() {
    return std::make_shared<SystemScreens>();
}

} // namespace quillet
