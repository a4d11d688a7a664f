// What the user configures for AI organizing: on or off, which chat service and model, the
// monthly token budget, the battery rule, the folders never sent, the confidence below which
// AI tags wait for confirmation, and the prices of the cost estimate. Stored by the
// application as JSON under "ai.settings"; decoding needs all nine keys, so settings written
// before a key existed fall back to the defaults as a whole.
#pragma once

#include "LibraryCore/Models/JSONCoding.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace quillet {

struct AISettings {
    // The default service's API address; a setting the user may change.
    static constexpr const char* defaultBaseURL = "https://api.deepseek.com";
    static const std::vector<std::string>& defaultExcludedPatterns();

    bool enabled = false;
    std::string baseURL = defaultBaseURL;
    std::string model = "deepseek-flash";
    std::int64_t monthlyTokenLimit = 2'000'000;
    bool pauseOnBattery = true;
    std::vector<std::string> excludedPatterns = defaultExcludedPatterns();
    double pendingThreshold = 0.6;
    double inputPricePerMillion = 2.0;
    double outputPricePerMillion = 3.0;

    bool operator==(const AISettings&) const = default;
};

void to_json(JSON& json, const AISettings& settings);
// Every key is required with a value of its type; anything else throws DecodingError.
void from_json(const JSON& json, AISettings& settings);

} // namespace quillet
