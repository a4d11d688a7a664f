#include "QuilletCLI/QuilletCLI.hpp"

#include <stdexcept>

namespace quillet::QuilletCLI {

void convert(const Options&, const Environment&) {
    // TODO: the document converter and the web clipper are not part of this build yet.
    throw std::runtime_error("这个版本的命令行工具还不能转换文件");
}

} // namespace quillet::QuilletCLI
