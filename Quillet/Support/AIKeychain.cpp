/*
 * Reads, writes and deletes the AI key through one process-wide secret store. Each operation takes
 * the store from `store()`, which creates the default on first use, and turns the service address
 * into an account name, so reading and saving agree on the item.
 */
#include "Support/AIKeychain.hpp"

#include <QString>
#include <QUrl>
#include <mutex>

namespace quillet {
namespace {

std::mutex storeMutex;
std::shared_ptr<SecretStore> currentStore;

// Returns a shared pointer, so a call in progress keeps its store alive while `useStore` swaps in
// another.
std::shared_ptr<SecretStore> store() {
    std::lock_guard guard(storeMutex);
    if (!currentStore) currentStore = SecretStore::secretService();
    return currentStore;
}

std::string describe(int status, const std::string& systemMessage) {
    if (!systemMessage.empty()) return "无法保存到钥匙串：" + systemMessage;
    return "无法保存到钥匙串（" + std::to_string(status) + "）";
}

} // namespace

AIKeychain::KeychainError::KeychainError(int status, const std::string& systemMessage)
    : std::runtime_error(describe(status, systemMessage)), status_(status) {}

std::string AIKeychain::account(const std::string& baseURL) {
    // Only the host counts: addresses that differ in path or port share one key.
    QUrl url(QString::fromStdString(baseURL), QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty()) return url.host().toStdString();
    return "default";
}

std::optional<std::string> AIKeychain::key(const std::string& baseURL) {
    auto data = store()->read(service, account(baseURL));
    if (!data) return std::nullopt;
    // Not UTF-8: no key.
    auto text = QString::fromUtf8(QByteArray::fromStdString(*data));
    // Invalid bytes decode to replacement characters, so encoding the text again no longer gives
    // the stored data.
    if (text.toUtf8().toStdString() != *data) return std::nullopt;
    return data;
}

void AIKeychain::save(const std::string& key, const std::string& baseURL) {
    // White space and line breaks at both ends, as the settings field may hand them in.
    std::string trimmed = QString::fromStdString(key).trimmed().toStdString();
    auto target = store();
    auto status = target->update(service, account(baseURL), trimmed);
    // Adding only after `notFound` replaces an existing key instead of storing a second item.
    if (status.code == SecretStore::notFound) status = target->add(service, account(baseURL), label, trimmed);
    if (status.code != SecretStore::success) throw KeychainError(status.code, status.message);
}

void AIKeychain::remove(const std::string& baseURL) {
    store()->remove(service, account(baseURL));
}

// After a null replacement the next call creates the default store again.
void AIKeychain::useStore(std::shared_ptr<SecretStore> replacement) {
    std::lock_guard guard(storeMutex);
    currentStore = std::move(replacement);
}

} // namespace quillet
