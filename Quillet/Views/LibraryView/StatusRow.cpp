/*
 * Builds one row's widgets once and refills them whenever a new Content arrives. display() keeps a
 * copy in content_, picks the glyph's page, sets the texts, button and tooltip, and has the menu
 * rebuilt. The link and button handlers look up their action in content_ at the moment of the
 * click, while each menu entry carries its own action. All of them end in the triggered() signal,
 * so the row itself performs nothing.
 */
#include "Views/LibraryView/StatusRow.hpp"

#include "Views/Color.hpp"
#include "Views/LibraryView/IconButton.hpp"
#include "Views/Spinner.hpp"
#include "Views/Symbol.hpp"
#include "Views/TagViews/ProgressRing.hpp"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillet {
namespace {

constexpr int glyphSide = 16;

} // namespace

StatusRow::StatusRow(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    glyphs_ = new QWidget(this);
    glyphs_->setFixedSize(glyphSide, glyphSide);
    auto* stack = new QStackedLayout(glyphs_);
    stack->setStackingMode(QStackedLayout::StackOne);
    symbol_ = new QLabel(glyphs_);
    symbol_->setAlignment(Qt::AlignCenter);
    ring_ = new ProgressRing(0, Color::brand(), glyphs_);
    spinner_ = new Spinner(glyphSide, glyphs_);
    // The order of this list fixes the page numbers that display() selects: 0 symbol, 1 ring, 2
    // spinner. Each glyph sits in a wrapper because a stacked layout stretches its page over the
    // whole area; the wrapper takes the stretching and keeps the glyph centred at its own size.
    for (QWidget* glyph : {static_cast<QWidget*>(symbol_), static_cast<QWidget*>(ring_), spinner_}) {
        auto* centred = new QWidget(glyphs_);
        auto* centre = new QHBoxLayout(centred);
        centre->setContentsMargins(0, 0, 0, 0);
        centre->addWidget(glyph, 0, Qt::AlignCenter);
        stack->addWidget(centred);
    }
    row->addWidget(glyphs_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    subtitle_ = new QLabel(this);
    subtitle_->setTextFormat(Qt::PlainText);
    descriptionStyle(subtitle_);
    for (QLabel* label : {title_, subtitle_}) {
        label->setWordWrap(false);
        label->setMinimumWidth(0);
        // Ignored keeps the text's width out of the layout, so a long title or file name is cut
        // off instead of widening the sidebar.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(label);
    }
    // Connected once for every content: the "#" target of the link is not used, the action comes
    // from content_.
    connect(subtitle_, &QLabel::linkActivated, this, [this] {
        if (content_.subtitleAction != StatusAction::none) Q_EMIT triggered(content_.subtitleAction);
    });
    row->addLayout(texts, 1);

    button_ = new IconButton(QString(), QString(), nullptr, this);
    row->addWidget(button_, 0, Qt::AlignVCenter);

    menu_ = new QMenu(this);
    // Refilled on each opening, so what the extension adds is current at that moment.
    connect(menu_, &QMenu::aboutToShow, this, &StatusRow::rebuildMenu);
    menuButton_ = new QToolButton(this);
    menuButton_->setAutoRaise(true);
    menuButton_->setIcon(Symbol::icon("chevron.down"));
    menuButton_->setIconSize(QSize(10, 10));
    menuButton_->setFixedWidth(20);
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setStyleSheet("QToolButton::menu-indicator { image: none; width: 0; }");
    menuButton_->setAccessibleName("更多");
    menuButton_->setMenu(menu_);
    row->addWidget(menuButton_, 0, Qt::AlignVCenter);
}

void StatusRow::display(const Content& content) {
    // Unchanged content is skipped, which also leaves the menu alone. The title test lets a first,
    // default Content through, as it would equal the initial content_.
    if (content == content_ && !title_->text().isEmpty()) return;
    content_ = content;
    auto* stack = static_cast<QStackedLayout*>(glyphs_->layout());
    switch (content.glyph) {
    case Glyph::symbol:
        symbol_->setPixmap(Symbol::icon(content.symbol).pixmap(glyphSide - 2, glyphSide - 2));
        stack->setCurrentIndex(0);
        break;
    case Glyph::ring:
        ring_->setFraction(content.fraction);
        ring_->setTint(content.tinted ? Color::brand() : Color::secondary());
        stack->setCurrentIndex(1);
        break;
    case Glyph::spinner:
        stack->setCurrentIndex(2);
        break;
    }
    title_->setText(content.title);
    if (content.subtitleAction == StatusAction::none) {
        subtitle_->setTextFormat(Qt::PlainText);
        subtitle_->setText(content.subtitle);
    } else {
        // The link's text is escaped: only the anchor around it is markup.
        subtitle_->setTextFormat(Qt::RichText);
        subtitle_->setText("<a href=\"#\" style=\"text-decoration:none\">" +
                           content.subtitle.toHtmlEscaped() + "</a>");
    }
    // With no tooltip of its own, the subtitle lets the hover pass to the row, which shows the
    // help text.
    subtitle_->setToolTip(QString());
    button_->configure(content.buttonTitle, content.buttonSymbol, [this] {
        if (content_.buttonAction != StatusAction::none) Q_EMIT triggered(content_.buttonAction);
    });
    button_->setEnabled(content.buttonEnabled);
    // A path in the tooltip may look like markup: it goes in escaped.
    setToolTip(content.help.isEmpty()
                   ? QString()
                   : "<p style=\"white-space:pre\">" + content.help.toHtmlEscaped() + "</p>");
    // Needs content_ to be set already; it fills menu() without waiting for the first opening.
    rebuildMenu();
}

void StatusRow::rebuildMenu() {
    // Deletes the actions the menu owns, together with their connections. Actions that the
    // extension lent from another owner are only removed.
    menu_->clear();
    for (const MenuEntry& entry : content_.menu) {
        if (entry.title.isEmpty()) {
            menu_->addSeparator();
            continue;
        }
        QAction* action = menu_->addAction(entry.title);
        // Copied so that an entry still sends the action its title promised if content_ is
        // replaced before the click.
        const StatusAction chosen = entry.action;
        connect(action, &QAction::triggered, this, [this, chosen] { Q_EMIT triggered(chosen); });
    }
    if (extension_) extension_(menu_);
}

} // namespace quillet
