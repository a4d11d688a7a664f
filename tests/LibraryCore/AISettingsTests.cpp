#include "LibraryCore/Models/AIProgress.hpp"
#include "LibraryCore/Models/AISettings.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(AISettingsTest, RoundTripsAndRefusesAnyMissingOrMistypedKey) {
    AISettings settings;
    settings.enabled = true;
    settings.monthlyTokenLimit = 5'000'000'000;
    settings.excludedPatterns = {"私密", ".ssh"};
    settings.pendingThreshold = 0.75;
    auto text = encodeJSONText(settings);
    EXPECT_EQ(decodeJSONText<AISettings>(text), settings);
    EXPECT_EQ(decodeJSONText<AISettings>(encodeJSONText(AISettings())), AISettings());

    // Settings written before a key existed decode to nothing, so the defaults apply as a whole.
    for (const char* key :
         {"enabled", "baseURL", "model", "monthlyTokenLimit", "pauseOnBattery", "excludedPatterns",
          "pendingThreshold", "inputPricePerMillion", "outputPricePerMillion"}) {
        JSON missing = JSON(settings);
        missing.erase(key);
        EXPECT_FALSE(decodeJSONText<AISettings>(missing.dump())) << key;
    }
    JSON mistyped = JSON(settings);
    mistyped["pauseOnBattery"] = 1;
    EXPECT_FALSE(decodeJSONText<AISettings>(mistyped.dump()));
}

TEST(AISettingsTest, TheDefaultsAndTheOrderOfPatternsMatter) {
    AISettings defaults;
    EXPECT_FALSE(defaults.enabled);
    EXPECT_EQ(defaults.model, "deepseek-flash");
    EXPECT_EQ(defaults.monthlyTokenLimit, 2'000'000);
    EXPECT_EQ(defaults.excludedPatterns, (std::vector<std::string>{".ssh", ".gnupg", ".aws", "secrets",
                                                                   "secret", "private", "私密", "密码"}));
    AISettings reordered = defaults;
    std::swap(reordered.excludedPatterns[0], reordered.excludedPatterns[1]);
    EXPECT_NE(reordered, defaults);
}

TEST(AISettingsTest, PauseReasonsRoundTripByTheirExactNamesAndShowTheirSentences) {
    const std::pair<const char*, const char*> rows[] = {
        {"disabled", "AI 整理未开启"},
        {"noKey", "还没有填写 API 密钥"},
        {"offline", "网络不可用，联网后继续"},
        {"onBattery", "正在使用电池，接上电源后继续"},
        {"lowPower", "低电量模式下暂停"},
        {"budgetReached", "已达到本月用量上限"},
        {"invalidKey", "API 密钥无效，请在设置里检查"},
        {"insufficientBalance", "账户余额不足"},
        {"userPaused", "已暂停"},
    };
    ASSERT_EQ(std::size(rows), allAIPauseReasons.size());
    for (std::size_t i = 0; i < allAIPauseReasons.size(); ++i) {
        EXPECT_EQ(storedName(allAIPauseReasons[i]), rows[i].first);
        EXPECT_EQ(message(allAIPauseReasons[i]), rows[i].second);
        EXPECT_EQ(aiPauseReasonFromStored(rows[i].first), allAIPauseReasons[i]);
    }
    EXPECT_EQ(aiPauseReasonFromStored("BudgetReached"), std::nullopt);
    EXPECT_EQ(aiPauseReasonFromStored(""), std::nullopt);
    EXPECT_EQ(AIProgress(), (AIProgress{0, 0, false, std::nullopt, 0, 0, std::nullopt}));
}

} // namespace
} // namespace quillet
