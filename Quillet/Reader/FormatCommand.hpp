// The formatting commands of the reader's format bar and the editor's menu; the raw value is
// the case name, except "h1", "h2" and "h3" for the three heading levels.
#pragma once

#include <optional>
#include <string_view>

namespace quillet {

enum class FormatCommand {
    title,
    heading,
    subheading,
    body,
    codeBlock,
    bulleted,
    numbered,
    checklist,
    toggleTasks,
    quote,
    strong,
    emphasis,
    underline,
    strikethrough,
    highlight,
    code,
    indent,
    outdent,
};

// The style name the page's "format" command takes.
constexpr std::string_view rawValue(FormatCommand command) {
    constexpr std::string_view names[] = {
        "h1",        "h2",          "h3",     "body",    "codeBlock", "bulleted",  "numbered",
        "checklist", "toggleTasks", "quote",  "strong",  "emphasis",  "underline", "strikethrough",
        "highlight", "code",        "indent", "outdent",
    };
    return names[static_cast<int>(command)];
}

// The command's name in the menus and the format bar.
constexpr std::string_view title(FormatCommand command) {
    constexpr std::string_view titles[] = {
        "标题",     "小标题",   "副标题",
        "正文",     "代码块",   "项目符号列表",
        "编号列表", "核对清单", "勾选 / 取消勾选",
        "引用",     "粗体",     "斜体",
        "下划线",   "删除线",   "高亮",
        "代码",     "增加缩进", "减少缩进",
    };
    return titles[static_cast<int>(command)];
}

// The key equivalent in the form a QKeySequence reads, empty for none. Ctrl+Shift+7 and +9
// depend on the keyboard layout (Shift turns the digit into a symbol), and Ctrl+Shift+U is the
// input method's Unicode entry, so those three differ from the plain Shift forms.
constexpr std::string_view shortcut(FormatCommand command) {
    constexpr std::string_view keys[] = {
        "Ctrl+Shift+T",
        "Ctrl+Shift+H",
        "Ctrl+Shift+J",
        "Ctrl+Shift+B",
        "",
        "Ctrl+7",
        "Ctrl+9",
        "",
        "Ctrl+Alt+U",
        "Ctrl+'",
        "Ctrl+B",
        "Ctrl+I",
        "Ctrl+U",
        "Ctrl+Shift+X",
        "",
        "Ctrl+Shift+M",
        "Ctrl+]",
        "Ctrl+[",
    };
    return keys[static_cast<int>(command)];
}

// The action the source text view answers for the command while it has the focus.
constexpr std::string_view sourceAction(FormatCommand command) {
    constexpr std::string_view actions[] = {
        "formatTitle:",         "formatHeading:",       "formatSubheading:",   "formatBody:",
        "formatCodeBlock:",     "formatBulletedList:",  "formatNumberedList:", "formatChecklist:",
        "formatToggleChecked:", "formatQuote:",         "formatStrong:",       "formatEmphasis:",
        "formatUnderline:",     "formatStrikethrough:", "formatHighlight:",    "formatInlineCode:",
        "formatIndent:",        "formatOutdent:",
    };
    return actions[static_cast<int>(command)];
}

inline constexpr FormatCommand allFormatCommands[] = {
    FormatCommand::title,     FormatCommand::heading,       FormatCommand::subheading,
    FormatCommand::body,      FormatCommand::codeBlock,     FormatCommand::bulleted,
    FormatCommand::numbered,  FormatCommand::checklist,     FormatCommand::toggleTasks,
    FormatCommand::quote,     FormatCommand::strong,        FormatCommand::emphasis,
    FormatCommand::underline, FormatCommand::strikethrough, FormatCommand::highlight,
    FormatCommand::code,      FormatCommand::indent,        FormatCommand::outdent,
};

// The command whose raw value (page style name) is the text; none for any other text.
constexpr std::optional<FormatCommand> formatCommand(std::string_view raw) {
    for (FormatCommand command : allFormatCommands)
        if (rawValue(command) == raw) return command;
    return std::nullopt;
}

// Inline commands show as active by the inline styles in force; block commands by the style of
// the selected blocks; toggleTasks, indent and outdent are actions with no state.
constexpr bool isInlineCommand(FormatCommand command) {
    return command >= FormatCommand::strong && command <= FormatCommand::code;
}
constexpr bool isBlockCommand(FormatCommand command) {
    return command <= FormatCommand::quote && command != FormatCommand::toggleTasks;
}

} // namespace quillet
