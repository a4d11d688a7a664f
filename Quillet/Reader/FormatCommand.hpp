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

} // namespace quillet
