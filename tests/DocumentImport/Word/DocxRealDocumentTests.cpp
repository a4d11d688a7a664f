// A document made with LibreOffice Writer (data/sample.fodt saved as data/sample.docx by
// data/make_sample.sh): Chinese-numbered and nested lists, a link, display math, Courier
// text, a merged table and two pictures convert to the committed Markdown.
#include "DocumentImport/HTML/DocumentOutline.hpp"
#include "WordFixtures.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace quillet;
using namespace quillet::testing;

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return std::move(bytes).str();
}

const std::filesystem::path data = std::filesystem::path(QUILLET_TESTS_DIR) / "DocumentImport/Word/data";

} // namespace

TEST(DocxRealDocument, LibreOfficeSampleConvertsToTheGoldenMarkdown) {
    const ImportedDocument document = DocxReader(ZipArchive(readFile(data / "sample.docx"))).read();
    EXPECT_EQ(MarkdownWriter::markdown(document, "sample.assets"), readFile(data / "sample.md"));
    EXPECT_TRUE(document.warnings.empty());
    ASSERT_EQ(document.assets.size(), 2u);
    EXPECT_EQ(document.assets[0].name, "图1.png");
    EXPECT_EQ(document.assets[1].name, "图2.png");
    EXPECT_TRUE(document.assets[0].data.starts_with("\x89PNG"));
    // The 一、二、 list is an ordered list of two, the bullets nest one level.
    const std::string outlined = outline(document.blocks);
    EXPECT_NE(outlined.find(R"(OL1(P("准备材料") ; P("开始导入")))"), std::string::npos) << outlined;
    EXPECT_NE(outlined.find(R"(UL(P("水果") UL(P("苹果") ; P("香蕉")) ; P("蔬菜")))"), std::string::npos)
        << outlined;
}
