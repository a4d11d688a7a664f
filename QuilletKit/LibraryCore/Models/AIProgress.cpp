/*
 * Turns a pause reason into its stored name or its sentence for the user through one table, and
 * finds the reason again by comparing a stored name with the table's names.
 */
#include "LibraryCore/Models/AIProgress.hpp"

namespace quillet {

namespace {

struct ReasonNames {
    std::string_view stored;
    std::string_view message;
};

// Rows follow the enum's declaration order, because the enum value is the row index: offline has
// value 2 and reads the third row.
constexpr std::array<ReasonNames, 9> reasonNames{{
    {"disabled", "AI 整理未开启"},
    {"noKey", "还没有填写 API 密钥"},
    {"offline", "网络不可用，联网后继续"},
    {"onBattery", "正在使用电池，接上电源后继续"},
    {"lowPower", "低电量模式下暂停"},
    {"budgetReached", "已达到本月用量上限"},
    {"invalidKey", "API 密钥无效，请在设置里检查"},
    {"insufficientBalance", "账户余额不足"},
    {"userPaused", "已暂停"},
}};

} // namespace

std::string_view storedName(AIPauseReason reason) {
    return reasonNames[static_cast<std::size_t>(reason)].stored;
}
std::string_view message(AIPauseReason reason) {
    return reasonNames[static_cast<std::size_t>(reason)].message;
}

// The comparison is exact, letter case included; an unknown name gives no value.
std::optional<AIPauseReason> aiPauseReasonFromStored(std::string_view name) {
    for (AIPauseReason reason : allAIPauseReasons)
        if (storedName(reason) == name) return reason;
    return std::nullopt;
}

} // namespace quillet
