// The one placeholder of every empty list, column, panel and sheet: a 96 × 96 illustration,
// an optional heading, an optional explanatory text and optional actions, stacked and centred.
// Texts are finished Chinese sentences shown as plain text; the picture is decoration that
// screen readers skip.
#pragma once

#include <QString>
#include <QWidget>
#include <optional>

class QLabel;

namespace quillet {

enum class EmptyIllustration { projects, search, connections, records, chats };

class EmptyState final : public QWidget {
    Q_OBJECT

public:
    static constexpr int illustrationSize = 96;

    // `actions`, when given, is placed under the description and owned by the view.
    EmptyState(std::optional<QString> title, EmptyIllustration illustration,
               std::optional<QString> description, QWidget* actions = nullptr, QWidget* parent = nullptr);

    // The resource path of an illustration's picture.
    static QString resource(EmptyIllustration illustration);

    QLabel* titleLabel() const { return title_; }
    QLabel* descriptionLabel() const { return description_; }
    QLabel* pictureLabel() const { return picture_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void drawPicture();

    EmptyIllustration illustration_;
    QLabel* picture_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
};

} // namespace quillet
