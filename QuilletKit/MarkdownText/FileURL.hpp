// The address of a local file as the page sees it ("file:///notes/a%20b.md"). Documents carry
// one so that their relative links and images resolve next to them; the absolute string is
// percent-encoded the way file URLs are, while path() is the file-system path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet {

class FileURL {
public:
    // An absolute file-system path ("/"-rooted, not percent-encoded).
    static FileURL fromPath(std::string_view absolutePath);
    // The text of a "file:" URL as written in a document; none when it does not parse (control
    // characters) or is not a file URL. Characters a URL cannot hold are percent-encoded.
    static std::optional<FileURL> parse(std::string_view text);

    const std::string& absoluteString() const { return absoluteString_; }
    // The percent-decoded path, without host, query or fragment.
    std::string path() const;
    // The path of the folder that holds this file.
    std::string folderPath() const;

    bool operator==(const FileURL&) const = default;

private:
    explicit FileURL(std::string absoluteString) : absoluteString_(std::move(absoluteString)) {}
    std::string absoluteString_;
};

namespace PercentEncoding {
// Decodes "%XX" escapes; none when an escape is malformed or the result is not UTF-8.
std::optional<std::string> decoded(std::string_view text);
// The decoded text, or the text as written when it is not a valid escape of UTF-8.
std::string decodedOrAsWritten(std::string_view text);
// Every byte outside ASCII letters, digits and ! $ & ' * + , - . : = @ _ ~ written as "%XX"
// (upper-case hexadecimal): what a URL path allows, less "/", "(" and ")", so the result is
// one component that a Markdown link destination can hold without brackets.
std::string encodedPathComponent(std::string_view text);
// Percent-encodes every byte outside the characters a URL fragment may hold as written
// (letters, digits and "!$&'()*+,-./:;=?@_~").
std::string encodedFragment(std::string_view text);
} // namespace PercentEncoding

} // namespace quillet
