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

} // namespace
} // namespace quillet
