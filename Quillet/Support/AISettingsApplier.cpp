#include "Support/AISettingsApplier.hpp"

#include "Support/AIKeychain.hpp"

namespace quillet {

AISettingsApplier::AISettingsApplier() : latest_(std::make_shared<std::atomic<std::uint64_t>>(0)) {
    queue_.setMaxThreadCount(1);
    queue_.setExpiryTimeout(5000);
}

AISettingsApplier::~AISettingsApplier() {
    queue_.waitForDone();
}

void AISettingsApplier::apply(AISettings settings, Delivery delivery) {
    auto generation = ++*latest_;
    auto latest = latest_;
    queue_.start([generation, latest, settings = std::move(settings), delivery = std::move(delivery)] {
        if (generation != latest->load()) return;
        std::optional<std::string> key;
        try {
            key = AIKeychain::key(settings.baseURL);
        } catch (const std::exception&) {
        }
        // The key read may take a while; a newer application may have started meanwhile.
        if (generation != latest->load()) return;
        try {
            delivery(settings, key);
        } catch (const std::exception&) {
            // The service logs its own failures.
        }
    });
}

void AISettingsApplier::waitForDone() {
    queue_.waitForDone();
}

} // namespace quillet
