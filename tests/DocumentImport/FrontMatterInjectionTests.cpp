// Front-matter values from web pages (titles, site names, authors) must not be able to add
// keys: every line break a YAML reader honours becomes a space, other control characters are
// escaped. The notes are read back by our own front-matter splitter and by a YAML library.
#include "DocumentImport/MarkdownWriter.hpp"
#include "ImportBuilders.hpp"
#include "MarkdownText/FrontMatter.hpp"
#include "Support/ChildProgram.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace quillet;
using namespace quillet::testing;

namespace {

struct Case {
    const char* name;
    std::string value;
    std::string read; // the value as a reader gets it back
};

const Case cases[] = {
    // Bare under a rule that only replaces LF: a reader would see a key "tags" holding a list.
    {"key and list over CRs", "Title\rtags:\r- injected", "Title tags: - injected"},
    {"key and list over NELs", "Title\u0085kind:\u0085- plan", "Title kind: - plan"},
    {"CR", "Title\rtags: [injected]", "Title tags: [injected]"},
    {"CR LF", "Title\r\naliases: x", "Title aliases: x"},
    {"NEL", "Title\u0085kind: plan", "Title kind: plan"},
    {"line separator", "Title\u2028tags: a", "Title tags: a"},
    {"paragraph separator", "Title\u2029tags: a", "Title tags: a"},
    {"form feed", "Title\ftags: a", "Title tags: a"},
    {"vertical tab", "Title\vtags", "Title tags"},
    {"escape", "Red\x1B[31m alert", "Red\x1B[31m alert"},
    {"escape and quote", "\x1B\"quoted\" \\ back", "\x1B\"quoted\" \\ back"},
    {"plain", "Plain title", "Plain title"},
};

std::string note(const std::string& value) {
    ImportedDocument d({para("Body")});
    d.frontMatter = {{"title", value}, {"source", "https://x.example/"}};
    return MarkdownWriter::markdown(d, "");
}

// Runs the reader script over the notes and returns its standard output.
std::string readWithYAML(const std::vector<std::string>& notes, const std::filesystem::path& output) {
    std::vector<std::string> arguments = {"python3", std::string(QUILLET_TESTS_DIR) +
                                                         "/DocumentImport/read_front_matter.py"};
    arguments.insert(arguments.end(), notes.begin(), notes.end());
    if (runChildProgram(std::move(arguments), {output}) != 0) return {};
    return TemporaryDirectory::read(output);
}

} // namespace

TEST(FrontMatterInjection, OurSplitterSeesOnlyTheKeysWritten) {
    for (const auto& c : cases) {
        const auto split = FrontMatter::split(note(c.value));
        ASSERT_TRUE(split.frontMatter) << c.name;
        std::vector<std::string> keys;
        std::size_t start = 0;
        const std::string& block = *split.frontMatter;
        while (start < block.size()) {
            std::size_t end = block.find('\n', start);
            if (end == std::string::npos) end = block.size();
            const std::string line = block.substr(start, end - start);
            if (!line.empty()) keys.push_back(line.substr(0, line.find(':')));
            start = end + 1;
        }
        EXPECT_EQ(keys, (std::vector<std::string>{"title", "source"})) << c.name;
        EXPECT_EQ(split.body, "\nBody\n") << c.name;
        EXPECT_EQ(FrontMatter::title(block).value_or("").find('\n'), std::string::npos) << c.name;
    }
}

TEST(FrontMatterInjection, AYAMLReaderGetsTheKeysAndTheValuesWithSpaces) {
    TemporaryDirectory folder;
    std::vector<std::string> notes;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        notes.push_back(folder.write("note" + std::to_string(i) + ".md", note(cases[i].value)).string());
    const std::string printed = readWithYAML(notes, folder / "read.jsonl");
    ASSERT_FALSE(printed.empty()) << "python3 with its yaml module must be installed (scripts/setup.sh)";

    std::istringstream lines(printed);
    std::string line;
    for (const auto& c : cases) {
        ASSERT_TRUE(std::getline(lines, line)) << c.name;
        const auto read = nlohmann::json::parse(line);
        EXPECT_EQ(read, (nlohmann::json{{"title", c.read}, {"source", "https://x.example/"}})) << c.name;
    }
}
