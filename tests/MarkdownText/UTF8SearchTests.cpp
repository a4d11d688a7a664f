#include "MarkdownText/UTF8Search.hpp"

#include <gtest/gtest.h>
#include <string>

using namespace quillet;

// Short texts are read byte by byte, longer ones in blocks of sixteen whose last one overlaps
// the one before: each byte looked for must be found at every offset of texts that end inside
// the first block, on a block's end and inside a later block, and a text without any of them
// (bytes one bit away included) must be turned down.
TEST(UTF8Search, ContainsAnyByteFindsEachByteAtEveryOffset) {
    const std::string filler = "\xE4\xB8\xAD\"Z\\]$ \xEF\xBB\xBF?";
    for (std::size_t length = 1; length <= 49; ++length) {
        std::string text;
        while (text.size() < length)
            text += filler;
        text.resize(length);
        EXPECT_FALSE(UTF8Search::containsAnyByte(text, '[', '#', '\xEE')) << length;
        for (char wanted : {'[', '#', '\xEE'}) {
            for (std::size_t at = 0; at < length; ++at) {
                std::string holding = text;
                holding[at] = wanted;
                EXPECT_TRUE(UTF8Search::containsAnyByte(holding, '[', '#', '\xEE'))
                    << "byte " << static_cast<int>(static_cast<unsigned char>(wanted)) << " at " << at
                    << " of " << length;
            }
        }
    }
    EXPECT_FALSE(UTF8Search::containsAnyByte("", '['));
}
