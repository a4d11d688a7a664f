// The user's decision about a folder or file path, stored by its code in
// `scope_decisions.state`: held folders wait for confirmation, accepted ones keep their
// classified tiers, included paths make everything at or below them primary.
#pragma once

#include <cstdint>
#include <optional>

namespace quillet {

enum class ScopeDecision : int { held = 0, accepted = 1, included = 2 };

inline int scopeDecisionCode(ScopeDecision decision) {
    return static_cast<int>(decision);
}

inline std::optional<ScopeDecision> scopeDecisionFromCode(std::int64_t code) {
    if (code < 0 || code > 2) return std::nullopt;
    return static_cast<ScopeDecision>(code);
}

} // namespace quillet
