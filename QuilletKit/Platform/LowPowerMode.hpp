// Whether the desktop asks programs to save power (the power-saver profile of the power
// profiles service). Background work that can wait checks it before each step.
#pragma once

namespace quillet {

class LowPowerMode {
public:
    LowPowerMode() = delete;

    // False when the desktop offers no power profiles. Thread-safe.
    static bool isEnabled();
};

} // namespace quillet
