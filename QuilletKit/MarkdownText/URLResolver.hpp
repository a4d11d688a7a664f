// What a URL written in a document becomes in the page: web addresses and mail links pass,
// every other scheme (scripts, other applications) is dropped, image data URLs pass only as
// images, and relative paths become file URLs next to the document. Images on disk go through
// the caller's localImageSource, which decides how the page may load them.
#pragma once

#include "MarkdownText/FileURL.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

enum class URLKind { link, image };

// Turns the file URL of a local image into the src the page can load; none: not shown. An empty
// function stands for the default, which writes the URL's absolute string.
using LocalImageSource = std::function<std::optional<std::string>(const FileURL&)>;

namespace URLResolver {

// None means: write no URL.
std::optional<std::string> resolve(std::string_view raw, URLKind kind,
                                   const std::optional<FileURL>& documentURL,
                                   const LocalImageSource& localImageSource);

// An absolute path with "." and ".." segments removed; ".." at the root stays at the root.
std::string standardizedPath(std::string_view path);

// The scheme in lower case. Controls and spaces inside the name are skipped, so "java\tscript:"
// still names its scheme; a name that does not start with a letter is none.
std::optional<std::string> scheme(std::string_view text);

} // namespace URLResolver
} // namespace quillet
