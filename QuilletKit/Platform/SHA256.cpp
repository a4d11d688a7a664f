/*
 * Computes SHA-256 through OpenSSL's EVP interface: bytes are fed in pieces to one context, and
 * finishing it yields the hex text.
 */
#include "Platform/SHA256.hpp"

#include <openssl/evp.h>
#include <stdexcept>

namespace quillet {

struct SHA256::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

SHA256::SHA256() : state_(std::make_unique<State>()) {
    // If this throws, the already built state_ is still destroyed and frees the context.
    if (!state_->context || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

// Defined here, where State is complete, as unique_ptr needs to delete it.
SHA256::~SHA256() = default;

void SHA256::update(std::string_view bytes) {
    EVP_DigestUpdate(state_->context, bytes.data(), bytes.size());
}

std::string SHA256::finalizeHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->context, digest, &length);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, so the byte 0xAF becomes "af".
        out.push_back(digits[digest[i] >> 4]);
        out.push_back(digits[digest[i] & 0xF]);
    }
    return out;
}

std::string SHA256::hex(std::string_view bytes) {
    SHA256 hasher;
    hasher.update(bytes);
    return hasher.finalizeHex();
}

} // namespace quillet
