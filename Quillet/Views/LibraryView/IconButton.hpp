// The status foot's icon button: a borderless 20 × 20 button showing one symbol, whose title
// is its tooltip and its accessible name. The whole square takes the click.
#pragma once

#include <QToolButton>
#include <functional>

namespace quillet {

class IconButton final : public QToolButton {
    Q_OBJECT

public:
    static constexpr int side = 20;

    IconButton(const QString& title, const QString& systemImage, std::function<void()> action,
               QWidget* parent = nullptr);

    QString title() const { return accessibleName(); }
    QString systemImage() const { return systemImage_; }
    // Changes what the button shows and does.
    void configure(const QString& title, const QString& systemImage, std::function<void()> action);

private:
    QString systemImage_;
    std::function<void()> action_;
};

} // namespace quillet
