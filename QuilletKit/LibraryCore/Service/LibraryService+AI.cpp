// The application's road to the AI organizer: its settings and key, the user's pause, its
// progress, wiping what it produced, and the model list of a service. The excluded folder
// patterns also go to the index, where the command-line tool and the MCP server read them.
#include "LibraryCore/AI/ChatClient.hpp"
#include "LibraryCore/Models/SharedSettingsKey.hpp"
#include "LibraryCore/Recordings/RecordingAIError.hpp"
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

std::optional<CloudRecordingModel> LibraryService::cloudRecordingModel(const AISettings& settings,
                                                                       const std::string& apiKey) {
    const std::optional<std::string> address = CloudRecordingModel::serviceAddress(settings.baseURL);
    if (!address) return std::nullopt;
    // The tagger reaches the index through this service's executor: asked from the caller's
    // thread, never from a step on it.
    if (aiTagger_->isBudgetReached(settings.monthlyTokenLimit)) throw RecordingAIError::budgetReached();
    auto client = std::make_shared<const ChatClient>(*address, apiKey, settings.model,
                                                     ChatClient::Session::ephemeral());
    AITagger* tagger = aiTagger_.get();
    return CloudRecordingModel(std::move(client),
                               [tagger](const ChatClient::Usage& usage) { tagger->recordUsage(usage); });
}

} // namespace quillet
