// Unbuffered writes to a file descriptor: each text goes out with as few system calls as
// the kernel allows, retried on interruption, so a reply or an error message is never
// interleaved with buffered output.
#pragma once

#include <string_view>

namespace quillet {

// Writes all bytes; returns false when the descriptor refuses them (a closed pipe, say).
bool writeAll(int descriptor, std::string_view bytes);

} // namespace quillet
