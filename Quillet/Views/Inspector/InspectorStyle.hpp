// The few looks the inspector's panels share: section titles, explanatory lines, buttons in
// the link style and small buttons beside a row's text, and the scrolling column they sit in.
#pragma once

#include <QString>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace quillet {

class InspectorStyle {
public:
    // A section's title: small, semibold, secondary colour.
    static QLabel* sectionTitle(const QString& text);
    // An explanatory line that wraps: callout size, secondary colour.
    static QLabel* explanatory(const QString& text);
    // A borderless button drawn as a link in the brand colour.
    static QPushButton* linkButton(const QString& title);
    // A button of the small control size.
    static QPushButton* smallButton(const QString& title, const QString& help);
    // A vertical scrolling column without a frame; `column` receives the content's layout.
    static QScrollArea* scrollingColumn(QVBoxLayout*& column);
    // Takes every widget and nested layout out of a layout and deletes them (widgets once
    // control returns to the event loop).
    static void clear(QVBoxLayout* layout);
};

} // namespace quillet
