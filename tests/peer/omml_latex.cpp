// Prints the LaTeX that the Word reader makes of each Office-math file given, as one JSON
// object from file name to text (each m:oMath converted and trimmed as the reader does, several
// joined by a line feed), for the by-hand comparison in omml_texmath.sh.
#include "DocumentImport/Word/OMMLReader.hpp"
#include "Platform/Unicode.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

using namespace quillet;

int main(int argc, char** argv) {
    nlohmann::json out = nlohmann::json::object();
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        const std::string name = std::filesystem::path(argv[i]).filename().string();
        try {
            const auto document = xml::parse(bytes.str());
            const xml::Element root = document.document_element();
            std::vector<xml::Element> equations =
                xml::localName(root) == "oMath" ? std::vector{root} : xml::descendants(root, "oMath");
            std::string tex;
            for (const xml::Element equation : equations) {
                if (!tex.empty()) tex += "\n";
                tex += unicode::trimmed(OMMLReader::convert(equation), unicode::isSpaceOrTab);
            }
            out[name] = tex;
        } catch (const std::exception& error) {
            out[name] = nullptr;
            std::cerr << name << ": " << error.what() << "\n";
        }
    }
    std::cout << out.dump() << "\n";
}
