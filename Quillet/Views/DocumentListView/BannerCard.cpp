/*
 * Builds the widgets that banners are put together from: a padded bar with its own background, a
 * rounded tinted card, labels and compact buttons. A caller fills a card and passes it to bar(),
 * which wraps it in a BarMaterial. Sizes are relative to the fonts in use, so the parts scale with
 * them.
 */
#include "Views/DocumentListView/BannerCard.hpp"

#include "Views/Symbol.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

namespace quillet {
namespace {

// The bars sit on the window's colour with a hairline under them, apart from the list below.
class BarMaterial final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(0.12);
        // The hairline takes the last pixel row, in the text colour at 12 percent opacity, so it
        // suits light and dark palettes.
        painter.fillRect(QRect(0, height() - 1, width(), 1), line);
    }
};

QFont calloutFont(const QFont& base, SymbolLabel::Weight weight) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.95);
    if (weight == SymbolLabel::Weight::medium) font.setWeight(QFont::Medium);
    return font;
}

} // namespace

BannerCard::BannerCard(QColor fill, QWidget* parent) : QFrame(parent), fill_(fill) {}

void BannerCard::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    // The fill is painted before the base class runs, so a frame drawn by QFrame lands on top of
    // it.
    painter.fillPath(path, fill_);
    QFrame::paintEvent(event);
}

QWidget* BannerCard::bar(QWidget* content, QWidget* parent, int horizontal, int vertical) {
    auto* material = new BarMaterial(parent);
    auto* layout = new QHBoxLayout(material);
    // The extra pixel below keeps the content off the hairline: a vertical padding of 6 gives
    // margins of 6 above and 7 below.
    layout->setContentsMargins(horizontal, vertical, horizontal, vertical + 1);
    // The layout makes the bar the parent of the content, which is then deleted with it.
    layout->addWidget(content);
    return material;
}

QLabel* BannerCard::callout(const QString& text, QWidget* parent) {
    auto* made = new QLabel(text, parent);
    // By default QLabel guesses the format and would render a text that looks like markup.
    made->setTextFormat(Qt::PlainText);
    made->setFont(calloutFont(made->font(), SymbolLabel::Weight::regular));
    made->setWordWrap(true);
    return made;
}

SymbolLabel::SymbolLabel(const QString& symbol, const QString& text, QWidget* parent, Weight weight)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    picture_ = new QLabel(this);
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setFont(calloutFont(font(), weight));
    text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(picture_, 0, Qt::AlignTop);
    layout->addWidget(text_, 1);
    // Comes last because setContent uses both labels and measures the font set above.
    setContent(symbol, text);
}

void SymbolLabel::setContent(const QString& symbol, const QString& text) {
    symbol_ = symbol;
    // The symbol is as high as one line of the text. With a height of 16 and a pixel ratio of 2,
    // the pixmap has up to 32 pixels a side but is laid out as 16.
    const int side = QFontMetrics(text_->font()).height();
    picture_->setPixmap(Symbol::icon(symbol).pixmap(QSize(side, side), devicePixelRatioF()));
    picture_->setFixedSize(side, side);
    text_->setText(text);
    setAccessibleName(text);
}

QString SymbolLabel::text() const {
    return text_->text();
}

QString BannerCard::plainToolTip(const QString& text) {
    // The paragraph tag forces rich text, and escaping then makes "<b>" appear literally. The pre
    // style keeps line breaks and spaces.
    return "<p style=\"white-space:pre\">" + text.toHtmlEscaped() + "</p>";
}

QToolButton* BannerCard::closeButton(const QString& toolTip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(Symbol::icon("xmark"));
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    // The button shows only an icon, so screen readers need a name.
    button->setAccessibleName("关闭");
    return button;
}

QPushButton* BannerCard::smallButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    QFont font = button->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    button->setFont(font);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

} // namespace quillet
