/*
 * Builds a fixed column of picture, heading and wrapped line, with no state kept afterwards.
 */
#include "Views/PlaceholderPage.hpp"

#include "Views/Color.hpp"
#include "Views/SvgImage.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace quillet {

PlaceholderPage::PlaceholderPage(const QString& title, const QString& message, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    // This stretch and the equal one at the end share the spare height, which keeps the content
    // vertically centred.
    layout->addStretch(1);
    auto* picture = new QLabel(this);
    // Rendering at the screen's pixel ratio keeps the drawing sharp on high-density displays.
    picture->setPixmap(SvgImage::pixmap(":/quillet/EmptyShelf.svg", QSize(120, 90), devicePixelRatioF()));
    picture->setAlignment(Qt::AlignHCenter);
    layout->addWidget(picture);
    auto* heading = new QLabel(title, this);
    // Plain text stops Qt from reading markup in the title.
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignHCenter);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.2);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    layout->addWidget(heading);
    auto* line = new QLabel(message, this);
    line->setTextFormat(Qt::PlainText);
    line->setAlignment(Qt::AlignHCenter);
    line->setWordWrap(true);
    descriptionStyle(line);
    layout->addWidget(line);
    layout->addStretch(1);
}

} // namespace quillet
