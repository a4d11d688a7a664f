/*
 * Stacks the parts between two equal stretches, which keeps them in the vertical middle of
 * whatever height the view gets. The picture is mandatory; a title, description or actions widget
 * that is not given adds no row, and the label pointer of a missing text stays null. The picture
 * is rendered for the view's pixel ratio at construction and again when the screen changes.
 */
#include "Views/EmptyState/EmptyState.hpp"

#include "Views/Color.hpp"
#include "Views/SvgImage.hpp"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace quillet {

EmptyState::EmptyState(std::optional<QString> title, EmptyIllustration illustration,
                       std::optional<QString> description, QWidget* actions, QWidget* parent)
    : QWidget(parent), illustration_(illustration) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->addStretch(1);

    picture_ = new QLabel(this);
    picture_->setFixedSize(illustrationSize, illustrationSize);
    picture_->setAlignment(Qt::AlignCenter);
    picture_->setAttribute(Qt::WA_TransparentForMouseEvents);
    picture_->setFocusPolicy(Qt::NoFocus);
    // Reads `illustration_` and writes to `picture_`, so both must be set by now.
    drawPicture();
    layout->addWidget(picture_, 0, Qt::AlignHCenter);

    if (title) {
        title_ = new QLabel(*title, this);
        title_->setTextFormat(Qt::PlainText);
        title_->setAlignment(Qt::AlignHCenter);
        title_->setWordWrap(true);
        QFont font = title_->font();
        // Scaled from the label's own font, so the heading keeps its proportion to the surrounding
        // text: 10 pt gives 13.5 pt.
        font.setPointSizeF(font.pointSizeF() * 1.35);
        font.setWeight(QFont::DemiBold);
        title_->setFont(font);
        layout->addWidget(title_);
    }
    if (description) {
        description_ = new QLabel(*description, this);
        description_->setTextFormat(Qt::PlainText);
        description_->setAlignment(Qt::AlignHCenter);
        description_->setWordWrap(true);
        descriptionStyle(description_);
        layout->addWidget(description_);
    }
    if (actions) {
        // From here the view is the parent, and deleting the view deletes the actions too.
        actions->setParent(this);
        layout->addWidget(actions, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
}

QString EmptyState::resource(EmptyIllustration illustration) {
    switch (illustration) {
    case EmptyIllustration::projects:
        return ":/quillet/EmptyProjects.svg";
    case EmptyIllustration::search:
        return ":/quillet/EmptySearch.svg";
    case EmptyIllustration::connections:
        return ":/quillet/EmptyConnections.svg";
    case EmptyIllustration::records:
        return ":/quillet/EmptyRecords.svg";
    case EmptyIllustration::chats:
        return ":/quillet/EmptyChats.svg";
    }
    // The switch has no default, so a compiler can warn when a new illustration lacks its case.
    return {};
}

void EmptyState::changeEvent(QEvent* event) {
    // A move to a screen of another pixel ratio draws the picture anew, sharp.
    if (event->type() == QEvent::ScreenChangeInternal) drawPicture();
    QWidget::changeEvent(event);
}

void EmptyState::drawPicture() {
    picture_->setPixmap(SvgImage::pixmap(resource(illustration_), QSize(illustrationSize, illustrationSize),
                                         devicePixelRatioF()));
}

} // namespace quillet
