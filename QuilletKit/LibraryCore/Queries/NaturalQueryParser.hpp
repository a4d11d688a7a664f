// Reads a search-by-meaning phrase the way people type it: one date phrase becomes a time
// window, words naming where documents come from become source filters, words naming what they
// are become kind preferences, filler words go, and the rest is what gets embedded and
// searched. Chinese and English, letter case ignored. Pure: the result depends only on the
// phrase, the instant and the calendar.
#pragma once

#include "LibraryCore/Models/DocumentKind.hpp"
#include "LibraryCore/Models/DocumentSource.hpp"
#include "Platform/Calendar.hpp"
#include "Platform/Date.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

struct NaturalQuery {
    std::string text;                    // the words left over, joined by single spaces
    std::optional<Date> since;           // modified at or after
    std::optional<Date> until;           // modified before
    std::vector<DocumentSource> sources; // in the order recognised, without repeats
    std::vector<DocumentKind> kinds;     // in table order

    bool operator==(const NaturalQuery&) const = default;
};

class NaturalQueryParser {
public:
    NaturalQueryParser() = delete;

    // Never fails; a phrase with nothing recognised comes back as its words.
    static NaturalQuery parse(std::string_view phrase, Date now, const Calendar& calendar);
};

} // namespace quillet
