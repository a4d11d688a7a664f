// The generic-password store behind the AI key: items keyed by service and account, each with
// a label and secret bytes. Status codes are the store's own; 0 is success and `notFound` means
// no item matched. The application's store is the desktop's Secret Service; tests use a fake.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace quillet {

class SecretStore {
public:
    struct Status {
        int code = 0;
        std::string message; // the store's own text for the code; may be empty
    };
    static constexpr int success = 0;
    static constexpr int notFound = 1;
    // The store did not answer in time (it is stuck, or waits on something that never comes).
    static constexpr int noAnswer = 2;

    virtual ~SecretStore() = default;
    virtual std::optional<std::string> read(const std::string& service, const std::string& account) = 0;
    // Replaces the data of an existing item, keeping its label; `notFound` when there is none.
    virtual Status update(const std::string& service, const std::string& account,
                          const std::string& data) = 0;
    virtual Status add(const std::string& service, const std::string& account, const std::string& label,
                       const std::string& data) = 0;
    virtual void remove(const std::string& service, const std::string& account) = 0;

    // The Secret Service through qtkeychain, with its plaintext fallback switched off. Its
    // operations run on the key-store thread (KeychainThread) and block the caller until they
    // are done, at most about the thread's patience per job.
    static std::shared_ptr<SecretStore> secretService();
};

} // namespace quillet
