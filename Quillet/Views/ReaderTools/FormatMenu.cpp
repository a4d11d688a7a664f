/*
 * Fills format menus from a command list and an optional FormatState, for the toolbar's button
 * here and for other owners through FormatMenuItems::fill. The menu is rebuilt rather than
 * updated: FormatMenu::refresh clears it, reads the state and fills it again, both on request and
 * just before it opens. A chosen item calls the perform function it was given, which for the
 * toolbar is the model's format.
 */
#include "Views/ReaderTools/FormatMenu.hpp"

#include "Views/Symbol.hpp"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QMenu>
#include <QWidgetAction>

namespace quillet {

namespace {

QString titleOf(FormatCommand command) {
    return QString::fromUtf8(title(command).data(), static_cast<qsizetype>(title(command).size()));
}

// The key is shown, never active: the menu bar's own commands own the keys.
void showKey(QAction* action, FormatCommand command) {
    const auto key = shortcut(command);
    if (key.empty()) return;
    action->setShortcut(QKeySequence(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()))));
    action->setShortcutContext(Qt::WidgetShortcut);
}

// Builds the inline styles as one menu row of buttons. The action belongs to the menu and holds
// the row as its default widget, so clearing the menu removes both.
QWidgetAction* paletteRow(QMenu* menu, const std::optional<FormatState>& state,
                          const std::function<void(FormatCommand)>& perform) {
    auto* action = new QWidgetAction(menu);
    auto* row = new QWidget(menu);
    row->setObjectName("formatPalette");
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(2);
    for (FormatCommand command : formatPalette) {
        auto* button = new QToolButton(row);
        button->setObjectName(QString::fromUtf8(rawValue(command).data()));
        button->setIcon(Symbol::icon(symbolName(command)));
        button->setToolTip(titleOf(command));
        button->setAccessibleName(titleOf(command));
        button->setCheckable(true);
        button->setAutoRaise(true);
        // Without a state the test is false before state is dereferenced, so the button starts
        // unchecked.
        button->setChecked(state && state->isOn(command));
        // A button inside a widget action does not close the menu as an ordinary item does, so the
        // handler closes it before performing the command. The lambda copies perform, because the
        // reference is gone once fill has returned.
        QObject::connect(button, &QToolButton::clicked, menu, [menu, perform, command] {
            menu->close();
            perform(command);
        });
        layout->addWidget(button);
    }
    layout->addStretch(1);
    action->setDefaultWidget(row);
    // Inside a code block the inline styles do not apply.
    action->setEnabled(!(state && state->blocks.contains("codeBlock")));
    // The row is a widget of its own, so it is given the action's enabling explicitly.
    row->setEnabled(action->isEnabled());
    return action;
}

} // namespace

const std::vector<std::vector<FormatCommand>>& formatParagraphStyles() {
    // The outer order is the order of the menu's sections: 5, 3 and 1 commands, shown as nine
    // items with two separators between them. The list is built on the first call and lives on, so
    // the returned reference stays valid.
    static const std::vector<std::vector<FormatCommand>> groups{
        {FormatCommand::title, FormatCommand::heading, FormatCommand::subheading, FormatCommand::body,
         FormatCommand::codeBlock},
        {FormatCommand::bulleted, FormatCommand::numbered, FormatCommand::checklist},
        {FormatCommand::quote},
    };
    return groups;
}

QString symbolName(FormatCommand command) {
    switch (command) {
    case FormatCommand::strong:
        return QStringLiteral("bold");
    case FormatCommand::emphasis:
        return QStringLiteral("italic");
    case FormatCommand::underline:
        return QStringLiteral("underline");
    case FormatCommand::strikethrough:
        return QStringLiteral("strikethrough");
    case FormatCommand::highlight:
        return QStringLiteral("highlighter");
    case FormatCommand::code:
        return QStringLiteral("chevron.left.forwardslash.chevron.right");
    default:
        // Commands without a symbol of their own, such as the paragraph styles, share the general
        // text symbol.
        return QStringLiteral("textformat");
    }
}

// Appends to the menu and does not clear it, so a caller that fills the same menu again has to
// clear it first.
void FormatMenuItems::fill(QMenu* menu, const std::optional<FormatState>& state, Palette palette,
                           const std::function<void(FormatCommand)>& perform) {
    if (palette == Palette::included) {
        menu->addAction(paletteRow(menu, state, perform));
        menu->addSeparator();
    }
    // In a table cell the paragraph items and their separators stay listed but are disabled.
    const bool inCell = state && state->blocks.contains("cell");
    bool first = true;
    for (const auto& group : formatParagraphStyles()) {
        if (!first) menu->addSeparator()->setEnabled(!inCell);
        first = false;
        for (FormatCommand command : group) {
            QAction* action = menu->addAction(titleOf(command));
            action->setCheckable(true);
            action->setChecked(state && state->isOn(command));
            action->setEnabled(!inCell);
            showKey(action, command);
            // The toggle's value is not kept: the page's next report sets it.
            QObject::connect(action, &QAction::triggered, menu, [perform, command] { perform(command); });
            // When the state supplies a deep heading title, it gets an extra row directly under
            // the subheading item. The row is checked to show where the selection is, and disabled
            // and without a handler because there is no command behind it.
            if (command == FormatCommand::subheading && state) {
                if (auto deep = state->deepHeadingTitle()) {
                    QAction* row = menu->addAction(QString::fromStdString(*deep));
                    row->setCheckable(true);
                    row->setChecked(true);
                    row->setEnabled(false);
                }
            }
        }
    }
}

FormatMenu::FormatMenu(AppModel& model, std::function<FormatState()> formatState, QWidget* parent)
    : QToolButton(parent), model_(model), formatState_(std::move(formatState)) {
    setObjectName("formatMenu");
    setText(QStringLiteral("格式"));
    setIcon(Symbol::icon(QStringLiteral("textformat")));
    setToolTip(QStringLiteral("格式"));
    setAccessibleName(QStringLiteral("格式"));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    // No menu indicator on toolbar menus.
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    menu_ = new QMenu(this);
    setMenu(menu_);
    connect(menu_, &QMenu::aboutToShow, this, &FormatMenu::refresh);
    // Sets the button's enabling before the first opening. A disabled button cannot open its menu,
    // so aboutToShow alone could not enable it again; the owner has to call refresh when the model
    // changes.
    refresh();
}

void FormatMenu::refresh() {
    setEnabled(model_.canFormat());
    menu_->clear();
    // Stays empty in source mode or without a formatState function, and fill then checks nothing.
    std::optional<FormatState> state;
    if (!model_.isSourceMode() && formatState_) state = formatState_();
    AppModel* model = &model_;
    FormatMenuItems::fill(menu_, state, FormatMenuItems::Palette::included,
                          [model](FormatCommand command) { model->format(command); });
}

} // namespace quillet
