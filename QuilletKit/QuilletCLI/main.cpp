// The entry point of `quillet`: hands the arguments after the program name to the tool and
// exits with the status it returns.
#include "Platform/ProcessHeap.hpp"
#include "QuilletCLI/QuilletCLI.hpp"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    // The MCP server lives on and answers many questions: it keeps the allocator's defaults,
    // which hand freed memory back.
    if (arguments.empty() || arguments.front() != "mcp") quillet::ProcessHeap::keepFreedMemoryUntilExit();
    auto environment = quillet::QuilletCLI::Environment::standard(argc > 0 ? argv[0] : "quillet");
    return quillet::QuilletCLI::main(arguments, environment);
}
