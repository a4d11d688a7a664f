// The machine's network and power answers: the kernel's power supplies read from fixture
// folders, and the desktop monitors made and released in quick succession.
#include "../Support/TemporaryDirectory.hpp"
#include "LibraryCore/AI/RuntimeConditions.hpp"

#include <chrono>
#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::testing;

TEST(RuntimeConditions, BatteryPowerIsADischargingSystemBatteryWithoutMains) {
    struct Supply {
        // Each field after the name holds the content of the file of that name in the supply's
        // folder. An empty string means that the file is not written at all.
        std::string name, type, status, online, scope;
    };
    struct Case {
        const char* name;
        std::vector<Supply> supplies;
        bool onBattery;
    };
    // The answer is true only if a battery says "Discharging", no mains supply is online, and the
    // battery does not have the scope "Device", which marks one inside a peripheral.
    const Case cases[] = {
        {"a desktop without supplies", {}, false},
        {"a laptop unplugged", {{"BAT0", "Battery", "Discharging", "", ""}}, true},
        {"a laptop charging", {{"BAT0", "Battery", "Charging", "", ""}, {"AC", "Mains", "", "1", ""}}, false},
        {"mains online wins over a battery that says discharging",
         {{"BAT0", "Battery", "Discharging", "", ""}, {"ADP1", "Mains", "", "1", ""}},
         false},
        {"mains offline", {{"BAT1", "Battery", "Discharging", "", ""}, {"AC", "Mains", "", "0", ""}}, true},
        {"a full battery", {{"BAT0", "Battery", "Full", "", ""}}, false},
        {"only a wireless mouse's battery", {{"hidpp_battery_0", "Battery", "Discharging", "", "Device"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory folder;
        // The desktop case adds no supplies, so the folder is created here to test an empty one; a
        // missing folder is checked after the loop.
        std::filesystem::create_directories(folder.path());
        for (const Supply& supply : c.supplies) {
            // The kernel ends these values with a newline, so the reader has to drop it before
            // comparing.
            folder.write(supply.name + "/type", supply.type + "\n");
            if (!supply.status.empty()) folder.write(supply.name + "/status", supply.status + "\n");
            if (!supply.online.empty()) folder.write(supply.name + "/online", supply.online + "\n");
            if (!supply.scope.empty()) folder.write(supply.name + "/scope", supply.scope + "\n");
        }
        EXPECT_EQ(RuntimeConditions::isDischargingBattery(folder.path().string()), c.onBattery);
    }
    EXPECT_FALSE(RuntimeConditions::isDischargingBattery("/nonexistent/power_supply"));
}

TEST(RuntimeConditions, TheMachinesMonitorsStartAnswerAndStopPromptly) {
    const auto started = std::chrono::steady_clock::now();
    // Released at once, before their monitor thread may even have run its loop.
    for (int i = 0; i < 20; ++i)
        RuntimeConditions::system();
    // What the three calls return depends on the machine running the test, so the values are
    // thrown away; only the time they take counts.
    const auto conditions = RuntimeConditions::system();
    (void)conditions->isOnline();
    (void)conditions->isOnBattery();
    (void)conditions->isLowPowerMode();
    // The limit covers twenty monitors made and released plus the three questions. The last object
    // is still alive here, so its release is not timed.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}
