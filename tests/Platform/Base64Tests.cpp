/*
 * Checks Base64 in both directions: round trips of binary data, and refusal of malformed text.
 */
#include "Platform/Base64.hpp"

#include <gtest/gtest.h>

using namespace quillet;

TEST(Base64, DecodingUndoesEncodingAtEveryPaddingLength) {
    // The length is given because the first byte is zero, where a plain C string would end.
    const std::string bytes("\x00\xFF\x10 \xE4\xB8\xAD\x7F", 8);
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        const std::string piece = bytes.substr(0, length);
        EXPECT_EQ(Base64::decoded(Base64::encoded(piece)), piece) << length;
    }
    EXPECT_EQ(Base64::decoded("+/8="), "\xFB\xFF") << "the last two letters of the alphabet";
}

TEST(Base64, DecodingRefusesWhatIsNotPaddedStandardBase64) {
    for (const char* text : {"aGk", "aGk=\n", "aG k", "aGk-", "a=k=", "====", "aGk==="})
        EXPECT_EQ(Base64::decoded(text), std::nullopt) << text;
}
