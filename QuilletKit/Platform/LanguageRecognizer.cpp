/*
 * Rewrites the input as well-formed UTF-8, lets CLD2 name up to three languages with their shares,
 * and decides between Chinese and English from those shares alone.
 */
#include "Platform/LanguageRecognizer.hpp"

#include "Platform/Unicode.hpp"

#include <cld2/public/compact_lang_det.h>
#include <limits>
#include <string>

namespace quillet {

std::optional<LanguageRecognizer::Language> LanguageRecognizer::dominantLanguage(std::string_view input) {
    // CLD2 reads raw bytes and must not see malformed UTF-8.
    std::string text;
    for (char32_t scalar : unicode::codePoints(input))
        unicode::appendCodePoint(text, scalar);
    // CLD2 takes the length as an int, so a longer text gets no answer rather than a wrapped
    // length.
    if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::nullopt;

    CLD2::Language languages[3] = {CLD2::UNKNOWN_LANGUAGE, CLD2::UNKNOWN_LANGUAGE, CLD2::UNKNOWN_LANGUAGE};
    int percents[3] = {0, 0, 0};
    int textBytes = 0;
    bool reliable = false;
    CLD2::ExtDetectLanguageSummary(text.data(), static_cast<int>(text.size()), true, languages, percents,
                                   &textBytes, &reliable);
    // Shares of both Chinese scripts add up: 40 simplified, 15 traditional and 45 English give 55
    // to 45, so Chinese. A tie goes to English.
    int chinese = 0;
    int english = 0;
    for (int i = 0; i < 3; ++i) {
        if (languages[i] == CLD2::CHINESE || languages[i] == CLD2::CHINESE_T)
            chinese += percents[i];
        else if (languages[i] == CLD2::ENGLISH)
            english += percents[i];
    }
    if (chinese == 0 && english == 0) return std::nullopt;
    return chinese > english ? Language::simplifiedChinese : Language::english;
}

} // namespace quillet
