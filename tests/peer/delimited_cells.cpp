// Prints the rows of a CSV or TSV file as the text reader parses them, as JSON (one list of
// strings per row), for the by-hand comparison with another CSV reader in this folder.
#include "DocumentImport/TextReader.hpp"

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: delimited_cells FILE SEPARATOR\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& row : quillet::TextReader::parseDelimited(text.str(), argv[2]))
        rows.push_back(row);
    std::cout << rows.dump() << "\n";
}
