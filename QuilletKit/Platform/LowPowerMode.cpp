// One process-wide GIO power-profile monitor, created on first use and kept: its value follows
// the service's change signals as long as a GLib main context runs (the application's does).
#include "Platform/LowPowerMode.hpp"

#include <gio/gio.h>

namespace quillet {

bool LowPowerMode::isEnabled() {
    static GPowerProfileMonitor* const monitor = g_power_profile_monitor_dup_default();
    return monitor != nullptr && g_power_profile_monitor_get_power_saver_enabled(monitor);
}

} // namespace quillet
