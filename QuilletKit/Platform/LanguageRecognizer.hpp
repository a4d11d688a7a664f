// The language recogniser the embedder asks when a text is not plainly Chinese: CLD2's
// detector, constrained to the two languages the library's word vectors cover.
#pragma once

#include <optional>
#include <string_view>

namespace quillet {

class LanguageRecognizer {
public:
    LanguageRecognizer() = delete;

    enum class Language { simplifiedChinese, english };

    // The likelier of Chinese and English among the languages the detector sees in the text
    // (traditional Chinese counts as Chinese), or nothing when it sees neither.
    static std::optional<Language> dominantLanguage(std::string_view text);
};

} // namespace quillet
