// A URI reference after RFC 3986: parsed into its five components, resolved against a base as
// its section 5.2 says, and printed back by plain recomposition. Nothing is normalised behind
// the caller's back: no "/" is added to an empty path, case is kept, and valid percent-escapes
// stay as written, so a printed address can be compared with keys that other programs stored.
// Only what no URI may contain is repaired while parsing, as browsers do: tabs and line breaks
// are removed, and spaces, non-ASCII characters, stray "%" and other characters outside a
// component's set are percent-encoded (UTF-8).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

class Url {
public:
    struct Authority {
        std::optional<std::string> userinfo;
        std::string host; // reg-name or bracketed IP literal, as written
        std::optional<std::string> port;
        bool operator==(const Authority&) const = default;
    };

    // Characters that a component keeps as they are when percent-encoding.
    enum class Component { path, pathSegment, query, fragment, userinfo, host };

    std::optional<std::string> scheme;
    std::optional<Authority> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // None when the text cannot be a URI reference (a bad scheme-like prefix, port or IP literal).
    static std::optional<Url> parse(std::string_view text);
    // The reference parsed and resolved against `base`; without a base, the reference itself.
    static std::optional<Url> parse(std::string_view text, const Url* base);
    // The "file" URL of an absolute local path.
    static Url fileURL(const std::filesystem::path& path);

    // This reference resolved against `base` (strict resolution, dot segments removed).
    Url resolved(const Url& base) const;
    // The recomposed text.
    std::string string() const;
    std::string withoutFragment() const;

    // The scheme in lower case, or the empty text.
    std::string schemeName() const;
    // The extension of the last path segment (percent-decoded), as written; empty without one.
    std::string pathExtension() const;
    // For a "file" URL on this machine (empty or "localhost" host): the decoded path.
    std::optional<std::filesystem::path> localFilePath() const;

    // Percent-encodes every byte that the component does not allow literally ("%" included).
    static std::string percentEncoded(std::string_view text, Component component);
    // Decodes percent-escapes; none when an escape is malformed.
    static std::optional<std::string> percentDecoded(std::string_view text);

    bool operator==(const Url&) const = default;
};

} // namespace quillet
