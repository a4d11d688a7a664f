// The network monitor runs on a thread of its own with its own GLib main context, so its
// reports arrive whether or not the application runs a GLib loop. The monitor is a private
// instance of the desktop's monitor type made on that thread (the shared default instance
// reports on whichever context first created it). Its only shared state is one flag.
#include "LibraryCore/AI/RuntimeConditions.hpp"

#include "Platform/LowPowerMode.hpp"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <gio/gio.h>
#include <optional>
#include <thread>

namespace quillet {
namespace {

std::string firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// UPower's OnBattery, or none when the service cannot be asked.
std::optional<bool> upowerOnBattery() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return std::nullopt;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.UPower", "/org/freedesktop/UPower", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.UPower", "OnBattery"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        g_clear_error(&error);
        return std::nullopt;
    }
    std::optional<bool> onBattery;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
        onBattery = g_variant_get_boolean(value);
    if (value) g_variant_unref(value);
    g_variant_unref(reply);
    return onBattery;
}

class SystemConditions final : public RuntimeConditions {
public:
    SystemConditions() {
        std::promise<void> started;
        auto ready = started.get_future();
        thread_ = std::thread([this, &started] { run(started); });
        ready.wait();
    }

    ~SystemConditions() override {
        // Queued on the monitor's context, so it ends the loop even if the loop has yet to start.
        g_main_context_invoke(
            context_,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    bool isOnline() const override { return online_.load(); }
    bool isOnBattery() const override {
        if (const auto answer = upowerOnBattery()) return *answer;
        return isDischargingBattery("/sys/class/power_supply");
    }
    bool isLowPowerMode() const override { return LowPowerMode::isEnabled(); }

private:
    static void networkChanged(GNetworkMonitor*, gboolean available, gpointer self) {
        static_cast<SystemConditions*>(self)->online_.store(available != FALSE);
    }

    void run(std::promise<void>& started) {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        g_main_context_push_thread_default(context_);
        // No monitor at all leaves the machine online.
        GNetworkMonitor* shared = g_network_monitor_get_default();
        GNetworkMonitor* monitor = nullptr;
        if (shared) {
            monitor = static_cast<GNetworkMonitor*>(
                g_initable_new(G_OBJECT_TYPE(shared), nullptr, nullptr, nullptr));
            if (monitor) g_signal_connect(monitor, "network-changed", G_CALLBACK(networkChanged), this);
        }
        started.set_value();
        g_main_loop_run(loop_);
        // Reports still queued are dropped with the monitor, before the object goes.
        if (monitor) {
            g_signal_handlers_disconnect_by_data(monitor, this);
            g_object_unref(monitor);
        }
        g_main_context_pop_thread_default(context_);
    }

    std::atomic<bool> online_{true};
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
};

} // namespace

std::shared_ptr<RuntimeConditions> RuntimeConditions::system() {
    return std::make_shared<SystemConditions>();
}

bool RuntimeConditions::isDischargingBattery(const std::string& powerSupplyFolder) {
    std::error_code error;
    bool discharging = false;
    for (const auto& entry : std::filesystem::directory_iterator(powerSupplyFolder, error)) {
        const std::filesystem::path supply = entry.path();
        // Batteries of mice and keyboards say nothing about the computer's own power.
        if (firstLine(supply / "scope") == "Device") continue;
        const std::string type = firstLine(supply / "type");
        if (type == "Mains" && firstLine(supply / "online") == "1") return false;
        if (type == "Battery" && firstLine(supply / "status") == "Discharging") discharging = true;
    }
    return discharging;
}

} // namespace quillet
