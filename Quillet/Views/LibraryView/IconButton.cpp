#include "Views/LibraryView/IconButton.hpp"

#include "Views/Symbol.hpp"

namespace quillet {

IconButton::IconButton(const QString& title, const QString& systemImage, std::function<void()> action,
                       QWidget* parent)
    : QToolButton(parent) {
    setAutoRaise(true);
    setFixedSize(side, side);
    setIconSize(QSize(14, 14));
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QToolButton::clicked, this, [this] {
        if (action_) action_();
    });
    configure(title, systemImage, std::move(action));
}

void IconButton::configure(const QString& title, const QString& systemImage, std::function<void()> action) {
    // A tooltip that looks like markup would be drawn as such; these titles are our own.
    setToolTip(title);
    setAccessibleName(title);
    if (systemImage != systemImage_) setIcon(Symbol::icon(systemImage));
    systemImage_ = systemImage;
    action_ = std::move(action);
}

} // namespace quillet
