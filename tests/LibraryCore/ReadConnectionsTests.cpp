// A read in parts on further connections: each part once, the first on the caller's connection
// and thread, each other on a connection and thread of its own, whether the threads find the
// part asleep or awake and whether they were woken between reads; a part's failure reaches the
// caller once every part has returned.
#include "LibraryCore/Store/ReadConnections.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>
#include <thread>

using namespace quillet;
using quillet::testing::TemporaryDirectory;

TEST(ReadConnections, EachPartRunsOnceOnAConnectionOfItsOwnAsleepOrAwake) {
    using namespace std::chrono_literals;
    TemporaryDirectory folder;
    const std::string path = (folder / "library.sqlite").string();
    Database own(path);
    own.execute("CREATE TABLE numbers (n INTEGER)");
    constexpr std::size_t parts = 4;
    // 0: every part found asleep; a minute: every part found awake, the threads never sleeping
    // between the reads here.
    for (const std::chrono::microseconds awakeFor :
         {0us, std::chrono::microseconds(ReadConnections::defaultAwakeFor),
          std::chrono::microseconds(1min)}) {
        ReadConnections connections(
            path, [](Database& connection) { connection.execute("PRAGMA query_only = 1"); }, awakeFor);
        ASSERT_TRUE(connections.ready(parts));
        for (int read = 0; read < 30; ++read) {
            if (read % 3 == 1) connections.wake();
            std::array<std::atomic<int>, parts> ran{};
            std::array<Database*, parts> on{};
            std::array<std::thread::id, parts> threads{};
            connections.together(own, parts, [&](Database& connection, std::size_t index) {
                ++ran[index];
                on[index] = &connection;
                threads[index] = std::this_thread::get_id();
                connection.queryOne("SELECT count(*) FROM numbers", {},
                                    [](const Statement::Row& row) { return row.integer(0); });
            });
            const std::string label =
                std::to_string(awakeFor.count()) + " us awake, read " + std::to_string(read);
            for (std::size_t index = 0; index < parts; ++index)
                EXPECT_EQ(ran[index], 1) << label << ", part " << index;
            EXPECT_EQ(on[0], &own) << label;
            EXPECT_EQ(threads[0], std::this_thread::get_id()) << label;
            EXPECT_EQ(std::set<Database*>(on.begin(), on.end()).size(), parts) << label;
            EXPECT_EQ(std::set<std::thread::id>(threads.begin(), threads.end()).size(), parts) << label;
        }
        std::atomic<int> returned = 0;
        EXPECT_THROW(connections.together(own, parts,
                                          [&](Database&, std::size_t index) {
                                              if (index == 2) throw std::runtime_error("part 2 failed");
                                              ++returned;
                                          }),
                     std::runtime_error);
        EXPECT_EQ(returned, 3) << "the failure came before every other part had returned";
    }
}
