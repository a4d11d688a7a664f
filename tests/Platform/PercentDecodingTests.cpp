/*
 * Checks percent decoding against a table: well-formed escapes turn into the bytes they name, so
 * %2f and %2F both give a slash, and nullopt stands for a text refused as a whole.
 */
#include "Platform/PercentDecoding.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>

using namespace quillet;

TEST(PercentDecoding, EscapesBecomeTheirBytesAndAMalformedOneDecodesNothing) {
    struct Case {
        std::string_view text;
        std::optional<std::string> bytes;
        const char* fault;
    } cases[] = {
        {"%E5%9B%BEa%2f%2F", "图a//", "either case of hexadecimal digits"},
        {"a b+c", "a b+c", "nothing else changes"},
        {"%FF", std::string("\xFF"), "a byte that is no UTF-8 is still a byte"},
        {"%00", std::string(1, '\0'), "a zero byte"},
        {"%4", std::nullopt, "one digit"},
        {"a%", std::nullopt, "a % at the end"},
        {"%G1", std::nullopt, "not hexadecimal"},
        {"%-1", std::nullopt, "a sign is no digit"},
    };
    // The fault text is printed on a failure to tell which row broke.
    for (const auto& c : cases)
        EXPECT_EQ(percentDecodedBytes(c.text), c.bytes) << c.fault;
}
