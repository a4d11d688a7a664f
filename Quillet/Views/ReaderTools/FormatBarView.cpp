/*
 * Builds the bar's three groups once and afterwards shows, hides and checks them from one
 * FormatState. Clicks and menu choices both end in perform, which hands the command to onFormat
 * and leaves state_ alone. The displayed values change when the owner calls setState, which also
 * emits resized if the bar's ideal size became different.
 */
#include "Views/ReaderTools/FormatBarView.hpp"

#include "Views/ReaderTools/FormatMenu.hpp"
#include "Views/Symbol.hpp"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace quillet {

namespace {

constexpr double cornerRadius = 12;

QString qstring(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

QString FormatBarView::describe(std::string_view shortcut) {
    return QKeySequence(qstring(shortcut)).toString(QKeySequence::PortableText);
}

// A command without keys gets its bare title, so no empty brackets appear.
QString FormatBarView::helpText(FormatCommand command) {
    const auto keys = shortcut(command);
    if (keys.empty()) return qstring(title(command));
    return qstring(title(command)) + u'（' + describe(keys) + u'）';
}

FormatBarView::FormatBarView(QWidget* parent) : QWidget(parent) {
    setObjectName("formatBarView");
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(6);
    row->setSizeConstraint(QLayout::SetFixedSize); // the bar never stretches

    palette_ = new QWidget(this);
    auto* paletteRow = new QHBoxLayout(palette_);
    paletteRow->setContentsMargins(0, 0, 0, 0);
    paletteRow->setSpacing(0);
    // Each toggle is parented to its group widget, so setState can hide the whole row by hiding
    // palette_.
    for (FormatCommand command : formatPalette)
        paletteRow->addWidget(makeToggle(command, palette_));
    row->addWidget(palette_);

    code_ = new QWidget(this);
    auto* codeRow = new QHBoxLayout(code_);
    codeRow->setContentsMargins(0, 0, 0, 0);
    codeRow->addWidget(makeToggle(FormatCommand::code, code_));
    row->addWidget(code_);

    paragraph_ = new QToolButton(this);
    paragraph_->setObjectName("paragraphMenu");
    paragraph_->setPopupMode(QToolButton::InstantPopup);
    paragraph_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    paragraph_->setAutoRaise(true);
    paragraph_->setFocusPolicy(Qt::NoFocus);
    auto* menu = new QMenu(paragraph_);
    paragraph_->setMenu(menu);
    // The menu is refilled at each opening, so its check marks come from the state_ of that
    // moment.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        FormatMenuItems::fill(menu, state_, FormatMenuItems::Palette::omitted,
                              [this](FormatCommand command) { perform(command); });
    });
    row->addWidget(paragraph_);
    // This must stay last: setState uses palette_, code_ and paragraph_.
    setState({});
}

QToolButton* FormatBarView::makeToggle(FormatCommand command, QWidget* group) {
    auto* button = new QToolButton(group);
    button->setObjectName(qstring(rawValue(command)));
    button->setIcon(Symbol::icon(symbolName(command), palette().color(QPalette::Highlight)));
    button->setToolTip(helpText(command));
    button->setAccessibleName(qstring(title(command)));
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    // Qt flips a checkable button before it emits clicked. The handler puts the known state back
    // first: with strong off, a click turns the button on, this line turns it off again, and it
    // stays off until setState reports strong as on.
    connect(button, &QToolButton::clicked, this, [this, button, command] {
        button->setChecked(state_.isOn(command));
        perform(command);
    });
    toggles_[command] = button;
    return button;
}

void FormatBarView::perform(FormatCommand command) {
    if (onFormat) onFormat(command);
}

QToolButton* FormatBarView::toggle(FormatCommand command) const {
    auto found = toggles_.find(command);
    return found == toggles_.end() ? nullptr : found->second;
}

// Applies a new state to the groups, the menu title and the toggles. For a state with "cell" and
// no code, the palette and code toggle stay and the paragraph menu goes.
void FormatBarView::setState(const FormatState& state) {
    state_ = state;
    const bool inCodeBlock = state.blocks.contains("codeBlock");
    const bool inInlineCode = state.inlines.contains("code");
    // Measured before the groups change, so that the comparison at the end can tell whether the
    // owner has to place the bar again.
    const QSize before = sizeHint();
    palette_->setVisible(!inCodeBlock && !inInlineCode);
    code_->setVisible(!inCodeBlock);
    paragraph_->setVisible(!state.blocks.contains("cell") && !inInlineCode);
    paragraph_->setText(QString::fromStdString(state.blockTitle()) + QStringLiteral(" ▾"));
    for (auto& [command, button] : toggles_)
        button->setChecked(state.isOn(command));
    adjustSize();
    if (sizeHint() != before) Q_EMIT resized();
}

void FormatBarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of 0.25 is half the pen's width of 0.5, so the outline falls wholly inside the
    // widget and is not cut at its edges.
    const QRectF bounds = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath path;
    path.addRoundedRect(bounds, cornerRadius, cornerRadius);
    painter.fillPath(path, palette().color(QPalette::Window));
    QColor separator = palette().color(QPalette::WindowText);
    separator.setAlphaF(0.18f);
    painter.setPen(QPen(separator, 0.5));
    painter.drawPath(path);
}

} // namespace quillet
