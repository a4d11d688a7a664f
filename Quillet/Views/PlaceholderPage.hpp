// A page whose content is not there yet: an illustration, a title and one explanatory line,
// centred. Stands in for the library window's columns, the graph and the settings pages.
#pragma once

#include <QWidget>

namespace quillet {

class PlaceholderPage final : public QWidget {
    Q_OBJECT

public:
    PlaceholderPage(const QString& title, const QString& message, QWidget* parent = nullptr);
};

} // namespace quillet
