// The floating format bar's content: the inline styles as icon toggles, a toggle for inline
// code and the paragraph-style menu titled by the state, each part shown only where it
// applies (nothing inline in a code block, nothing but the code toggle inside inline code, no
// paragraph styles in a table cell), on a painted rounded ground. The toggles never keep a
// value of their own: a click sends the command and the page's next report sets them.
// Main thread only.
#pragma once

#include "Reader/FormatCommand.hpp"
#include "Reader/FormatState.hpp"

#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <string_view>

class QToolButton;

namespace quillet {

class FormatBarView final : public QWidget {
    Q_OBJECT

public:
    explicit FormatBarView(QWidget* parent = nullptr);

    // The help text of a command: its title with its keys in fullwidth brackets, if it has keys.
    static QString helpText(FormatCommand command);
    // The keys as this desktop writes them: "Ctrl+Shift+X".
    static QString describe(std::string_view shortcut);

    const FormatState& state() const { return state_; }
    void setState(const FormatState& state);
    // Called with each chosen command.
    std::function<void(FormatCommand)> onFormat;

    QToolButton* toggle(FormatCommand command) const;
    QWidget* paletteGroup() const { return palette_; }
    QWidget* codeGroup() const { return code_; }
    QToolButton* paragraphMenu() const { return paragraph_; }

signals:
    // The bar's ideal size changed (a group appeared or went, the menu's title changed).
    void resized();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QToolButton* makeToggle(FormatCommand command, QWidget* group);
    void perform(FormatCommand command);

    FormatState state_;
    QWidget* palette_ = nullptr;
    QWidget* code_ = nullptr;
    QToolButton* paragraph_ = nullptr;
    std::map<FormatCommand, QToolButton*> toggles_;
};

} // namespace quillet
