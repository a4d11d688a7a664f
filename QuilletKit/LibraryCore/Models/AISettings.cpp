/*
 * Converts the AI settings to and from JSON and supplies the default excluded patterns. The nine
 * keys written are the same nine required on reading, so a new field has to be added on both sides
 * to survive a round trip. The default patterns live in one shared list that each new settings
 * value copies.
 */
#include "LibraryCore/Models/AISettings.hpp"

namespace quillet {

// The local static is built on the first call, so the list is ready even for settings constructed
// while another source file's globals are being initialized.
const std::vector<std::string>& AISettings::defaultExcludedPatterns() {
    static const std::vector<std::string> patterns{".ssh",   ".gnupg",  ".aws", "secrets",
                                                   "secret", "private", "私密", "密码"};
    return patterns;
}

void to_json(JSON& json, const AISettings& settings) {
    json = JSON::object();
    json["enabled"] = settings.enabled;
    json["baseURL"] = settings.baseURL;
    json["model"] = settings.model;
    json["monthlyTokenLimit"] = settings.monthlyTokenLimit;
    json["pauseOnBattery"] = settings.pauseOnBattery;
    json["excludedPatterns"] = settings.excludedPatterns;
    json["pendingThreshold"] = json_coding::number(settings.pendingThreshold);
    json["inputPricePerMillion"] = json_coding::number(settings.inputPricePerMillion);
    json["outputPricePerMillion"] = json_coding::number(settings.outputPricePerMillion);
}

void from_json(const JSON& json, AISettings& settings) {
    // Decoding goes into a separate value, so a throw at any key leaves the caller's settings as
    // they were rather than half replaced.
    AISettings decoded;
    decoded.enabled = decodeRequired<bool>(json, "enabled");
    decoded.baseURL = decodeRequired<std::string>(json, "baseURL");
    decoded.model = decodeRequired<std::string>(json, "model");
    decoded.monthlyTokenLimit = decodeRequired<std::int64_t>(json, "monthlyTokenLimit");
    decoded.pauseOnBattery = decodeRequired<bool>(json, "pauseOnBattery");
    decoded.excludedPatterns = decodeRequired<std::vector<std::string>>(json, "excludedPatterns");
    decoded.pendingThreshold = decodeRequired<double>(json, "pendingThreshold");
    decoded.inputPricePerMillion = decodeRequired<double>(json, "inputPricePerMillion");
    decoded.outputPricePerMillion = decodeRequired<double>(json, "outputPricePerMillion");
    settings = std::move(decoded);
}

} // namespace quillet
