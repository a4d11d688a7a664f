// The format state the page reports for its selection: the block styles and the inline styles
// in effect, by the page's style names.
#pragma once

#include "Reader/FormatCommand.hpp"

#include <optional>
#include <set>
#include <string>

namespace quillet {

struct FormatState {
    std::set<std::string> blocks;
    std::set<std::string> inlines;
    bool operator==(const FormatState&) const = default;

    // Whether the command shows as active: an inline command while its style is in force, a
    // block command only while every selected block has its style.
    bool isOn(FormatCommand command) const {
        if (isInlineCommand(command)) return inlines.contains(std::string(rawValue(command)));
        if (!isBlockCommand(command)) return false;
        return blocks.size() == 1 && *blocks.begin() == rawValue(command);
    }

    // The title of a fourth- to sixth-level heading when that is the one selected block style.
    std::optional<std::string> deepHeadingTitle() const {
        if (blocks.size() != 1) return std::nullopt;
        const std::string& name = *blocks.begin();
        if (name == "h4") return "四级标题";
        if (name == "h5") return "五级标题";
        if (name == "h6") return "六级标题";
        return std::nullopt;
    }

    // The block-style menu's title: the one selected style's name, else "段落样式".
    std::string blockTitle() const {
        if (auto deep = deepHeadingTitle()) return *deep;
        if (blocks.size() == 1)
            if (auto command = formatCommand(*blocks.begin())) return std::string(title(*command));
        return "段落样式";
    }
};

} // namespace quillet
