// The user's key for the AI chat service, one item per service host in the secret store:
// service "cn.ferrow.quillet.ai", account the host of the service address ("default" when the
// address has none), label "Quillet AI 整理密钥", data the trimmed key in UTF-8. The key is the
// user's secret: it lives only in the store and is never logged. Any thread but the main one:
// with the Secret Service each call is carried out on the key-store thread and blocks its caller
// until done (the main thread queues its calls there with KeychainThread::run instead).
#pragma once

#include "Support/SecretStore.hpp"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace quillet {

class AIKeychain {
public:
    static constexpr const char* service = "cn.ferrow.quillet.ai";
    static constexpr const char* label = "Quillet AI 整理密钥";

    // A write the store refused; the description names the store's message or its code.
    class KeychainError : public std::runtime_error {
    public:
        KeychainError(int status, const std::string& systemMessage);
        int status() const { return status_; }

    private:
        int status_;
    };

    static std::optional<std::string> key(const std::string& baseURL);
    // Throws KeychainError when the store refuses.
    static void save(const std::string& key, const std::string& baseURL);
    static void remove(const std::string& baseURL);

    // The account of a service address: its host, or "default".
    static std::string account(const std::string& baseURL);

    // Tests replace the store; the default is the Secret Service.
    static void useStore(std::shared_ptr<SecretStore> store);
};

} // namespace quillet
