/*
 * Turns system failures into short Chinese causes for the user. An exception is reduced to its
 * error code, the code to an errno value where its category allows, and that value is looked up in
 * one table; the path or operation it concerned is put in front when known.
 */
#include "Platform/SystemErrorText.hpp"

#include <array>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <utility>

namespace quillet::SystemErrorText {
namespace {

// The errors file work meets, each with the cause as the user should read it.
constexpr std::array<std::pair<int, const char*>, 27> causes{{
    {ENOENT, "文件不存在"},
    {EACCES, "没有权限"},
    {EPERM, "没有权限"},
    {ENOSPC, "磁盘已满"},
    {EDQUOT, "磁盘配额已用完"},
    {EROFS, "只读文件系统"},
    {EEXIST, "已有同名文件"},
    {EISDIR, "这是一个文件夹"},
    {ENOTDIR, "路径中有一项不是文件夹"},
    {ENOTEMPTY, "文件夹不是空的"},
    {ENAMETOOLONG, "文件名太长"},
    {ELOOP, "符号链接太多层或指向自身"},
    {EXDEV, "不能跨磁盘移动"},
    {EIO, "磁盘读写出错"},
    {EFBIG, "文件太大"},
    {EBUSY, "文件正被占用"},
    {ETXTBSY, "文件正被占用"},
    {EMFILE, "打开的文件太多"},
    {ENFILE, "打开的文件太多"},
    {ENOMEM, "内存不足"},
    {EINVAL, "参数无效"},
    {ENODEV, "设备不存在"},
    {ENXIO, "设备不存在"},
    {ESTALE, "文件已在网络磁盘上失效"},
    {ETIMEDOUT, "操作超时"},
    {EAGAIN, "暂时无法完成，请稍后再试"},
    {EINTR, "操作被中断"},
}};

} // namespace

std::string forCode(int error) {
    for (const auto& [code, cause] : causes)
        if (code == error) return cause;
    return "系统错误（错误码 " + std::to_string(error) + "）";
}

std::string forError(const std::error_code& code) {
    // On POSIX systems both categories carry errno values, so one table serves them.
    if (code.category() == std::generic_category() || code.category() == std::system_category())
        return forCode(code.value());
    return code.message();
}

std::string describe(const std::exception& failure) {
    // Tested before std::system_error, its base class, which would match too and lose the separate
    // path.
    if (const auto* files = dynamic_cast<const std::filesystem::filesystem_error*>(&failure)) {
        const std::string cause = forError(files->code());
        return files->path1().empty() ? cause : files->path1().native() + "：" + cause;
    }
    const auto* system = dynamic_cast<const std::system_error*>(&failure);
    if (!system) return failure.what();
    // what() is "<what it was about>: <the C library's message>"; only the subject is kept.
    const std::string_view text = system->what();
    // Rebuilds the ending that what() should have, so it can be cut off: "open a: No such file or
    // directory" becomes "open a：文件不存在".
    const std::string english = ": " + system->code().message();
    const std::string cause = forError(system->code());
    // With no subject before the message, or wording that does not end as expected, only the cause
    // is shown.
    if (!text.ends_with(english) || text.size() == english.size()) return cause;
    return std::string(text.substr(0, text.size() - english.size())) + "：" + cause;
}

} // namespace quillet::SystemErrorText
