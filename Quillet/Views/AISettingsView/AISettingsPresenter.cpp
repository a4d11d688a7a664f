/*
 * Holds the state and rules of the AI settings page between its view and AppModel. Static helpers
 * turn progress and limits into texts and button choices, while the setters for stored settings go
 * through edit(), which writes a changed copy back to the model. Key store access runs on the
 * key-store thread and answers later, so hasKey_ is a cached result guarded by a lookup counter.
 * Switching on passes through key, consent and enabling in that order, with sheet_ and nextSheet_
 * carrying the steps from one sheet to the next.
 */
#include "Views/AISettingsView/AISettingsPresenter.hpp"

#include "LibraryCore/AI/ChatClient.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "Model/Preferences.hpp"
#include "Support/AIKeychain.hpp"
#include "Support/BackgroundCall.hpp"
#include "Support/KeychainThread.hpp"
#include "Views/SettingsView/ScanSettingsPresenter.hpp"
#include "Views/Sheets/SheetText.hpp"
#include "Views/TagViews/AIProgressText.hpp"
#include "Views/WhenFinished.hpp"

#include <QLocale>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <set>

namespace quillet {
namespace {

QString grouped(std::int64_t number) {
    return QLocale().toString(qlonglong(number));
}

} // namespace

const std::vector<AISettingsPresenter::LimitChoice>& AISettingsPresenter::limitChoices() {
    static const std::vector<LimitChoice> choices{
        {"50 万 token", 500'000},
        {"200 万 token", 2'000'000},
        {"1000 万 token", 10'000'000},
        {"5000 万 token", 50'000'000},
    };
    return choices;
}

// Matches exact amounts only: 2,000,000 gives index 1, while 3,000,000 gives none, so a stored
// limit outside the list selects no choice.
std::optional<int> AISettingsPresenter::limitIndex(std::int64_t tokens) {
    const auto& choices = limitChoices();
    for (std::size_t n = 0; n < choices.size(); ++n)
        if (choices[n].tokens == tokens) return int(n);
    return std::nullopt;
}

// A total of 0 gives 0 instead of a division by zero; 3 done of 12 gives 0.25.
double AISettingsPresenter::ringFraction(const AIProgress& progress) {
    return progress.total < 1 ? 0 : double(progress.done) / double(progress.total);
}

QString AISettingsPresenter::progressText(const AIProgress& progress) {
    if (progress.total < 1) return QStringLiteral("等待中");
    return grouped(progress.done) + " / " + grouped(progress.total) + " · " + percentText(progress);
}

std::optional<QString> AISettingsPresenter::pauseText(const std::optional<AIPauseReason>& pause) {
    if (!pause) return std::nullopt;
    switch (*pause) {
    case AIPauseReason::disabled:
        return QStringLiteral("未开启");
    case AIPauseReason::noKey:
        return QStringLiteral("还没填写密钥");
    case AIPauseReason::offline:
        return QStringLiteral("离线，联网后继续");
    case AIPauseReason::onBattery:
        return QStringLiteral("设备充电时可启动");
    case AIPauseReason::lowPower:
        return QStringLiteral("低电量模式暂停");
    case AIPauseReason::budgetReached:
        return QStringLiteral("已达本月上限");
    case AIPauseReason::invalidKey:
        return QStringLiteral("密钥无效");
    case AIPauseReason::insufficientBalance:
        return QStringLiteral("账户余额不足");
    case AIPauseReason::userPaused:
        return QStringLiteral("已暂停");
    }
    return std::nullopt;
}

// Without a pause reason the button offers pausing, even when nothing is queued yet.
// pressProgressButton() asks this same function, so label and action follow one rule.
AISettingsPresenter::ProgressButton AISettingsPresenter::progressButton(const AIProgress& progress) {
    if (!progress.pause) return ProgressButton::pause;
    switch (*progress.pause) {
    case AIPauseReason::userPaused:
        return ProgressButton::resume;
    case AIPauseReason::noKey:
    case AIPauseReason::invalidKey:
        return ProgressButton::enterKey;
    case AIPauseReason::disabled:
    case AIPauseReason::offline:
    case AIPauseReason::onBattery:
    case AIPauseReason::lowPower:
    case AIPauseReason::budgetReached:
    case AIPauseReason::insufficientBalance:
        return ProgressButton::none; // nothing a click here could change
    }
    return ProgressButton::none;
}

QString AISettingsPresenter::title(ProgressButton button) {
    switch (button) {
    case ProgressButton::none:
        return {};
    case ProgressButton::pause:
        return QStringLiteral("暂停");
    case ProgressButton::resume:
        return QStringLiteral("继续");
    case ProgressButton::enterKey:
        return QStringLiteral("填写密钥…");
    }
    return {};
}

// The token count is grouped by the user's locale, but asprintf formats the cost with a point as
// decimal separator in every locale.
QString AISettingsPresenter::usageText(const AIProgress& progress) {
    return grouped(progress.monthTokens) + QStringLiteral(" token · 约 ¥") +
           QString::asprintf("%.2f", progress.monthCost);
}

std::vector<std::string> AISettingsPresenter::excludedPatterns(const QString& text) {
    return ScanSettingsPresenter::lines(text);
}

QString AISettingsPresenter::clearMessage(bool enabled) {
    return enabled ? QStringLiteral("AI 整理还开着，清除后会从头重新整理。")
                   : QStringLiteral("清除后，下次开启 AI 整理会重新处理。");
}

QString AISettingsPresenter::thresholdText(double threshold) {
    return percentString(threshold);
}

// The button names what saving leads to: just storing the key, switching on directly, or moving on
// to the consent sheet when consent is still owed.
QString AISettingsPresenter::keySheetTitle(bool enabling, bool consentGiven) {
    if (!enabling) return QStringLiteral("保存");
    return consentGiven ? QStringLiteral("保存并开启") : QStringLiteral("下一步");
}

QStringList AISettingsPresenter::modelChoices(const std::vector<std::string>& models,
                                              const std::string& current) {
    // The set sorts the ids and drops duplicates. The current model is added even if the service
    // does not list it, so the selection is not lost: b, a, b with current c gives a, b, c.
    std::set<std::string> unique(models.begin(), models.end());
    unique.insert(current);
    QStringList choices;
    for (const auto& id : unique)
        choices << QString::fromStdString(id);
    return choices;
}

bool AISettingsPresenter::consentAccepted() {
    // A missing entry counts as not accepted.
    return Preferences::settings().value(consentKey, false).toBool();
}

AISettingsPresenter::AISettingsPresenter(AppModel& model, QObject* parent)
    : QObject(parent), model_(model), lastBaseURL_(model.aiSettings().baseURL) {
    connect(&model_, &AppModel::aiSettingsChanged, this, [this] {
        // Keys are looked up by service address, so only a changed address calls for a new lookup;
        // other edits just refresh the view.
        if (model_.aiSettings().baseURL != lastBaseURL_) {
            lastBaseURL_ = model_.aiSettings().baseURL;
            refreshHasKey();
        }
        Q_EMIT changed();
    });
    connect(&model_, &AppModel::aiProgressChanged, this, &AISettingsPresenter::changed);
}

void AISettingsPresenter::appear() {
    lastBaseURL_ = model_.aiSettings().baseURL;
    refreshHasKey();
    // The text is rebuilt from the stored patterns here and not on each settings change, which
    // would rewrite what the user is typing.
    excludedText_ = ScanSettingsPresenter::joined(model_.aiSettings().excludedPatterns);
    Q_EMIT changed();
}

// Starts from the model's present settings and hands the whole set back, so fields that the change
// does not touch keep their values.
template <class F> void AISettingsPresenter::edit(F change) {
    AISettings settings = model_.aiSettings();
    change(settings);
    model_.setAISettings(settings);
}

void AISettingsPresenter::refreshHasKey() {
    // Each lookup takes a new number, and only the latest may report. If lookup 1 is still running
    // when a changed address starts lookup 2, answer 1 is dropped and isCheckingKey_ stays true
    // until answer 2 arrives.
    const std::uint64_t lookup = ++keyLookups_;
    isCheckingKey_ = true;
    auto asking = KeychainThread::shared().run(
        [address = model_.aiSettings().baseURL] { return AIKeychain::key(address).has_value(); });
    whenFinished(asking, this, [this, lookup](const Outcome<bool>& found) {
        if (lookup != keyLookups_) return;
        // A failed lookup counts as no key.
        hasKey_ = found.ok() && *found.value;
        isCheckingKey_ = false;
        Q_EMIT changed();
        // A switch-on that arrived during the lookup is replayed now. isCheckingKey_ is already
        // false, so setEnabled() decides on the fresh hasKey_ instead of postponing again.
        if (pendingEnable_) {
            pendingEnable_ = false;
            setEnabled(true);
        }
    });
}

void AISettingsPresenter::present(const AISetupSheet& sheet) {
    sheet_ = sheet;
    Q_EMIT sheetRequested();
}

void AISettingsPresenter::setEnabled(bool on) {
    if (!on) {
        // Switching off also drops a postponed switch-on; otherwise the running lookup would turn
        // the feature on again when it ends.
        pendingEnable_ = false;
        edit([](AISettings& settings) { settings.enabled = false; });
        return;
    }
    // hasKey_ may be out of date until the lookup ends, so the request waits rather than asking
    // for a key that may already be stored.
    if (isCheckingKey_) {
        pendingEnable_ = true;
        return;
    }
    if (!hasKey_) return present(AISetupSheet::keyToSwitchOn());
    if (!consentAccepted()) return present(AISetupSheet::consent());
    edit([](AISettings& settings) { settings.enabled = true; });
}

QString AISettingsPresenter::keySheetTitle(const AISetupSheet& sheet) const {
    return keySheetTitle(sheet.enabling, consentAccepted());
}

void AISettingsPresenter::keySaved(const AISetupSheet& sheet) {
    // This lookup answers later, so the code below relies on the key having just been saved and
    // does not consult hasKey_.
    refreshHasKey();
    if (!sheet.enabling) return;
    if (!consentAccepted()) {
        // Consent is queued instead of presented at once; sheetDismissed() opens it after the key
        // sheet has gone.
        nextSheet_ = AISetupSheet::consent();
        return;
    }
    edit([](AISettings& settings) { settings.enabled = true; });
}

void AISettingsPresenter::acceptConsent() {
    // Consent is recorded before the feature goes on, so later calls to setEnabled() skip the
    // sheet.
    Preferences::settings().setValue(consentKey, true);
    edit([](AISettings& settings) { settings.enabled = true; });
}

void AISettingsPresenter::sheetDismissed() {
    // Promotes the queued sheet, or clears sheet_ when none waits. The queue is emptied before the
    // signal, so dismissing the next sheet does not reopen it.
    sheet_ = nextSheet_;
    nextSheet_.reset();
    if (sheet_) Q_EMIT sheetRequested();
}

void AISettingsPresenter::requestKeyEntry() {
    present(AISetupSheet::keyAlone());
}

void AISettingsPresenter::pressProgressButton() {
    switch (progressButton(model_.aiProgress())) {
    case ProgressButton::none:
        break;
    case ProgressButton::pause:
        model_.setAIPaused(true);
        break;
    case ProgressButton::resume:
        model_.setAIPaused(false);
        break;
    case ProgressButton::enterKey:
        requestKeyEntry();
        break;
    }
}

void AISettingsPresenter::setMonthlyLimit(std::int64_t tokens) {
    edit([tokens](AISettings& settings) { settings.monthlyTokenLimit = tokens; });
}

void AISettingsPresenter::setPauseOnBattery(bool pause) {
    edit([pause](AISettings& settings) { settings.pauseOnBattery = pause; });
}

void AISettingsPresenter::setThreshold(double threshold) {
    // Thresholds move in steps of 0.05, counted in twentieths: 0.83 × 20 = 16.6 rounds to 17,
    // stored as 0.85 if 17 lies within thresholdSteps, whose two entries bound the range.
    const double step =
        std::clamp(std::round(threshold * 20), double(thresholdSteps[0]), double(thresholdSteps[1]));
    edit([step](AISettings& settings) { settings.pendingThreshold = step / 20; });
}

void AISettingsPresenter::setInputPrice(double price) {
    edit([price](AISettings& settings) { settings.inputPricePerMillion = price; });
}

void AISettingsPresenter::setOutputPrice(double price) {
    edit([price](AISettings& settings) { settings.outputPricePerMillion = price; });
}

void AISettingsPresenter::setExcludedText(const QString& text) {
    // Keeps the text exactly as typed, while the model receives only the patterns parsed from it.
    excludedText_ = text;
    const auto patterns = excludedPatterns(text);
    edit([&patterns](AISettings& settings) { settings.excludedPatterns = patterns; });
}

void AISettingsPresenter::toggleServiceEditor() {
    isEditingService_ = !isEditingService_;
    Q_EMIT changed();
}

void AISettingsPresenter::setBaseURL(const QString& address) {
    edit([address = address.toStdString()](AISettings& settings) { settings.baseURL = address; });
}

void AISettingsPresenter::setModel(const QString& id) {
    edit([id = id.toStdString()](AISettings& settings) { settings.model = id; });
}

void AISettingsPresenter::setKeyInput(const QString& text) {
    keyInput_ = text;
    Q_EMIT changed();
}

bool AISettingsPresenter::canSaveKey() const {
    return SheetText::hasText(keyInput_);
}

void AISettingsPresenter::saveKey() {
    if (!canSaveKey()) return;
    // Read once, so the address that is checked is also the one the key is filed under, even if
    // the setting changes while the save is running.
    const std::string address = model_.aiSettings().baseURL;
    // The key goes nowhere a request with it may not go: plain http leaves only to this machine.
    try {
        (void)ChatClient(SheetText::trimmedSpacesAndTabs(QString::fromStdString(address)), "", "",
                         ChatClient::Session::ephemeral())
            .address("models");
    } catch (const ChatClient::ChatError& refusal) {
        testMessage_ = "连接失败：" + QString::fromStdString(refusal.description());
        Q_EMIT changed();
        return;
    }
    auto saving = KeychainThread::shared().run(
        [key = keyInput_.toStdString(), address] { AIKeychain::save(key, address); });
    whenFinished(saving, this, [this](const Outcome<void>& saved) {
        // On failure the input stays in place, so the user can try again without retyping the key.
        if (!saved.ok()) {
            testMessage_ = QString::fromStdString(saved.error);
            Q_EMIT changed();
            return;
        }
        keyInput_.clear();
        refreshHasKey();
        model_.applyAISettings();
        // test() reads the key from the store itself, so it need not wait for the lookup started
        // above.
        test();
    });
}

void AISettingsPresenter::deleteKey() {
    auto removing = KeychainThread::shared().run(
        [address = model_.aiSettings().baseURL] { AIKeychain::remove(address); });
    whenFinished(removing, this, [this](const Outcome<void>&) {
        // The outcome is not inspected; the new lookup shows whether a key is still there.
        refreshHasKey();
        model_.applyAISettings();
    });
}

void AISettingsPresenter::test() {
    // The lambda captures nothing, since a coroutine outlives the temporary lambda but keeps its
    // own copies of the parameters. The QPointer turns null if the presenter is destroyed, hence
    // the check after each wait.
    [](QPointer<AISettingsPresenter> self, std::string address) -> QCoro::Task<> {
        auto reading = KeychainThread::shared().run([address] { return AIKeychain::key(address); });
        auto key = co_await reading;
        // The outer value is the call's result and the inner one the key itself; with either
        // missing, the test ends silently and leaves the last message in place.
        if (!self || !key.ok() || !*key.value) co_return;
        self->isTesting_ = true;
        Q_EMIT self->changed();
        auto listing = BackgroundCall::run(BackgroundCall::Lane::aiService, [address, stored = **key.value] {
            return LibraryService::availableModels(address, stored);
        });
        auto listed = co_await listing;
        if (!self) co_return;
        // Cleared ahead of the error branch, so a failed listing also ends the testing state.
        self->isTesting_ = false;
        if (!listed.ok()) {
            self->testMessage_ = "连接失败：" + QString::fromStdString(listed.error);
            Q_EMIT self->changed();
            co_return;
        }
        self->models_ = *listed.value;
        QStringList ids;
        for (const auto& id : self->models_)
            ids << QString::fromStdString(id);
        self->testMessage_ = QStringLiteral("连接正常，可用模型：") + ids.join(QStringLiteral("、"));
        // The model is read after the wait, so a choice made during the listing counts. Settings
        // are written only if chooseModel() picks a different id.
        const std::string current = self->model_.aiSettings().model;
        const std::string chosen = AppModel::chooseModel(current, self->models_);
        if (chosen != current) self->setModel(QString::fromStdString(chosen));
        Q_EMIT self->changed();
    }(this, model_.aiSettings().baseURL);
}

} // namespace quillet
