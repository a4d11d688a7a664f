// Keeping the library's AI organizer in step with the user's AI settings and key.
#include "LibraryCore/Service/LibraryService.hpp"
#include "Model/AppModel.hpp"
#include "Model/ServiceWrite.hpp"
#include "Platform/Unicode.hpp"
#include "Support/AIKeychain.hpp"
#include "Support/BackgroundCall.hpp"
#include "Support/KeychainThread.hpp"

#include <QPointer>
#include <algorithm>
#include <qcoro/qcorofuture.h>
#include <stdexcept>

namespace quillet {

void AppModel::applyAISettings() {
    std::weak_ptr<LibraryService> weakService = service_;
    aiApplier_->apply(aiSettings_,
                      [weakService](const AISettings& settings, const std::optional<std::string>& key) {
                          if (auto service = weakService.lock()) service->configureAI(settings, key);
                      });
}

QCoro::Task<> AppModel::saveAIKey(std::string baseURL, std::string key) {
    QPointer<AppModel> self(this);
    auto address = std::string(unicode::trimmed(baseURL));
    auto trimmedKey = std::string(unicode::trimmed(key));
    // The request waits on the network and the write on the key store: each on its own lane,
    // so neither holds up the library's calls.
    auto verifying = BackgroundCall::run(BackgroundCall::Lane::aiService, [address, trimmedKey] {
        return LibraryService::availableModels(address, trimmedKey);
    });
    auto verified = co_await verifying;
    if (!verified.ok()) throw std::runtime_error(verified.error);
    auto saving =
        KeychainThread::shared().run([address, trimmedKey] { AIKeychain::save(trimmedKey, address); });
    auto saved = co_await saving;
    if (!saved.ok()) throw std::runtime_error(saved.error);
    if (!self) co_return;
    auto settings = aiSettings_;
    settings.baseURL = address;
    settings.model = chooseModel(settings.model, *verified.value);
    setAISettings(settings);
    // The key may be all that changed: it reaches the service even with equal settings.
    applyAISettings();
}

std::string AppModel::chooseModel(const std::string& current, const std::vector<std::string>& ids) {
    if (ids.empty() || std::find(ids.begin(), ids.end(), current) != ids.end()) return current;
    for (const auto& id : ids)
        if (id.find("flash") != std::string::npos || id.find("chat") != std::string::npos) return id;
    return ids.front();
}

void AppModel::setAIPaused(bool paused) {
    startServiceWrite(service_, [paused](LibraryService& service) { service.setAIPaused(paused); });
}

void AppModel::clearAIResults() {
    [](QPointer<AppModel> self, std::shared_ptr<LibraryService> service) -> QCoro::Task<> {
        if (service) {
            auto clearing = BackgroundCall::run([service] { service->clearAIResults(); });
            co_await clearing;
        }
        if (self)
            self->setNotice(
                std::string("已清除全部 AI 标签、类型与摘要。手动加的和文件里写的标签不受影响。"));
    }(this, service_);
}

} // namespace quillet
