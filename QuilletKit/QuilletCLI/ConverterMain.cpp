// The entry point of `quillet-convert`, the program `quillet convert` hands over to with its
// arguments: it runs the command in-process, with the import libraries (web, Word, pictures)
// that only this command needs and that the tool itself therefore does not load.
#include "QuilletCLI/QuilletCLI.hpp"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto environment = quillet::QuilletCLI::Environment::standard(argc > 0 ? argv[0] : "quillet");
    environment.convert = quillet::QuilletCLI::convertInProcess;
    return quillet::QuilletCLI::main(arguments, environment);
}
