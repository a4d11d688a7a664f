// The tiers of the documents table written as SQL conditions on its tier column, from
// `DocumentTier` itself so that no statement spells a tier number. Each piece is unqualified
// ("tier = 0"); a statement that selects under an alias joins it after the alias: "d." + primaryTier.
// Constant and thread-free.
#pragma once

#include "LibraryCore/Models/DocumentTier.hpp"
#include "LibraryCore/Store/SQLText.hpp"

namespace quillet::tierSQL {

// The stored number of a tier as SQL text.
constexpr SQLText<2> number(DocumentTier tier) {
    static_assert(storedValue(DocumentTier::held) < 10, "a tier is one digit");
    SQLText<2> digit;
    digit.chars[0] = static_cast<char>('0' + storedValue(tier));
    return digit;
}

inline constexpr auto primary = "tier = " + number(DocumentTier::primary);
inline constexpr auto dependency = "tier = " + number(DocumentTier::dependency);
inline constexpr auto ignored = "tier = " + number(DocumentTier::ignored);
inline constexpr auto held = "tier = " + number(DocumentTier::held);
// Every tier the user has not removed: primary, dependency and held.
inline constexpr auto notIgnored = "tier != " + number(DocumentTier::ignored);
// Found by a scan but not taken into the library: dependency and held.
inline constexpr auto unimported =
    "tier IN (" + number(DocumentTier::dependency) + ", " + number(DocumentTier::held) + ")";

static_assert(primary.view() == "tier = 0" && notIgnored.view() == "tier != 2" &&
              unimported.view() == "tier IN (1, 3)");

} // namespace quillet::tierSQL
