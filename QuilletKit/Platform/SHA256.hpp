// SHA-256 content hashes, written everywhere as 64 lower-case hexadecimal digits.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quillet {

class SHA256 {
public:
    SHA256();
    ~SHA256();
    SHA256(const SHA256&) = delete;
    SHA256& operator=(const SHA256&) = delete;

    void update(std::string_view bytes);
    // The digest in lower-case hexadecimal; the hasher is spent afterwards.
    std::string finalizeHex();

    static std::string hex(std::string_view bytes);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quillet
