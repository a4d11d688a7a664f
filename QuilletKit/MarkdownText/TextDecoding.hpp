// The system's one way from the bytes of a text file to text and back. Files may be UTF-8 (with
// or without a byte-order mark), UTF-16 with a byte-order mark, or GB 18030; binary files are
// refused. Text handed out by decodeWithFormat has line-feed line ends only; encode restores
// CR LF, the encoding and the byte-order mark from the format. A file in none of these is
// decoded for editing in the legacy encoding it is written in, so that saving it keeps every
// byte the user did not touch; what cannot be decoded exactly is marked lossy and never
// encoded. Pure; any thread.
#pragma once

#include "MarkdownText/TextFormat.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quillet::TextDecoding {

struct Decoded {
    std::string text; // line feeds only
    TextFormat format;
};

// Empty data is the empty text; none for binary data and for UTF-16 that does not convert.
// Line ends are left as they are.
std::optional<std::string> decode(std::string_view bytes);
// The same, taking the bytes: UTF-8 without a byte-order mark (nearly every file) is its own
// text, handed back without a copy.
std::optional<std::string> decodeOwned(std::string bytes);

// None exactly when decode gives none. Bytes that are neither UTF-8 nor GB 18030 are decoded
// in the legacy encoding that reproduces them exactly (the charset detector's choice, else
// Windows-1252 or Latin-1); damaged UTF-8 gives the text decode gives, with a lossy format.
std::optional<Decoded> decodeWithFormat(std::string_view bytes);

// None when the text cannot be represented in the format's encoding (or is not valid UTF-8),
// and for a lossy format.
std::optional<std::string> encode(std::string_view text, const TextFormat& format);

} // namespace quillet::TextDecoding
