// A minimal reader of the protocol-buffers wire format: the fields of one message by number, in
// wire order, repeated numbers kept. There is no schema; nested messages stay bytes until a
// caller asks for them, so the reader never recurses on its own and needs no depth limit.
// Malformed input (a group or undefined wire type, a varint longer than ten bytes, a length
// past the end of its buffer) makes the whole message absent.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillet {

class ProtoMessage {
public:
    using Bytes = std::vector<std::uint8_t>;

    struct Value {
        enum class Kind {
            varint, // wire type 0
            bytes,  // wire type 2
            fixed,  // wire types 1 and 5 (zero-extended)
        };
        Kind kind = Kind::varint;
        std::uint64_t number = 0; // varint and fixed
        Bytes bytes;              // bytes: a copy of the payload
    };

    struct Field {
        std::uint64_t number = 0;
        Value value;
    };

    // Empty input is a message without fields.
    static std::optional<ProtoMessage> parse(std::span<const std::uint8_t> bytes);

    // The last varint field numbered `n`, as a signed integer; other kinds are passed over.
    std::optional<std::int64_t> integer(std::uint64_t n) const;
    // Every bytes payload numbered `n`, in wire order.
    std::vector<Bytes> allBytes(std::uint64_t n) const;
    // The last bytes payload numbered `n`, when there is one.
    const Bytes* lastBytes(std::uint64_t n) const;
    // The last bytes payload numbered `n` parsed, or nothing when absent or malformed.
    std::optional<ProtoMessage> message(std::uint64_t n) const;
    // Every bytes payload numbered `n` parsed, in wire order; malformed ones are left out.
    std::vector<ProtoMessage> messages(std::uint64_t n) const;

    const std::vector<Field>& fields() const { return fields_; }

private:
    std::vector<Field> fields_;
};

// UTF-8 text of stored bytes, invalid sequences replaced by U+FFFD.
std::string repairedUTF8(std::span<const std::uint8_t> bytes);

} // namespace quillet
