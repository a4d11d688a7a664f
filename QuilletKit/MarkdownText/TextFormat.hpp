// How a text file was stored: its encoding, whether it began with the UTF-8 byte-order mark and
// whether its lines ended with CR LF. The document writer saves an edited document with the
// format its load returned, so the file keeps the form it was read in.
#pragma once

#include <optional>
#include <string_view>

namespace quillet {

// A character encoding by its converter name. The name always points at static storage (a
// literal or the converter library's own alias table), so encodings copy and compare cheaply.
class TextEncoding {
public:
    static constexpr TextEncoding utf8() { return TextEncoding("UTF-8"); }
    // Written with the byte-order mark FF FE followed by little-endian code units.
    static constexpr TextEncoding utf16() { return TextEncoding("UTF-16"); }
    // Written with the byte-order mark FE FF followed by big-endian code units; the decoder
    // records it for files that began with FE FF so that they are saved in their own byte order.
    static constexpr TextEncoding utf16BigEndian() { return TextEncoding("UTF-16BE"); }
    static constexpr TextEncoding gb18030() { return TextEncoding("GB18030"); }

    // Any encoding the platform's converters know, by one of its names ("Shift_JIS", "latin1");
    // none for an unknown name. The known encodings above come back as themselves.
    static std::optional<TextEncoding> named(std::string_view name);

    constexpr std::string_view name() const { return name_; }
    constexpr bool operator==(const TextEncoding& other) const { return name_ == other.name_; }

private:
    constexpr explicit TextEncoding(std::string_view name) : name_(name) {}
    std::string_view name_;
};

struct TextFormat {
    TextEncoding encoding = TextEncoding::utf8();
    bool hasBOM = false;   // began with EF BB BF; a UTF-16 mark belongs to the encoding instead
    bool usesCRLF = false; // the decoded text held at least one CR LF
    // Some bytes fitted no encoding and became U+FFFD in the text (damaged UTF-8): the file's
    // own bytes cannot be written back, so encoding refuses this format and editors show
    // the text read-only.
    bool isLossy = false;

    // UTF-8 without byte-order mark, line-feed line ends.
    static const TextFormat utf8;

    constexpr bool operator==(const TextFormat&) const = default;
};

inline constexpr TextFormat TextFormat::utf8{};

} // namespace quillet
