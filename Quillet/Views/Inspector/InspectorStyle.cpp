/*
 * Builds the labels, buttons and scroll area that the inspector's panels are put together from,
 * and empties a layout again before a panel refills it. Each builder returns a new widget without
 * a parent, so the caller owns it until a layout or parent takes it. Colours are read once, when
 * the widget is made.
 */
#include "Views/Inspector/InspectorStyle.hpp"

#include "Views/Color.hpp"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillet {

QLabel* InspectorStyle::sectionTitle(const QString& text) {
    auto* label = new QLabel(text);
    // QLabel guesses the format by default; plain text keeps a title with markup-like characters
    // from being rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Color::secondary());
    label->setPalette(palette);
    label->setContentsMargins(0, 10, 0, 2);
    return label;
}

QLabel* InspectorStyle::explanatory(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    descriptionStyle(label);
    return label;
}

QPushButton* InspectorStyle::linkButton(const QString& title) {
    auto* button = new QPushButton(title);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 2px 0; text-align: left; color: %1; }"
                       "QPushButton:hover { text-decoration: underline; }")
            .arg(Color::brand().name()));
    return button;
}

QPushButton* InspectorStyle::smallButton(const QString& title, const QString& help) {
    auto* button = new QPushButton(title);
    button->setToolTip(help);
    QFont font = button->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    button->setFont(font);
    // As wide as its title needs: the style's minimum width of a dialog button is far wider.
    const QFontMetrics metrics(font);
    // A title 24 pixels wide in a font 15 pixels high gives a button of 44 by 23.
    button->setFixedSize(metrics.horizontalAdvance(title) + 20, metrics.height() + 8);
    return button;
}

QScrollArea* InspectorStyle::scrollingColumn(QVBoxLayout*& column) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    // The content widget owns this layout and the scroll area takes over the content, so deleting
    // the returned area also frees what `column` points to.
    column = new QVBoxLayout(content);
    column->setContentsMargins(12, 4, 12, 12);
    column->setSpacing(4);
    scroll->setWidget(content);
    return scroll;
}

void InspectorStyle::clear(QVBoxLayout* layout) {
    // Widgets go later: the one whose click started the change may still be on the stack.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Taking the item does not release the widget from its parent. Hiding and detaching it
            // at once lets new rows go in during the same pass, without the old ones showing or
            // turning up in a findChildren search.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
            delete item;
        } else if (auto* nested = item->layout()) {
            // Deleting a layout does not delete the widgets it arranged, so a nested column is
            // emptied first.
            if (auto* box = qobject_cast<QVBoxLayout*>(nested)) clear(box);
            delete nested;
        } else {
            delete item;
        }
    }
}

} // namespace quillet
