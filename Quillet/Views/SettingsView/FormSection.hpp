// The grouped form the settings pages share: a scrolling column of titled sections, each with an
// optional explanation under it, and labelled rows with the label at the leading edge. Texts are
// plain.
#pragma once

#include <QString>

class QGroupBox;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace quillet::FormSection {

// Fills `page` with a scroll area; returns the column the sections go into.
QVBoxLayout* scrollingColumn(QWidget* page);
// A section (no title when empty) appended to `column`; returns the layout of its rows.
QVBoxLayout* add(QVBoxLayout* column, const QString& title);
// An explanation under the last section, in the description style, wrapping.
QLabel* footer(QVBoxLayout* column, const QString& text);
// A plain, wrapping label in the description style.
QLabel* description(const QString& text, QWidget* parent = nullptr);
// A plain label.
QLabel* plain(const QString& text, QWidget* parent = nullptr);
// A one-line label cut in the middle to `width` pixels, the whole text as its tooltip.
QLabel* elided(const QString& text, int width, QWidget* parent = nullptr);
void setElided(QLabel* label, const QString& text, int width);
// A row: the label at the leading edge, then the rest at the trailing edge.
QHBoxLayout* labelledRow(QVBoxLayout* rows, const QString& label);

} // namespace quillet::FormSection
