// Writes the fixture library into the home folder given as the only argument.
#include "Support/FixtureLibrary.hpp"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quillet_fixture_library <home folder>\n");
        return 2;
    }
    try {
        quillet::testing::FixtureLibrary::write(argv[1]);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
