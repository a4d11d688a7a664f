/*
 * Builds the HTML of a run of inlines in one string. For each inline, render() first settles which
 * anchor is open, then takes the bare markup from content(), wraps it in style tags and appends
 * it. Text, alt texts and addresses pass through escape() on the way, while the tags themselves
 * are added afterwards and stay unescaped.
 */
#include "DocumentImport/HTMLInline.hpp"

#include <array>
#include <utility>

namespace quillet {

namespace {

using Flags = InlineStyle::Flags;

// Innermost first.
constexpr std::array<std::pair<Flags, std::string_view>, 8> tags = {{
    {Flags::code, "code"},
    {Flags::subscript, "sub"},
    {Flags::superscript, "sup"},
    {Flags::underline, "u"},
    {Flags::highlight, "mark"},
    {Flags::strikethrough, "del"},
    {Flags::italic, "em"},
    {Flags::bold, "strong"},
}};

// "/" is kept so that directories stay separate, while "%" is not, so a literal percent sign in a
// file name becomes "%25".
bool isPathCharacter(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    static constexpr std::string_view allowed = "!$&'()*+,-./:=_~@";
    return allowed.find(static_cast<char>(c)) != std::string_view::npos;
}

// Works byte by byte on the UTF-8 text: "图1.png" becomes "%E5%9B%BE1.png".
std::string percentEncodedPath(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : path) {
        // Plain char may be signed, and a negative value would index outside the hex table.
        const auto byte = static_cast<unsigned char>(c);
        if (isPathCharacter(byte)) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

std::string content(const ImportInline& inline_, std::string_view assetDirectory) {
    if (auto* text = std::get_if<ImportInline::Text>(&inline_.content)) return HTMLInline::escape(text->text);
    if (auto* image = std::get_if<ImportInline::Image>(&inline_.content)) {
        std::string source = image->source.value;
        // Asset names are plain file paths and need encoding. A remote address is left alone,
        // since encoding it would turn its existing "%" escapes into "%25".
        if (image->source.kind == ImportInline::ImageSource::Kind::asset) {
            const std::string path =
                assetDirectory.empty() ? source : std::string(assetDirectory) + "/" + image->source.value;
            source = percentEncodedPath(path);
        }
        return "<img src=\"" + HTMLInline::escape(source) + "\" alt=\"" + HTMLInline::escape(image->alt) +
               "\">";
    }
    if (auto* math = std::get_if<ImportInline::Math>(&inline_.content))
        return HTMLInline::escape("$" + math->tex + "$");
    if (auto* footnote = std::get_if<ImportInline::Footnote>(&inline_.content))
        return "<sup>" + std::to_string(footnote->number) + "</sup>";
    // Whatever is none of the four kinds above is written as a line break.
    return "<br>";
}

} // namespace

// One pass over the input, so the "&" of an entity just written is not escaped again: "a<b" gives
// "a&lt;b".
std::string HTMLInline::escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\n':
            out += "<br>";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string HTMLInline::render(const ImportInlines& inlines, std::string_view assetDirectory) {
    std::string out;
    // Points at the link text inside the inlines, which outlive the loop; null means that no
    // anchor is open.
    const std::string* openLink = nullptr;
    for (const auto& inline_ : inlines) {
        const auto& link = inline_.style.link;
        // Closing comes before opening, so an inline whose link differs from the last one passes
        // through both steps and anchors never nest.
        if (openLink && (!link || *link != *openLink)) {
            out += "</a>";
            openLink = nullptr;
        }
        if (link && !openLink) {
            out += "<a href=\"" + escape(*link) + "\">";
            openLink = &*link;
        }
        std::string html = content(inline_, assetDirectory);
        // Each match wraps the result so far, which puts earlier table entries further in: bold
        // code "x" gives "<strong><code>x</code></strong>".
        for (const auto& [flag, tag] : tags)
            if (inline_.style.flags.contains(flag))
                html = "<" + std::string(tag) + ">" + html + "</" + std::string(tag) + ">";
        out += html;
    }
    // A link that reaches the last inline has no successor to close it.
    if (openLink) out += "</a>";
    return out;
}

} // namespace quillet
