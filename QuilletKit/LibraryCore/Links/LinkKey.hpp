// The one form in which link targets, aliases and file names are compared: links resolve by
// equality of keys, so every writer and reader of `link_name`, `target_key` and `alias_key`
// must go through these functions.
#pragma once

#include <string>
#include <string_view>

namespace quillet {

struct LinkKey {
    // Composed (NFC), trimmed of spaces and tabs at both ends (line breaks stay), lower-cased.
    static std::string normalize(std::string_view text);
    // The file's wiki-link key: its last path component without a Markdown extension, normalized.
    static std::string forFile(std::string_view path);
    // The name without its extension when that extension, lower-cased, is a Markdown one.
    static std::string strippingMarkdownExtension(std::string_view name);
};

} // namespace quillet
