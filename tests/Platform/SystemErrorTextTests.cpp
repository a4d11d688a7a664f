/*
 * Checks that system failures are told in Chinese, whether they come as a number, an error_code or
 * an exception. The first table pairs an errno value with its cause; some of the numbers come from
 * calls made to fail on the spot. The second table wraps failures in exceptions and checks that a
 * path they carry comes first, followed by the cause.
 */
#include "Platform/SystemErrorText.hpp"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <unistd.h>

using namespace quillet;

namespace {

// The number a real call into the system fails with.
int errnoOf(int result) {
    // errno tells something only after a call has failed, so a result of 0 or more gives 0.
    return result < 0 ? errno : 0;
}

} // namespace

// The causes the user meets most, each from the system's own failure where one is easy to
// cause, and none of them in the C library's English.
TEST(SystemErrorText, CommonErrorsReadInChinese) {
    const struct {
        int error;
        const char* cause;
    } cases[] = {
        {errnoOf(::open("/nonexistent-folder/x.md", O_RDONLY)), "文件不存在"},
        {errnoOf(static_cast<int>(::write(::open("/dev/full", O_WRONLY | O_CLOEXEC), "x", 1))), "磁盘已满"},
        {errnoOf(::open("/proc/self", O_WRONLY)), "这是一个文件夹"},
        {errnoOf(::open("/dev/null/x", O_RDONLY)), "路径中有一项不是文件夹"},
        {EACCES, "没有权限"},
        {EPERM, "没有权限"},
        {EROFS, "只读文件系统"},
        {EDQUOT, "磁盘配额已用完"},
        {ENAMETOOLONG, "文件名太长"},
        {EEXIST, "已有同名文件"},
        {EIO, "磁盘读写出错"},
        {EXDEV, "不能跨磁盘移动"},
        {12345, "系统错误（错误码 12345）"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SystemErrorText::forCode(c.error), c.cause) << c.error;
        EXPECT_EQ(SystemErrorText::forError(std::error_code(c.error, std::generic_category())), c.cause);
        // An errno value may arrive in either category, and both must give the same words.
        EXPECT_EQ(SystemErrorText::forError(std::error_code(c.error, std::system_category())), c.cause);
    }
}

TEST(SystemErrorText, AFailureKeepsWhatItWasAboutAndLosesTheEnglish) {
    const struct {
        // An exception_ptr keeps the type of what it holds, so the table can mix system_error,
        // filesystem_error and runtime_error, and the rethrow below brings each back whole.
        std::exception_ptr failure;
        const char* text;
    } cases[] = {
        {std::make_exception_ptr(std::system_error(ENOSPC, std::generic_category(), "/home/u/笔记.md")),
         "/home/u/笔记.md：磁盘已满"},
        {std::make_exception_ptr(std::system_error(ENOENT, std::generic_category())), "文件不存在"},
        {std::make_exception_ptr(std::filesystem::filesystem_error(
             "cannot open", "/home/u/a.md", std::make_error_code(std::errc::permission_denied))),
         "/home/u/a.md：没有权限"},
        {std::make_exception_ptr(std::runtime_error("没有可用的文库")), "没有可用的文库"},
    };
    for (const auto& c : cases) {
        try {
            std::rethrow_exception(c.failure);
        } catch (const std::exception& failure) {
            EXPECT_EQ(SystemErrorText::describe(failure), c.text);
        }
    }
}
