// The stand-in's state: what the loop will read when it is built. Its progress carries only the
// reasons to wait that need nothing but this state, in the loop's order of testing.
#include "LibraryCore/Service/AITagger.hpp"

#include "Platform/Unicode.hpp"

namespace quillet {

void AITagger::configure(const AISettings& settings, const std::optional<std::string>& apiKey) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        settings_ = settings;
        apiKey_.reset();
        if (apiKey) {
            const std::string_view trimmed = unicode::trimmed(*apiKey);
            if (!trimmed.empty()) apiKey_ = std::string(trimmed);
        }
    }
    wakeRequested_ = true;
}

void AITagger::setPaused(bool paused) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        paused_ = paused;
    }
    wakeRequested_ = true;
}

AIProgress AITagger::currentProgress() const {
    std::lock_guard<std::mutex> guard(mutex_);
    AIProgress progress;
    if (!settings_.enabled)
        progress.pause = AIPauseReason::disabled;
    else if (paused_)
        progress.pause = AIPauseReason::userPaused;
    else if (!apiKey_)
        progress.pause = AIPauseReason::noKey;
    return progress;
}

AISettings AITagger::settings() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return settings_;
}

std::optional<std::string> AITagger::apiKey() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return apiKey_;
}

} // namespace quillet
