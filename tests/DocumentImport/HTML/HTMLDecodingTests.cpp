/*
 * Checks how HTML bytes become text and how web archives become documents. The first half runs a
 * table of byte strings through the decoder, from byte-order marks over declared character sets to
 * the fallbacks. The second half builds property lists in memory, serialises them in binary or XML
 * form and hands the bytes to the archive reader. Its results are compared as one-line outlines,
 * and the pictures by their bytes. Both halves use the same GBK sample, which is not valid UTF-8
 * and therefore shows which decoding was applied.
 */
#include "DocumentImport/HTML/DocumentOutline.hpp"
#include "DocumentImport/HTML/HTMLReader.hpp"
#include "DocumentImport/ImportError.hpp"

#include <gtest/gtest.h>
#include <plist/plist.h>

using namespace quillet;
using quillet::testing::outline;

namespace {

const std::string gbkChinese = "\xD6\xD0\xCE\xC4"; // 中文 in GBK and GB 18030

// Writes the code units without a byte-order mark; the callers put the mark in front. 中, U+4E2D,
// becomes 2D 4E in little-endian order and 4E 2D in big-endian order.
std::string utf16(std::u16string_view text, bool littleEndian) {
    std::string out;
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        out += littleEndian ? std::string{low, high} : std::string{high, low};
    }
    return out;
}

} // namespace

TEST(HTMLDecoding, MarksDeclarationsAndFallbacksInOrder) {
    // Longer than the 4096 bytes searched for a declaration, so the one placed after it goes
    // unseen and C3 A9 is read as UTF-8 é, not as two Latin-1 characters.
    const std::string padding(4100, ' ');
    // An empty text means that decoding failed, except in the last case, where the input is empty
    // too.
    struct Case {
        std::string name;
        std::string bytes;
        std::string text;
    };
    // The cases follow the order of the attempts: a mark, a declaration, UTF-8, GB 18030, and last
    // a repair that puts U+FFFD for bad bytes. A UTF-16 mark is final, so an odd byte or a lone
    // surrogate gives nothing and no later attempt is made. Literals are split after some escapes
    // because a following a or b would be read as another hex digit, and those with a zero byte
    // are given their length.
    for (const Case& c : std::vector<Case>{
             {"UTF-8 mark wins over a declaration", "\xEF\xBB\xBF<meta charset=gbk>中",
              "<meta charset=gbk>中"},
             {"UTF-8 mark repairs invalid bytes",
              "\xEF\xBB\xBF"
              "a\xFF",
              "a\uFFFD"},
             {"UTF-16 little-endian mark", "\xFF\xFE" + utf16(u"<p>中文</p>", true), "<p>中文</p>"},
             {"UTF-16 big-endian mark", "\xFE\xFF" + utf16(u"中", false), "中"},
             {"UTF-16 with an odd byte fails",
              std::string("\xFF\xFE"
                          "a\0b",
                          5),
              ""},
             {"UTF-16 with a lone surrogate fails",
              "\xFF\xFE" + utf16(u"a", true) + std::string("\x00\xD8", 2), ""},
             {"quoted GBK label", "<meta charset=\"GBK\">" + gbkChinese, "<meta charset=\"GBK\">中文"},
             {"content-type GBK label",
              "<meta http-equiv=Content-Type content='text/html; Charset=gbk'>" + gbkChinese,
              "<meta http-equiv=Content-Type content='text/html; Charset=gbk'>中文"},
             {"declared UTF-8", "<meta charset=utf-8>é", "<meta charset=utf-8>é"},
             {"declared Latin-1 decodes every byte", "<meta charset='iso-8859-1'>\xC3\xA9",
              "<meta charset='iso-8859-1'>Ã©"},
             {"declaration after byte 4096 is ignored", padding + "<meta charset='iso-8859-1'>\xC3\xA9",
              padding + "<meta charset='iso-8859-1'>é"},
             {"declared UTF-8 that fails falls through to GB 18030", "<meta charset=utf-8>" + gbkChinese,
              "<meta charset=utf-8>中文"},
             {"unknown label, then UTF-8", "<meta charset=x-nonsense>中", "<meta charset=x-nonsense>中"},
             {"unknown label, then GB 18030", "<meta charset=x-nonsense>" + gbkChinese,
              "<meta charset=x-nonsense>中文"},
             {"empty label", "charset=;" + gbkChinese, "charset=;中文"},
             {"bytes the declared set cannot map fall through", "charset=us-ascii \xFF",
              "charset=us-ascii \uFFFD"},
             {"GB 18030 without declaration", "<p>" + gbkChinese + "\x81\x30\x81\x30</p>",
              "<p>中文\u0080</p>"},
             // ICU's GB 18030 table, where glibc 2.36 maps these three pairs elsewhere.
             {"FE51", "\xFE\x51", "\uE816"},
             {"A6D9", "\xA6\xD9", "\uE78D"},
             {"FE59", "\xFE\x59", "\uE81E"},
             {"neither UTF-8 nor GB 18030", "a\xFF\xFF", "a\uFFFD\uFFFD"},
             {"empty input", "", ""},
         }) {
        // The table's string is const and cannot be taken over, while the call below hands over a
        // temporary copy. Both must give the same text.
        EXPECT_EQ(HTMLReader::decode(c.bytes), c.text) << c.name;
        // Bytes handed over keep their storage only when they are the text as they are.
        EXPECT_EQ(HTMLReader::decode(std::string(c.bytes)), c.text) << c.name;
    }
}

namespace {

// Builds a property list and serialises it in binary or XML form.
class Plist {
public:
    // Owns the whole tree: plist_free releases the root with everything attached to it, so a copy
    // of this object would free the same nodes twice.
    Plist() : node_(plist_new_dict()) {}
    ~Plist() { plist_free(node_); }
    Plist(const Plist&) = delete;
    Plist& operator=(const Plist&) = delete;

    // The returned node belongs to no one until it is passed to set or addSubresource, which
    // attach it to the tree. An absent argument leaves its key out altogether, and that is how the
    // tests make resources without data, address or character set.
    static plist_t resource(const std::optional<std::string>& url, const std::optional<std::string>& data,
                            const std::optional<std::string>& encoding = std::nullopt) {
        plist_t dictionary = plist_new_dict();
        if (url) plist_dict_set_item(dictionary, "WebResourceURL", plist_new_string(url->c_str()));
        if (data)
            plist_dict_set_item(dictionary, "WebResourceData", plist_new_data(data->data(), data->size()));
        if (encoding)
            plist_dict_set_item(dictionary, "WebResourceTextEncodingName",
                                plist_new_string(encoding->c_str()));
        return dictionary;
    }
    void set(const char* key, plist_t value) { plist_dict_set_item(node_, key, value); }
    void addSubresource(plist_t resource) {
        // The lookup gives a borrowed pointer, or null before the first call. The array is made
        // only then, so an archive without subresources has no such key at all.
        plist_t array = plist_dict_get_item(node_, "WebSubresources");
        if (!array) {
            array = plist_new_array();
            plist_dict_set_item(node_, "WebSubresources", array);
        }
        plist_array_append_item(array, resource);
    }
    std::string binary() const {
        char* bytes = nullptr;
        uint32_t length = 0;
        plist_to_bin(node_, &bytes, &length);
        // Binary output holds zero bytes, so it is copied by length. The buffer was allocated by
        // libplist and has to go back through the library's own function.
        std::string out(bytes, length);
        plist_to_bin_free(bytes);
        return out;
    }
    std::string xml() const {
        char* bytes = nullptr;
        uint32_t length = 0;
        plist_to_xml(node_, &bytes, &length);
        std::string out(bytes, length);
        plist_to_xml_free(bytes);
        return out;
    }

private:
    plist_t node_;
};

// Returns the sentence of the import error, or none when the archive is read, which then differs
// from any expected sentence. An import error with another code fails the test here, and any other
// exception passes through and fails it too.
std::optional<std::string> archiveError(const std::string& bytes) {
    try {
        HTMLReader::readWebArchive(bytes);
    } catch (const ImportError& error) {
        EXPECT_EQ(error.code(), ImportError::Code::unreadable);
        return error.errorDescription();
    }
    return std::nullopt;
}

} // namespace

TEST(WebArchive, BrokenArchivesFailWithTheUnreadableSentence) {
    EXPECT_EQ(archiveError("not a property list"), "文件已损坏或读不出来");
    EXPECT_EQ(archiveError(""), "文件已损坏或读不出来");
    // This starts like a binary property list but has no usable content, so looking at the first
    // bytes alone does not catch it.
    EXPECT_EQ(archiveError("bplist00\xFF\xFF"), "文件已损坏或读不出来");
    // A well-formed list whose main resource has an address but no data has no page to read.
    Plist withoutData;
    withoutData.set("WebMainResource", Plist::resource("https://a.org/", std::nullopt));
    EXPECT_EQ(archiveError(withoutData.binary()), "文件已损坏或读不出来");
    // The key is present but holds a string where a dictionary is needed; the reader has to check
    // the type before looking inside.
    Plist wrongType;
    wrongType.set("WebMainResource", plist_new_string("x"));
    EXPECT_EQ(archiveError(wrongType.xml()), "文件已损坏或读不出来");
}

TEST(WebArchive, PageTextUsesTheNamedCharacterSetOrTheDecoder) {
    Plist named;
    named.set("WebMainResource", Plist::resource(std::nullopt, "<p>" + gbkChinese, "GBK"));
    EXPECT_EQ(outline(HTMLReader::readWebArchive(named.binary()).blocks), R"(P("中文"))");
    // C3 A9 is also valid UTF-8 for é, so getting two characters proves that the named set is used
    // before any guessing.
    Plist latin;
    latin.set("WebMainResource", Plist::resource(std::nullopt, "<p>\xC3\xA9", "iso-8859-1"));
    EXPECT_EQ(outline(HTMLReader::readWebArchive(latin.xml()).blocks), R"(P("Ã©"))");
    // An unknown name is not an error: the bytes go through the ordinary decoder, which ends at GB
    // 18030 for this sample.
    Plist unnamed;
    unnamed.set("WebMainResource", Plist::resource(std::nullopt, "<p>" + gbkChinese, "no-such-set"));
    EXPECT_EQ(outline(HTMLReader::readWebArchive(unnamed.binary()).blocks), R"(P("中文"))");
}

TEST(WebArchive, ArchivedImagesBecomeAssetsByTheirPrintedAddress) {
    Plist archive;
    archive.set(
        "WebMainResource",
        Plist::resource("https://example.com/post/index.html",
                        "<p><img src='img/a.png'><img src='../b.JPG'><img src='https://cdn.org/c.png'>"
                        "<img src='file:///etc/secret.png'><img src='run.desktop'><a href='#x'>top</a></p>"));
    // Archived bytes are kept as a picture only when they are one.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "A";
    // The literal is split because the B would otherwise be read as part of the hex escape before
    // it.
    const std::string jpeg = "\xFF\xD8\xFF\xE0"
                             "B";
    archive.addSubresource(Plist::resource("https://example.com/post/img/a.png", "old"));
    archive.addSubresource(Plist::resource("https://example.com/post/img/a.png", png));
    archive.addSubresource(Plist::resource("https://example.com/b.JPG", jpeg));
    archive.addSubresource(
        Plist::resource("https://example.com/post/run.desktop", "[Desktop Entry]\nExec=x"));
    // An entry without an address and one that is not a dictionary are passed over, and the rest
    // of the archive is still read.
    archive.addSubresource(Plist::resource(std::nullopt, "no address"));
    archive.addSubresource(plist_new_string("not a dictionary"));
    for (const std::string& bytes : {archive.binary(), archive.xml()}) {
        const ImportedDocument document = HTMLReader::readWebArchive(bytes);
        // The two archived pictures are numbered 1 and 2, and the extension comes out in lower
        // case although the address ends in JPG. run.desktop has an entry, but its bytes are no
        // picture, so nothing is left of it.
        EXPECT_EQ(outline(document.blocks),
                  R"(P(img(asset:图1.png) img(asset:图2.jpg) img(https://cdn.org/c.png) "top"))");
        // Stops the test here if the count is wrong, since the next lines index both assets.
        ASSERT_EQ(document.assets.size(), 2u);
        EXPECT_EQ(document.assets[0].data, png) << "a later entry with the same address wins";
        EXPECT_EQ(document.assets[1].data, jpeg);
    }
}
