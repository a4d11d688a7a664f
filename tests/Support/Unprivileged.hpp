// Runs the current test as an ordinary user. Permission cases (a folder that cannot be read)
// mean nothing to root, which reads everything, and the tests often run as root. A test calls
// `rerunAsUnprivilegedUser()` first: as root it runs the same test again in a child process
// under uid and gid 65534 (through setpriv, with no supplementary groups), checks that the
// child ran it and passed, and returns true, and the test returns at once; as anyone else it
// returns false and the test goes on in this process. The child builds its own fixtures, so
// everything it touches belongs to it.
#pragma once

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quillet::testing {

inline bool rerunAsUnprivilegedUser() {
    if (::geteuid() != 0) return false;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        ADD_FAILURE() << "cannot find the test program to run again";
        return true;
    }
    self[length] = '\0';
    std::vector<std::string> command = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                        self,      filter};
    std::vector<char*> argv;
    for (std::string& argument : command)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int output[2];
    if (::pipe(output) != 0) {
        ADD_FAILURE() << "pipe failed";
        return true;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    // The working folder may be closed to the ordinary user; the test needs none.
    posix_spawn_file_actions_addchdir_np(&actions, "/");
    pid_t child = 0;
    const int error = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (error != 0) {
        ::close(output[0]);
        ADD_FAILURE() << "cannot start setpriv: " << error;
        return true;
    }
    std::string text;
    std::array<char, 4096> buffer;
    for (ssize_t got; (got = ::read(output[0], buffer.data(), buffer.size())) > 0;)
        text.append(buffer.data(), static_cast<std::size_t>(got));
    ::close(output[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    // A filter that matches nothing also exits with 0.
    EXPECT_NE(text.find("[  PASSED  ] 1 test."), std::string::npos) << text;
    return true;
}

} // namespace quillet::testing
