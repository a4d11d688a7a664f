// Permission bits stop nobody who runs as root, and the test machines run as root. A test
// about files or folders a user may not read therefore runs its body in a forked child that
// has given up root for the unprivileged "nobody" user; as any other user the body runs in
// place. Fork before anything starts threads: the child carries on with the calling thread
// only. The child's failures are printed as usual and fail the test through its exit status.
#pragma once

#include <cstdio>
#include <exception>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillet::testing {

inline void runUnprivileged(const std::function<void()>& body) {
    if (::geteuid() != 0) {
        body();
        return;
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << "fork failed";
    if (child == 0) {
        constexpr uid_t nobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
            ::setresuid(nobody, nobody, nobody) != 0) {
            std::fprintf(stderr, "could not drop to an unprivileged user\n");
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
        << "the unprivileged part failed (see its output above); status " << status;
}

} // namespace quillet::testing
