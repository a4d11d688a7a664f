// The application's road to the AI organizer: its settings and key, the user's pause, its
// progress, wiping what it produced, and the model list of a service. The excluded folder
// patterns also go to the index, where the command-line tool and the MCP server read them.
#include "LibraryCore/AI/ChatClient.hpp"
#include "LibraryCore/Models/SharedSettingsKey.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "Platform/Unicode.hpp"

namespace quillet {

void LibraryService::configureAI(const AISettings& settings, const std::optional<std::string>& apiKey) {
    onService([&] {
        aiTagger_->configure(settings, apiKey);
        std::string patterns;
        try {
            patterns = JSON(settings.excludedPatterns).dump();
        } catch (const std::exception&) {
            return; // text that is no UTF-8 cannot be shared; the previous patterns stay
        }
        logged([&] { index_->setMeta(SharedSettingsKey::excludedPatterns, patterns); });
    });
}

void LibraryService::setAIPaused(bool paused) {
    onService([&] { aiTagger_->setPaused(paused); });
}

AIProgress LibraryService::aiProgress() {
    return onService([&] { return aiTagger_->currentProgress(); });
}

void LibraryService::clearAIResults() {
    onService([&] {
        const auto ids = logged([&] { return index_->clearAIResults(); });
        announce(ids.value_or(std::set<std::int64_t>{}), {});
        aiTagger_->poke();
    });
}

std::vector<std::string> LibraryService::availableModels(const std::string& baseURL,
                                                         const std::string& apiKey) {
    const std::string address(unicode::trimmed(baseURL, unicode::isSpaceOrTab));
    const ChatClient client(address, std::string(unicode::trimmed(apiKey)), "",
                            ChatClient::Session::ephemeral());
    return client.listModels();
}

} // namespace quillet
