// Walks ICU word boundaries over the UTF-8 text itself (a UText), so boundaries are byte
// offsets and no UTF-16 copy of the text is made.
#include "Platform/WordTokenizer.hpp"

#include "Platform/Unicode.hpp"

#include <stdexcept>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

namespace quillet {

WordTokenizer::WordTokenizer(std::string_view localeID) {
    UErrorCode status = U_ZERO_ERROR;
    iterator_.reset(
        icu::BreakIterator::createWordInstance(icu::Locale(std::string(localeID).c_str()), status));
    if (U_FAILURE(status) || !iterator_) throw std::runtime_error("no word break rules available");
}

WordTokenizer::~WordTokenizer() = default;

std::vector<std::string> WordTokenizer::words(std::string_view input) {
    // ICU's UTF-8 UText needs well-formed input to keep boundaries on sequence starts.
    std::string repaired;
    std::string_view text = input;
    if (!unicode::isValidUTF8(input)) {
        for (char32_t scalar : unicode::codePoints(input))
            unicode::appendCodePoint(repaired, scalar);
        text = repaired;
    }
    std::vector<std::string> tokens;
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return tokens;
    iterator_->setText(utext, status);
    if (U_SUCCESS(status)) {
        int32_t start = iterator_->first();
        for (int32_t end = iterator_->next(); end != icu::BreakIterator::DONE;
             start = end, end = iterator_->next()) {
            if (iterator_->getRuleStatus() == UBRK_WORD_NONE) continue;
            tokens.emplace_back(
                text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        }
    }
    // The iterator keeps a pointer into the UText; detach it before the UText goes away.
    iterator_->setText(icu::UnicodeString());
    utext_close(utext);
    return tokens;
}

} // namespace quillet
