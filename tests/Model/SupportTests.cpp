/*
 * Checks two helpers without a model: one keeps the AI key per host in a secret store, the other
 * reads the committed text of a file from git. The keychain tests put a fake store in place of the
 * one in use and look directly at its items. The git tests build a real repository in the
 * temporary folder and query it from a background thread, since the lookup answers nothing on the
 * main one.
 */
#include "ModelTestSupport.hpp"
#include "Support/AIKeychain.hpp"
#include "Support/GitHistory.hpp"

#include <future>
#include <map>

namespace quillet::testing {
namespace {

class AIKeychainTest : public ::testing::Test {
protected:
    // The store is set for the whole process, so TearDown() has to take the fake out again.
    // GoogleTest builds a new fixture per test, so items and refusal start empty.
    void SetUp() override { AIKeychain::useStore(store); }
    void TearDown() override { AIKeychain::useStore(nullptr); }
    std::shared_ptr<FakeSecretStore> store = std::make_shared<FakeSecretStore>();
};

TEST_F(AIKeychainTest, TheKeyIsStoredTrimmedPerHostAndAnUpdateKeepsTheLabel) {
    AIKeychain::save("  sk-first \n", "https://api.example.com/v1");
    // The item is found by service name and host. The reference is used again below to change the
    // label in place.
    auto& item = store->items.at({"cn.ferrow.quillet.ai", "api.example.com"});
    EXPECT_EQ(item.data, "sk-first");
    EXPECT_EQ(item.label, "Quillet AI 整理密钥");
    // Same host, another path: the same item.
    EXPECT_EQ(AIKeychain::key("https://api.example.com/other"), "sk-first");

    item.label = "renamed by the user";
    // The second save must update the existing item: the count stays at one, the data changes and
    // the user's label survives.
    AIKeychain::save("sk-second", "https://api.example.com");
    EXPECT_EQ(store->items.size(), 1u);
    EXPECT_EQ(store->items.at({"cn.ferrow.quillet.ai", "api.example.com"}).label, "renamed by the user");
    EXPECT_EQ(AIKeychain::key("https://api.example.com"), "sk-second");

    // Removing by an address with a path deletes the item stored for the host, because the path
    // plays no part.
    AIKeychain::remove("https://api.example.com/v1");
    EXPECT_EQ(AIKeychain::key("https://api.example.com"), std::nullopt);
}

TEST_F(AIKeychainTest, AddressesWithoutAHostShareTheDefaultAccount) {
    // "localhost" has no scheme and so counts as a path, and the file address has an empty host;
    // both end up at "default".
    for (const char* address : {"", "not a url", "file:///tmp/x", "localhost"})
        EXPECT_EQ(AIKeychain::account(address), "default") << address;
    // The port is left out, so services on different ports of one host share a key.
    EXPECT_EQ(AIKeychain::account("http://127.0.0.1:8080/v1"), "127.0.0.1");
}

// The store's own message is used when there is one; with an empty message the numeric code takes
// its place in the text.
TEST_F(AIKeychainTest, ARefusedWriteNamesTheStoresMessageOrItsCode) {
    store->refusal = SecretStore::Status{105, "会话已锁定"};
    try {
        AIKeychain::save("sk", "https://api.example.com");
        FAIL() << "no error";
    } catch (const AIKeychain::KeychainError& error) {
        EXPECT_STREQ(error.what(), "无法保存到钥匙串：会话已锁定");
        EXPECT_EQ(error.status(), 105);
    }
    store->refusal = SecretStore::Status{107, ""};
    // EXPECT_THROW looks at the type alone, so the inner catch checks the text and throws again.
    // Without the rethrow the macro would report that nothing was thrown.
    EXPECT_THROW(
        {
            try {
                AIKeychain::save("sk", "https://api.example.com");
            } catch (const AIKeychain::KeychainError& error) {
                EXPECT_STREQ(error.what(), "无法保存到钥匙串（107）");
                throw;
            }
        },
        AIKeychain::KeychainError);
}

// --- git history ------------------------------------------------------------------------------

class GitHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test runs at the same time apart; removing the folder first clears
        // what an earlier run with the same id left behind.
        root =
            (std::filesystem::temp_directory_path() / ("quillet-git-" + std::to_string(::getpid()))).string();
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root + "/repo/docs");
        git({"init", "-q", root + "/repo"});
        write(root + "/repo/docs/plan.md", "# 计划\n第一版\n");
        write(root + "/repo/top.md", "top\n");
        git({"-C", root + "/repo", "add", "."});
        // The identity is passed on the command line, so the commit works on a machine without a
        // git configuration.
        git({"-C", root + "/repo", "-c", "user.name=t", "-c", "user.email=t@e", "commit", "-q", "-m", "one"});
        // Changed after the commit, so the text in HEAD and the text on disk differ. new.md is
        // never added.
        write(root + "/repo/docs/plan.md", "# 计划\n第二版，未提交\n");
        write(root + "/repo/docs/new.md", "new\n");
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    static void write(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // Arguments are put in single quotes so that blanks in paths survive; they must not contain a
    // single quote themselves. A failed ASSERT leaves just this helper, and the caller goes on.
    static void git(std::vector<std::string> arguments) {
        std::string command = "/usr/bin/git";
        for (const auto& argument : arguments)
            command += " '" + argument + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // headText refuses the main thread; the comparison calls it from a background task.
    static std::optional<std::string> headText(const std::string& path) {
        // launch::async forces a separate thread; a deferred call would run on the main thread
        // inside get(), which waits for the result.
        return std::async(std::launch::async, [path] { return GitHistory::headText(path); }).get();
    }

    std::string root;
};

TEST_F(GitHistoryTest, TheCommittedTextOrNothing) {
    ASSERT_TRUE(GitHistory::git());
    EXPECT_EQ(headText(root + "/repo/docs/plan.md"), "# 计划\n第一版\n");
    EXPECT_EQ(headText(root + "/repo/top.md"), "top\n");
    EXPECT_EQ(headText(root + "/repo/docs/new.md"), std::nullopt) << "not committed";
    // Lies beside the repository, not in it. The temporary folder must not be inside a repository
    // itself, or the search upwards would find that one.
    write(root + "/outside/loose.md", "loose\n");
    EXPECT_EQ(headText(root + "/outside/loose.md"), std::nullopt) << "in no repository";
    // The same path gave text above, so the empty result comes from the calling thread alone.
    EXPECT_EQ(GitHistory::headText(root + "/repo/docs/plan.md"), std::nullopt) << "never on the main thread";
}

TEST_F(GitHistoryTest, ALinkedWorktreeCountsAsARepository) {
    git({"-C", root + "/repo", "worktree", "add", "-q", root + "/linked"});
    // In a linked worktree .git is a file that points to the main repository, not a folder. A root
    // search that looked just for a folder would miss it.
    ASSERT_TRUE(std::filesystem::is_regular_file(root + "/linked/.git"));
    EXPECT_EQ(GitHistory::repositoryRoot(root + "/linked/docs/plan.md"), root + "/linked");
    // The worktree is checked out from the commit, so the uncommitted second version in the main
    // folder plays no part.
    EXPECT_EQ(headText(root + "/linked/docs/plan.md"), "# 计划\n第一版\n");
}

} // namespace
} // namespace quillet::testing
