/*
 * Reduces Word character formatting to inline style flags in three steps. The constructor turns
 * one w:rPr element into a layer of optional values, apply lays a stronger layer over a weaker
 * one, and flags collapses the result. Layers must be applied from weakest to strongest before
 * flags is called, because flags no longer tells an absent value from one that is off.
 */
#include "DocumentImport/Word/RunProperties.hpp"

#include "Platform/Unicode.hpp"

namespace quillet {

namespace {

std::optional<bool> toggleOf(xml::Element rPr, std::string_view name) {
    const xml::Element element = xml::child(rPr, name);
    if (!element) return std::nullopt;
    return xml::toggle(element);
}

} // namespace

RunProperties::RunProperties(xml::Element rPr) {
    if (!rPr) return;
    bold = toggleOf(rPr, "b");
    italic = toggleOf(rPr, "i");
    strikethrough = toggleOf(rPr, "strike");
    // A present strike decides alone, even when it is off; dstrike is looked up only when strike
    // is absent.
    if (!strikethrough) strikethrough = toggleOf(rPr, "dstrike");
    underline = toggleOf(rPr, "u");
    highlight = toggleOf(rPr, "highlight");
    if (const xml::Element align = xml::child(rPr, "vertAlign")) vertical = xml::attr(align, "val");
    if (const xml::Element fonts = xml::child(rPr, "rFonts")) {
        auto font = xml::attr(fonts, "ascii");
        if (!font) font = xml::attr(fonts, "hAnsi");
        if (font) {
            const std::string lowered = unicode::lowercased(*font);
            // Naming a font settles the value either way, so a layer with "Arial" switches off
            // code inherited from a "Consolas" layer. Without a font name the field stays absent
            // and inherits.
            code = false;
            for (std::string_view fragment : monospaced)
                if (lowered.find(fragment) != std::string::npos) code = true;
        }
    }
}

void RunProperties::apply(const RunProperties& layer) {
    const auto over = [](auto& mine, const auto& theirs) {
        // Tests presence, not truth: a layer holding false must replace true.
        if (theirs) mine = theirs;
    };
    over(bold, layer.bold);
    over(italic, layer.italic);
    over(strikethrough, layer.strikethrough);
    over(underline, layer.underline);
    over(highlight, layer.highlight);
    over(code, layer.code);
    over(vertical, layer.vertical);
}

InlineStyle::Flags RunProperties::flags() const {
    using Flags = InlineStyle::Flags;
    Flags out;
    const auto set = [&](const std::optional<bool>& value, Flags flag) {
        if (value.value_or(false)) out.insert(flag);
    };
    set(bold, Flags::bold);
    set(italic, Flags::italic);
    set(strikethrough, Flags::strikethrough);
    set(underline, Flags::underline);
    set(highlight, Flags::highlight);
    set(code, Flags::code);
    // Other values, such as "baseline", set no flag, yet in apply they still replace an inherited
    // "superscript".
    if (vertical == "superscript") out.insert(Flags::superscript);
    if (vertical == "subscript") out.insert(Flags::subscript);
    return out;
}

} // namespace quillet
