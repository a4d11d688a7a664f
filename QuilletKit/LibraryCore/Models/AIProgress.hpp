// The AI organizer's state as it publishes it: how far it is, whether it works or why it
// waits, and what the month has used. Lives only in memory; the library relays it unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

enum class AIPauseReason {
    disabled,
    noKey,
    offline,
    onBattery,
    lowPower,
    budgetReached,
    invalidKey,
    insufficientBalance,
    userPaused,
};

inline constexpr std::array<AIPauseReason, 9> allAIPauseReasons{
    AIPauseReason::disabled,   AIPauseReason::noKey,
    AIPauseReason::offline,    AIPauseReason::onBattery,
    AIPauseReason::lowPower,   AIPauseReason::budgetReached,
    AIPauseReason::invalidKey, AIPauseReason::insufficientBalance,
    AIPauseReason::userPaused,
};

std::string_view storedName(AIPauseReason reason);
std::optional<AIPauseReason> aiPauseReasonFromStored(std::string_view name);
// The reason as a sentence for the user.
std::string_view message(AIPauseReason reason);

struct AIProgress {
    std::int64_t done = 0;  // eligible documents whose organizing is up to date
    std::int64_t total = 0; // documents eligible for organizing
    bool isWorking = false;
    std::optional<AIPauseReason> pause;
    std::int64_t monthTokens = 0;
    double monthCost = 0; // estimated cost of the current month in yuan
    std::optional<std::string> lastError;

    bool operator==(const AIProgress&) const = default;
};

} // namespace quillet
