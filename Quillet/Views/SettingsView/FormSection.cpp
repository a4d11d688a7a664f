/*
 * Builds the nested layouts of a settings page from free functions that keep no state. A page
 * calls scrollingColumn() once, passes the returned column to add() for each section, and fills
 * the returned rows layout. New widgets take the layout's parentWidget() as parent, so a layout
 * passed in must already belong to a widget.
 */
#include "Views/SettingsView/FormSection.hpp"

#include "Views/Color.hpp"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillet::FormSection {

QVBoxLayout* scrollingColumn(QWidget* page) {
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    // The content follows the viewport's width; with the horizontal bar switched off, wrapping
    // labels reflow to fit.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(8);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    return column;
}

QVBoxLayout* add(QVBoxLayout* column, const QString& title) {
    // The parent is the scroll area's content widget when the column comes from scrollingColumn().
    auto* box = new QGroupBox(title, column->parentWidget());
    auto* rows = new QVBoxLayout(box);
    rows->setSpacing(8);
    column->addWidget(box);
    return rows;
}

QLabel* footer(QVBoxLayout* column, const QString& text) {
    auto* label = description(text, column->parentWidget());
    label->setContentsMargins(4, 0, 4, 6);
    column->addWidget(label);
    return label;
}

QLabel* description(const QString& text, QWidget* parent) {
    auto* label = plain(text, parent);
    label->setWordWrap(true);
    descriptionStyle(label);
    return label;
}

QLabel* plain(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* elided(const QString& text, int width, QWidget* parent) {
    // Created empty because setElided() needs an existing label to measure the text with its font.
    auto* label = plain(QString(), parent);
    setElided(label, text, width);
    return label;
}

void setElided(QLabel* label, const QString& text, int width) {
    // The cut is computed once, from the current font and the given width, so a change of either
    // needs another call. The tooltip and the accessible name keep the uncut text.
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, width));
    label->setToolTip(text);
    label->setAccessibleName(text);
}

QHBoxLayout* labelledRow(QVBoxLayout* rows, const QString& label) {
    auto* row = new QHBoxLayout;
    row->addWidget(plain(label, rows->parentWidget()));
    // The stretch takes the spare width, so what the caller appends to the returned row lands at
    // the trailing edge.
    row->addStretch(1);
    rows->addLayout(row);
    return row;
}

} // namespace quillet::FormSection
