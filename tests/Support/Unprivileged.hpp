// Permission bits stop nobody who runs as root, and the test machines run as root. A test
// about files or folders a user may not read therefore runs its body in a forked child that
// has given up root for the unprivileged "nobody" user; as any other user the body runs in
// place. Fork before anything starts threads: the child carries on with the calling thread
// only. The child's failures are printed as usual and fail the test through its exit status.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillet::testing {

// Runs `body` in a forked child that first makes itself ready with `enter` (false when it
// could not; errno says why). The child's failures fail the test through its exit status.
inline void runInChild(const std::function<bool()>& enter, const char* part,
                       const std::function<void()>& body) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << "fork failed";
    if (child == 0) {
        if (!enter()) {
            std::fprintf(stderr, "could not set up %s: %s\n", part, std::strerror(errno));
            ::_exit(3);
        }
        int status = 0;
        try {
            body();
            status = ::testing::Test::HasFailure() ? 1 : 0;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "uncaught exception: %s\n", error.what());
            status = 2;
        }
        std::fflush(nullptr);
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << part << " failed (see its output above); status " << status;
}

inline void runUnprivileged(const std::function<void()>& body) {
    if (::geteuid() != 0) {
        body();
        return;
    }
    constexpr uid_t nobody = 65534;
    runInChild(
        [] {
            return ::setgroups(0, nullptr) == 0 && ::setresgid(nobody, nobody, nobody) == 0 &&
                   ::setresuid(nobody, nobody, nobody) == 0;
        },
        "the unprivileged part", body);
}

} // namespace quillet::testing
