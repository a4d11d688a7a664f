// The screens the recorder panel can be placed on, as the panel controller needs them: each
// screen's name (the key of its stored placement), its whole area and its visible frame (the
// area without panels and docks), the screen of the application's focused window, and a signal
// when the arrangement changes. The system's comes from QGuiApplication; tests give their own.
// Rectangles are in Qt's global coordinates.
#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace quillet {

class RecorderScreens : public QObject {
    Q_OBJECT

public:
    struct Screen {
        QString name;
        QRect geometry;
        QRect visibleFrame;
        bool operator==(const Screen&) const = default;
    };

    // The screens, the primary one first.
    virtual std::vector<Screen> screens() const = 0;
    // The screen of the application's focused window, when there is one.
    virtual std::optional<QString> focusedWindowScreen() const = 0;

    // The screen of the focused window, else the primary screen, else none.
    std::optional<Screen> preferred() const;
    // The screen holding the largest part of `frame`; none when it lies on no screen.
    std::optional<Screen> screenOf(const QRect& frame) const;
    std::optional<Screen> named(const QString& name) const;

    static std::shared_ptr<RecorderScreens> system();

signals:
    // A screen came or went, or a screen's size or visible frame changed.
    void changed();
};

} // namespace quillet
