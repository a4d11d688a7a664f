// What the system's error numbers mean, in the words the user reads. Every message that would
// otherwise show the C library's English text for a file or system failure ("No space left on
// device") takes its cause from here. Stateless; any thread.
#pragma once

#include <exception>
#include <string>
#include <system_error>

namespace quillet::SystemErrorText {

// The cause for an errno value, such as "磁盘已满" for ENOSPC; an unlisted value gives
// "系统错误（错误码 N）".
std::string forCode(int error);

// The same for an error code of the generic or system category; the code's own message
// for any other category (those speak for themselves).
std::string forError(const std::error_code& code);

// A caught failure for the user: a std::system_error as what it was about (the path or
// operation it names) followed by "：" and the words of forError; what() for anything else.
std::string describe(const std::exception& failure);

} // namespace quillet::SystemErrorText
