/*
 * Decodes the protobuf wire format without a schema into a flat list of numbered fields in input
 * order. parse() reads a key, lets readValue take the value its wire type calls for, and gives up
 * the whole message at the first damaged field. Nested messages stay raw bytes until message() or
 * messages() parses them. Single lookups search from the back, so the last occurrence of a field
 * wins.
 */
#include "LibraryCore/AppleNotes/ProtoMessage.hpp"

#include "Platform/Unicode.hpp"

#include <string_view>

namespace quillet {
namespace {

// A cursor over borrowed bytes, which must outlive it. Reads check the remaining length before
// they advance, so position_ never passes the end and remaining() cannot wrap around.
class WireReader {
public:
    explicit WireReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool atEnd() const { return position_ >= bytes_.size(); }
    std::size_t remaining() const { return bytes_.size() - position_; }

    // At most ten bytes; bits past the 64th are dropped, a tenth byte asking for more fails.
    std::optional<std::uint64_t> varint() {
        // Seven bits per byte, lowest first: AC 02 gives 0x2C + (2 << 7) = 44 + 256 = 300.
        std::uint64_t value = 0;
        for (int index = 0; index < 10; ++index) {
            if (atEnd()) return std::nullopt;
            const std::uint8_t byte = bytes_[position_++];
            // Nine bytes fill 63 bits, so only the lowest bit of the tenth still fits.
            if (index < 9)
                value |= std::uint64_t(byte & 0x7F) << (7 * index);
            else
                value |= std::uint64_t(byte & 0x01) << 63;
            if (!(byte & 0x80)) return value;
        }
        return std::nullopt;
    }

    // Lowest byte first: 2C 01 00 00 gives 44 + 256 = 300. On short input the position does not
    // move.
    std::optional<std::uint64_t> littleEndian(std::size_t width) {
        if (remaining() < width) return std::nullopt;
        std::uint64_t value = 0;
        for (std::size_t index = 0; index < width; ++index)
            value |= std::uint64_t(bytes_[position_ + index]) << (8 * index);
        position_ += width;
        return value;
    }

    std::optional<std::span<const std::uint8_t>> take(std::uint64_t length) {
        // Compared in 64 bits before the narrowing casts, and without adding to the position, so a
        // huge length cannot overflow.
        if (length > remaining()) return std::nullopt;
        const auto piece = bytes_.subspan(position_, static_cast<std::size_t>(length));
        position_ += static_cast<std::size_t>(length);
        return piece;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

std::optional<ProtoMessage::Value> readValue(WireReader& reader, std::uint64_t wireType) {
    using Kind = ProtoMessage::Value::Kind;
    ProtoMessage::Value value;
    switch (wireType) {
    case 0: {
        auto number = reader.varint();
        if (!number) return std::nullopt;
        value.kind = Kind::varint;
        value.number = *number;
        return value;
    }
    case 1:
    // Both widths end up as Kind::fixed with the raw bits in `number`; the width is not kept.
    case 5: {
        auto number = reader.littleEndian(wireType == 1 ? 8 : 4);
        if (!number) return std::nullopt;
        value.kind = Kind::fixed;
        value.number = *number;
        return value;
    }
    case 2: {
        auto length = reader.varint();
        if (!length) return std::nullopt;
        auto payload = reader.take(*length);
        if (!payload) return std::nullopt;
        value.kind = Kind::bytes;
        // Copied, so the message does not depend on the input buffer.
        value.bytes.assign(payload->begin(), payload->end());
        return value;
    }
    default:
        return std::nullopt; // groups (3, 4) and the undefined types 6 and 7
    }
}

} // namespace

// Empty input is a valid message without fields.
std::optional<ProtoMessage> ProtoMessage::parse(std::span<const std::uint8_t> bytes) {
    ProtoMessage message;
    WireReader reader(bytes);
    while (!reader.atEnd()) {
        auto key = reader.varint();
        if (!key) return std::nullopt;
        // The low three bits are the wire type, the rest the field number: key 0x12 is type 2,
        // field 2.
        auto value = readValue(reader, *key & 0x7);
        if (!value) return std::nullopt;
        message.fields_.push_back(Field{*key >> 3, std::move(*value)});
    }
    return message;
}

// Fields of that number with another wire type are passed over. The 64 bits are reinterpreted as
// signed, so all ones reads as -1.
std::optional<std::int64_t> ProtoMessage::integer(std::uint64_t n) const {
    for (auto field = fields_.rbegin(); field != fields_.rend(); ++field)
        if (field->number == n && field->value.kind == Value::Kind::varint)
            return static_cast<std::int64_t>(field->value.number);
    return std::nullopt;
}

std::vector<ProtoMessage::Bytes> ProtoMessage::allBytes(std::uint64_t n) const {
    std::vector<Bytes> payloads;
    for (const Field& field : fields_)
        if (field.number == n && field.value.kind == Value::Kind::bytes)
            payloads.push_back(field.value.bytes);
    return payloads;
}

// The pointer leads into this message's own field list and is valid only as long as that list is
// unchanged.
const ProtoMessage::Bytes* ProtoMessage::lastBytes(std::uint64_t n) const {
    for (auto field = fields_.rbegin(); field != fields_.rend(); ++field)
        if (field->number == n && field->value.kind == Value::Kind::bytes) return &field->value.bytes;
    return nullptr;
}

// Nothing when the field is absent or its last payload does not parse; earlier occurrences are not
// tried.
std::optional<ProtoMessage> ProtoMessage::message(std::uint64_t n) const {
    const Bytes* payload = lastBytes(n);
    if (!payload) return std::nullopt;
    return parse(*payload);
}

std::vector<ProtoMessage> ProtoMessage::messages(std::uint64_t n) const {
    std::vector<ProtoMessage> parsed;
    // Payloads that do not parse are left out, so positions here need not match those of
    // allBytes().
    for (const Field& field : fields_)
        if (field.number == n && field.value.kind == Value::Kind::bytes)
            if (auto message = parse(field.value.bytes)) parsed.push_back(std::move(*message));
    return parsed;
}

std::string repairedUTF8(std::span<const std::uint8_t> bytes) {
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (unicode::isValidUTF8(raw)) return std::string(raw);
    std::string text;
    text.reserve(raw.size());
    // The loop has no step of its own: nextCodePoint advances `index`.
    for (std::size_t index = 0; index < raw.size();)
        unicode::appendCodePoint(text, unicode::nextCodePoint(raw, index));
    return text;
}

} // namespace quillet
