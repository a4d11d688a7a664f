// Whether the machine lets the AI organizer send requests now: is the network reachable, is
// the computer running on battery power, is the desktop in power-saver mode. The tagging loop
// asks before every document; a change is seen at the next question, it never wakes the loop.
// The machine's own answers come from `system()`; tests give the loop answers of their own.
#pragma once

#include <memory>
#include <string>

namespace quillet {

class RuntimeConditions {
public:
    virtual ~RuntimeConditions() = default;

    virtual bool isOnline() const = 0;
    virtual bool isOnBattery() const = 0;
    virtual bool isLowPowerMode() const = 0;

    // Reachability as the desktop's network monitor last reported it (online until its first
    // report), battery power from UPower on the system bus or else from the kernel's power
    // supplies, power-saver mode from the power profiles service. Any thread may ask.
    static std::shared_ptr<RuntimeConditions> system();

    // The kernel's answer under a power_supply folder (normally /sys/class/power_supply): on
    // battery when a system battery is discharging and no mains supply is online. No battery,
    // or nothing readable, is never on battery.
    static bool isDischargingBattery(const std::string& powerSupplyFolder);
};

} // namespace quillet
