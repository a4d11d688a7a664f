/*
 * Checks that a file's format is told from its content alone. Each row of one table holds raw data
 * with the extension and media type expected for it, or nullopt where the data must not count as a
 * picture. A loop passes each row to ImageSignature::of and compares presence first, then the two
 * names. Near misses sit beside the matches, such as a RIFF file holding WAVE or an ftyp box with
 * the brand isom.
 */
#include "Platform/ImageSignature.hpp"

#include <gtest/gtest.h>

using namespace quillet;

TEST(ImageSignature, TheFirstBytesNameTheFormatWhateverTheNameSays) {
    const auto bytes = [](std::initializer_list<unsigned char> list) {
        return std::string(list.begin(), list.end());
    };
    const auto iso = [](std::string_view brand) {
        // The length 8 is given because the text starts with zero bytes, which would end a plain C
        // string. The literal is split after \x1c since a hexadecimal escape runs on over every
        // hex digit, and the f of ftyp is one.
        return std::string("\0\0\0\x1c"
                           "ftyp",
                           8) +
               std::string(brand);
    };
    struct Case {
        std::string data;
        std::optional<std::string_view> extension;
        std::string_view mediaType = {};
    };
    const std::vector<Case> cases = {
        {"\x89PN", std::nullopt},
        {bytes({0x89, 'P', 'N', 'G', 0, 0}), "png", "image/png"},
        {bytes({0xFF, 0xD8, 0xFF, 0xDB}), "jpg", "image/jpeg"},
        {"GIF89a", "gif", "image/gif"},
        {"GIF87a", "gif", "image/gif"},
        {std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "webp", "image/webp"},
        {std::string("RIFF\0\0\0\0WAVE", 12), std::nullopt},
        {std::string("BM\0\0", 4), "bmp", "image/bmp"},
        {std::string("II*\0\x08\0", 6), "tiff", "image/tiff"},
        {std::string("\0\0\1\0\x01\0", 6), "ico", "image/vnd.microsoft.icon"},
        {std::string("\0\0\0\x0CJXL \x0D\x0A\x87\x0A", 12), "jxl", "image/jxl"},
        {iso("avif"), "avif", "image/avif"},
        {iso("heic"), "heic", "image/heic"},
        {iso("mif1"), "heic", "image/heic"},
        {iso("isom"), std::nullopt},
        {"<?xml version=\"1.0\"?><SVG xmlns=\"http://www.w3.org/2000/svg\">", "svg", "image/svg+xml"},
        {"\xEF\xBB\xBF<!-- made by hand -->\n<!DOCTYPE svg>\n<svg width=\"1\"/>", "svg", "image/svg+xml"},
        {std::string(4000, ' ') + "<svg>", "svg", "image/svg+xml"},
        {std::string(4092, ' ') + "<svg>", std::nullopt},
        {"<svgfont/>", std::nullopt},
        // A page that holds a drawing is still a page: only a root <svg> element is a picture.
        {"<html><body><svg></svg></body></html>", std::nullopt},
        {"<html><body>not found</body></html>", std::nullopt},
        {"#!/bin/sh\nrm -rf ~\n", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<ImageSignature> image = ImageSignature::of(c.data);
        // Stops the test on a mismatch, so *c.extension below is read only when it holds a value.
        ASSERT_EQ(image.has_value(), c.extension.has_value()) << c.data.substr(0, 24);
        if (!image) continue;
        EXPECT_EQ(image->extension, *c.extension) << c.data.substr(0, 24);
        EXPECT_EQ(image->mediaType, c.mediaType) << c.data.substr(0, 24);
    }
}
