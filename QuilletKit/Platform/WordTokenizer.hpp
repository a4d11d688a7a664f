// Word segmentation for the embedder and the word-vector trainer: ICU's word break rules for
// a locale, with dictionary segmentation of Chinese and Japanese runs, keeping only the
// tokens ICU classes as words (letters, numbers, kana, ideographs), never spaces or
// punctuation. One tokenizer is used by one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unicode/uversion.h>
#include <vector>

U_NAMESPACE_BEGIN
class BreakIterator;
U_NAMESPACE_END

namespace quillet {

class WordTokenizer {
public:
    // `localeID` such as "zh" or "en"; an unknown one gets the root rules.
    explicit WordTokenizer(std::string_view localeID);
    ~WordTokenizer();
    WordTokenizer(const WordTokenizer&) = delete;
    WordTokenizer& operator=(const WordTokenizer&) = delete;

    // The word tokens of the text in order, as written (invalid UTF-8 reads as U+FFFD).
    std::vector<std::string> words(std::string_view text);

private:
    std::unique_ptr<icu::BreakIterator> iterator_;
};

} // namespace quillet
