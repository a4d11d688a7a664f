// The AI page's rules, without widgets. Every control writes one field of the model's AI
// settings at once (the model stores and applies a changed value); the page itself keeps only
// the consent, under "ai.consentAccepted", which is only ever set to true.
//
// Switching organizing on runs a queue of at most two set-up sheets: the key sheet when no key
// is stored for the service address, then the consent sheet when consent was never given. A
// sheet's action may only fill `nextSheet`; the next sheet shows once the current one is gone.
//
// Whether a key is stored is asked of the key store on its own thread (the store answers over
// the session bus), again whenever the service address changes; only the newest answer counts.
// A switch-on that comes while the answer is pending waits for it.
#pragma once

#include "Model/AppModel.hpp"

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet {

struct AISetupSheet {
    enum class Kind { key, consent };
    Kind kind = Kind::consent;
    bool enabling = false; // for `key`: opened to switch organizing on

    // The key sheet opened by the switch: saving the key goes on to switch organizing on.
    static AISetupSheet keyToSwitchOn() { return {Kind::key, true}; }
    // The key sheet opened to enter or change the key alone.
    static AISetupSheet keyAlone() { return {Kind::key, false}; }
    static AISetupSheet consent() { return {Kind::consent, false}; }
    bool operator==(const AISetupSheet&) const = default;
};

class AISettingsPresenter final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* consentKey = "ai.consentAccepted";

    struct LimitChoice {
        const char* title;
        std::int64_t tokens;
    };
    static const std::vector<LimitChoice>& limitChoices();
    // The choice holding `tokens`; none for a limit that is not offered.
    static std::optional<int> limitIndex(std::int64_t tokens);

    enum class ProgressButton { none, pause, resume, enterKey };
    static double ringFraction(const AIProgress& progress);
    // "等待中" with nothing to do, else "done / total · percent".
    static QString progressText(const AIProgress& progress);
    static std::optional<QString> pauseText(const std::optional<AIPauseReason>& pause);
    static ProgressButton progressButton(const AIProgress& progress);
    static QString title(ProgressButton button);
    // "1,234,567 token · 约 ¥2.50".
    static QString usageText(const AIProgress& progress);
    // The excluded folders of the editor's text: lines trimmed of spaces and tabs, blank ones
    // dropped.
    static std::vector<std::string> excludedPatterns(const QString& text);
    static QString clearMessage(bool enabled);
    // The threshold's steps: 0.3 to 0.9 by 0.05.
    static constexpr int thresholdSteps[2] = {6, 18};
    static QString thresholdText(double threshold);
    // The key sheet's confirm title.
    static QString keySheetTitle(bool enabling, bool consentGiven);
    // The model picker's choices: the tested ids and the current model, once each, sorted.
    static QStringList modelChoices(const std::vector<std::string>& models, const std::string& current);

    static bool consentAccepted();

    explicit AISettingsPresenter(AppModel& model, QObject* parent = nullptr);

    AppModel& model() { return model_; }
    const AISettings& settings() const { return model_.aiSettings(); }

    // The page came on screen: the key's presence and the excluded folders are read anew.
    void appear();

    // --- switching on and the set-up sheets
    void setEnabled(bool on);
    const std::optional<AISetupSheet>& sheet() const { return sheet_; }
    const std::optional<AISetupSheet>& nextSheet() const { return nextSheet_; }
    QString keySheetTitle(const AISetupSheet& sheet) const;
    // The key sheet stored a key.
    void keySaved(const AISetupSheet& sheet);
    // The consent sheet's "同意并开启".
    void acceptConsent();
    // The sheet shown is gone: the next one in the queue, if any, shows.
    void sheetDismissed();
    // "填写密钥…" of the progress row.
    void requestKeyEntry();
    void pressProgressButton();

    // --- the controls
    void setMonthlyLimit(std::int64_t tokens);
    void setPauseOnBattery(bool pause);
    void setThreshold(double threshold);
    void setInputPrice(double price);
    void setOutputPrice(double price);
    const QString& excludedText() const { return excludedText_; }
    void setExcludedText(const QString& text);
    void clearResults() { model_.clearAIResults(); }

    // --- the service
    bool hasKey() const { return hasKey_; }
    bool isCheckingKey() const { return isCheckingKey_; }
    bool isEditingService() const { return isEditingService_; }
    void toggleServiceEditor();
    void setBaseURL(const QString& address);
    void setModel(const QString& id);
    const QString& keyInput() const { return keyInput_; }
    void setKeyInput(const QString& text);
    bool canSaveKey() const;
    // Stores the typed key for the address, then tests it. An address the key may not travel to
    // stores nothing.
    void saveKey();
    void deleteKey();
    bool canTest() const { return hasKey_ && !isTesting_; }
    // Lists the service's models with the stored key; nothing without one.
    void test();
    bool isTesting() const { return isTesting_; }
    const std::vector<std::string>& models() const { return models_; }
    const std::optional<QString>& testMessage() const { return testMessage_; }

signals:
    void changed();
    // `sheet` now holds a sheet to show.
    void sheetRequested();

private:
    template <class F> void edit(F change);
    void refreshHasKey();
    void present(const AISetupSheet& sheet);

    AppModel& model_;
    std::string lastBaseURL_;
    bool hasKey_ = false;
    bool isCheckingKey_ = false;
    bool pendingEnable_ = false;
    std::uint64_t keyLookups_ = 0;
    std::optional<AISetupSheet> sheet_;
    std::optional<AISetupSheet> nextSheet_;
    QString excludedText_;
    bool isEditingService_ = false;
    QString keyInput_;
    bool isTesting_ = false;
    std::vector<std::string> models_;
    std::optional<QString> testMessage_;
};

} // namespace quillet
