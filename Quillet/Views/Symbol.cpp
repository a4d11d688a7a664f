/*
 * Turns a symbol name into an icon that is recoloured each time it is drawn. The SVG text is read
 * once per name and kept in a static hash; each icon gets an engine holding that text and, if one
 * was given, a fixed colour. The engine puts the colour into the text at paint time, so a palette
 * change shows at the next paint without new icons.
 */
#include "Views/Symbol.hpp"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>
#include <optional>

// The icons live in a static library's resources, which must be registered by hand.
static void registerSymbols() {
    // The macro has to be used outside any namespace, which is why this helper is a global
    // function.
    Q_INIT_RESOURCE(Symbols);
}

namespace quillet {
namespace {

QString resource(const QString& name) {
    static const bool registered = (registerSymbols(), true);
    (void)registered;
    return ":/symbols/" + name + ".svg";
}

// Draws the stroke-and-fill picture with "currentColor" taken from the palette of the moment
// and the icon mode (disabled pictures in the disabled text colour).
class SymbolEngine final : public QIconEngine {
public:
    explicit SymbolEngine(QByteArray svg, std::optional<QColor> fixed = std::nullopt)
        : svg_(std::move(svg)), fixed_(fixed) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const QPalette palette = QGuiApplication::palette();
        // Disabled mode outranks a fixed colour, and a fixed colour outranks the selection colour.
        const QColor colour = fixed_ && mode != QIcon::Disabled ? *fixed_
                              : mode == QIcon::Disabled
                                  ? palette.color(QPalette::Disabled, QPalette::WindowText)
                              : mode == QIcon::Selected ? palette.color(QPalette::HighlightedText)
                                                        : palette.color(QPalette::WindowText);
        QByteArray coloured = svg_;
        // name() gives "#rrggbb" without alpha, so a translucent colour needs the opacity set
        // below.
        coloured.replace("currentColor", colour.name().toLatin1());
        QSvgRenderer renderer(coloured);
        painter->save();
        if (colour.alphaF() < 1) painter->setOpacity(painter->opacity() * colour.alphaF());
        renderer.render(painter, rect);
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap picture(size);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return picture;
    }
    QIconEngine* clone() const override { return new SymbolEngine(svg_, fixed_); }

private:
    QByteArray svg_;
    std::optional<QColor> fixed_;
};

} // namespace

bool Symbol::exists(const QString& name) {
    return QFile::exists(resource(name));
}

QIcon Symbol::icon(const QString& name) {
    // An invalid colour stands for "follow the palette".
    return icon(name, QColor());
}

QIcon Symbol::icon(const QString& name, const QColor& colour) {
    static QHash<QString, QByteArray> pictures;
    auto found = pictures.find(name);
    if (found == pictures.end()) {
        QFile file(resource(name));
        // A failed read is stored as an empty array, so an unknown name is not looked up on disk
        // again.
        found = pictures.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    if (found->isEmpty()) return {};
    // The QIcon takes ownership of the engine.
    return QIcon(new SymbolEngine(*found, colour.isValid() ? std::optional(colour) : std::nullopt));
}

} // namespace quillet
