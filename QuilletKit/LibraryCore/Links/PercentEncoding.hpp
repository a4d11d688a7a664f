// Percent-encoding of link destinations as they are written in Markdown: decoding that keeps
// the written text when it is not a valid escape of UTF-8, and encoding of one path component.
// Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet {

class PercentEncoding {
public:
    PercentEncoding() = delete;

    // Nothing on a malformed escape or when the decoded bytes are not UTF-8.
    static std::optional<std::string> decoded(std::string_view text);
    static std::string decodedOrAsWritten(std::string_view text);
    // Every byte outside ASCII letters, digits and ! $ & ' * + , - . : = @ _ ~ written as "%XX"
    // (upper-case hexadecimal): what a URL path allows, less "/", "(" and ")", so the result is
    // one component that a Markdown link destination can hold without brackets.
    static std::string encodedPathComponent(std::string_view text);
};

} // namespace quillet
