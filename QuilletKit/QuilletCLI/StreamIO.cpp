/*
 * Hands the bytes to write(2) until none remain: a pipe may take only part, so each accepted count
 * is cut off the front.
 */
#include "QuilletCLI/StreamIO.hpp"

#include <cerrno>
#include <unistd.h>

namespace quillet {

bool writeAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace quillet
