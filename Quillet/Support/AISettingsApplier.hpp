// Hands AI settings and their key to the library service in the order the applications were
// started. Each application reads the key from the key store off the main thread and then
// delivers, one after another on one thread of its own, so an older application can never
// reach the service after a newer one; an application that a newer one has overtaken before it
// was delivered is dropped, since the newer one carries the newer settings and key anyway.
#pragma once

#include "LibraryCore/Models/AISettings.hpp"

#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillet {

class AISettingsApplier {
public:
    using Delivery = std::function<void(const AISettings& settings, const std::optional<std::string>& key)>;

    AISettingsApplier();
    // Waits for the applications still queued.
    ~AISettingsApplier();
    AISettingsApplier(const AISettingsApplier&) = delete;
    AISettingsApplier& operator=(const AISettingsApplier&) = delete;

    // Reads the key stored for the settings' service address and delivers both.
    void apply(AISettings settings, Delivery delivery);
    // Blocks until every queued application is delivered or dropped.
    void waitForDone();

private:
    QThreadPool queue_;
    std::shared_ptr<std::atomic<std::uint64_t>> latest_;
};

} // namespace quillet
