// Mounting a file system is what a test about disks coming and going needs, and what must not
// reach the machine's own mounts. The body therefore runs in a forked child with a mount
// namespace of its own, private from its parent's: as root directly (the test machines run as
// root), as any other user inside a user namespace of its own where it is root. Whatever the
// body mounted goes with the child. Fork before anything starts threads: the child carries on
// with the calling thread only. Its failures fail the test through its exit status.
#pragma once

#include "Unprivileged.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace quillet::testing {

namespace detail {

inline bool writeText(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

inline bool enterOwnMountNamespace() {
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS) != 0) return false;
    } else {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !writeText("/proc/self/setgroups", "deny") ||
            !writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

} // namespace detail

inline void runWithOwnMounts(const std::function<void()>& body) {
    runInChild(detail::enterOwnMountNamespace, "the part with mounts of its own", body);
}

// Mounts the folder `from` on the folder `to`, as a disk would be.
inline void bindMount(const std::string& from, const std::string& to) {
    ASSERT_EQ(::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr), 0)
        << from << " on " << to << ": " << std::strerror(errno);
}

inline void unmount(const std::string& folder) {
    ASSERT_EQ(::umount2(folder.c_str(), 0), 0) << folder << ": " << std::strerror(errno);
}

} // namespace quillet::testing
