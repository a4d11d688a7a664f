// libFuzzer target over the HTML import path: page bytes are decoded, parsed, read into a
// document and written as Markdown, and the Markdown is read back to check that no unsafe
// destination or foreign raw HTML got through. Built and run by scripts/fuzz-html.sh.
#include "DocumentImport/HTML/HTMLReader.hpp"
#include "DocumentImport/HTML/MarkdownSafety.hpp"
#include "DocumentImport/MarkdownWriter.hpp"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillet;
    static const std::optional<Url> base = Url::parse("https://example.com/a/page.html");
    const std::string html = HTMLReader::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    const ImportedDocument document = HTMLReader::read(html, base);
    const std::string markdown = MarkdownWriter::markdown(document, "page.assets");
    const std::vector<std::string> faults = testing::unsafeParts(markdown, "page.assets");
    if (!faults.empty()) {
        std::fprintf(stderr, "unsafe Markdown: %s\n---\n%s\n---\n", faults.front().c_str(), markdown.c_str());
        std::abort();
    }
    return 0;
}
