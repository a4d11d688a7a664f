// Cases that read like the samples they come from: Markdown with the caret or the selection
// marked in it goes in, Markdown with the new caret marked comes out.
//
//   ‸      a caret
//   ◊      a phantom caret (the placeholder paragraph in the gap between two blocks)
//   ⟦ ⟧    a selection
//
// `LiveCase::run` renders the marked text live, hands the intent the text, the selection and
// that render's layout, applies the edit it answers with and marks the selection it names.
#pragma once

#include "MarkdownRendering/LiveEditing.hpp"
#include "MarkdownRendering/MarkdownRenderer.hpp"
#include "Platform/Unicode.hpp"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillet::testing {

inline constexpr std::string_view caretMark = "‸";
inline constexpr std::string_view phantomMark = "◊";
inline constexpr std::string_view selectionStart = "⟦";
inline constexpr std::string_view selectionEnd = "⟧";

struct MarkedText {
    std::u16string text;
    MarkdownEditing::Range selection;
    bool phantom = false;

    static MarkedText parse(std::string_view marked) {
        MarkedText result;
        std::string plain;
        std::optional<std::size_t> start;
        std::optional<std::size_t> end;
        for (std::size_t i = 0; i < marked.size();) {
            const std::string_view rest = marked.substr(i);
            auto take = [&](std::string_view mark) {
                if (!rest.starts_with(mark)) return false;
                i += mark.size();
                return true;
            };
            const std::size_t here = unicode::utf16Length(plain);
            if (take(caretMark)) {
                start = end = here;
            } else if (take(phantomMark)) {
                start = end = here;
                result.phantom = true;
            } else if (take(selectionStart)) {
                start = here;
            } else if (take(selectionEnd)) {
                end = here;
            } else {
                plain += marked[i++];
            }
        }
        if (!start || !end) throw std::invalid_argument("a case needs a caret or a selection");
        result.text = unicode::toUTF16(plain);
        result.selection = {static_cast<std::int64_t>(*start), static_cast<std::int64_t>(*end - *start)};
        return result;
    }

    // The text with the selection marked; an out-of-range selection is written after the text
    // in brackets so that a failing case still shows something readable.
    static std::string mark(std::u16string_view text, MarkdownEditing::Range selection, bool phantom) {
        const auto n = static_cast<std::int64_t>(text.size());
        if (selection.location < 0 || selection.length < 0 || selection.end() > n)
            return unicode::toUTF8(text) + " [selection " + std::to_string(selection.location) + "+" +
                   std::to_string(selection.length) + "]";
        auto part = [&](std::int64_t from, std::int64_t to) {
            return unicode::toUTF8(
                text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
        };
        if (selection.length == 0)
            return part(0, selection.location) + std::string(phantom ? phantomMark : caretMark) +
                   part(selection.location, n);
        return part(0, selection.location) + std::string(selectionStart) +
               part(selection.location, selection.end()) + std::string(selectionEnd) +
               part(selection.end(), n) + (phantom ? " (phantom)" : "");
    }
};

// One intent on a marked text, answered with the marked result ("none" for an absent one).
struct LiveCase {
    using Intent = std::function<std::optional<LiveEditing::Result>(const MarkedText&, const LiveLayout&)>;

    static std::string run(std::string_view marked, const Intent& intent) {
        const MarkedText before = MarkedText::parse(marked);
        const LiveRendering rendering =
            MarkdownRenderer::renderLive(unicode::toUTF8(before.text), RenderOptions());
        const std::optional<LiveEditing::Result> result = intent(before, rendering.layout);
        if (!result) return "none";
        std::u16string after = before.text;
        if (result->edit) {
            const LiveEditing::Edit& edit = *result->edit;
            if (edit.range.location < 0 || edit.range.end() > static_cast<std::int64_t>(after.size()))
                return "edit out of range";
            after.replace(static_cast<std::size_t>(edit.range.location),
                          static_cast<std::size_t>(edit.range.length), edit.replacement);
            if (!(edit.selection == result->selection)) return "edit and result disagree on the selection";
        }
        return MarkedText::mark(after, result->selection, result->phantom);
    }

    // Commands of the source editor: the edit applied, its selection marked.
    static std::string
    run(std::string_view marked,
        const std::function<std::optional<MarkdownEditing::Edit>(const MarkedText&)>& command) {
        const MarkedText before = MarkedText::parse(marked);
        const std::optional<MarkdownEditing::Edit> edit = command(before);
        if (!edit) return "none";
        std::u16string after = before.text;
        after.replace(static_cast<std::size_t>(edit->range.location),
                      static_cast<std::size_t>(edit->range.length), edit->replacement);
        return MarkedText::mark(after, edit->selection, false);
    }
};

inline std::u16string u16(std::string_view utf8) {
    return unicode::toUTF16(utf8);
}

} // namespace quillet::testing
