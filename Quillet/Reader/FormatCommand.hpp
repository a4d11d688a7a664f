// The formatting commands of the reader's format bar and the editor's menu; the raw value is
// the case name, except "h1", "h2" and "h3" for the three heading levels.
#pragma once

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

} // namespace quillet
