// The test build's seams, read once at start-up:
//   QUORVANE_TEST_SIM       set (even empty): flashwire's libusb and driver tables and
//                           the hot-plug watcher reach a simulated bus holding these
//                           boards (board specs, ";" between boards); the plug-in
//                           "sim" attaches, detaches and dumps boards while it runs
//   QUORVANE_TEST_ADB_PORT  the ADB server is 127.0.0.1:<port>
// The test build never starts an ADB server of its own: its tests run their own.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "adb/manager.hpp"
#include "board_spec.hpp"
#include "hotplug/watcher.hpp"
#include "lib.hpp"
#include "sim_bus.hpp"
#include "sim_hotplug.hpp"
#include "sim_plugin.hpp"
#include "webshell/shell.hpp"

namespace quorvane {
namespace {

[[noreturn]] void refuse(const char* variable, const std::string& why) {
    std::fprintf(stderr, "quorvane-test: %s: %s\n", variable, why.c_str());
    std::exit(2);
}

}  // namespace

void install_test_seams(webshell::Builder& builder, adb::ServerSettings& adb) {
    sim::SimBus* bus = nullptr;
    if (const char* boards = std::getenv("QUORVANE_TEST_SIM")) {
        std::string error;
        auto configs = sim::parse_board_specs(boards, error);
        if (!configs) refuse("QUORVANE_TEST_SIM", error);
        // Leaked: device jobs and the hot-plug thread use it until the process ends.
        bus = new sim::SimBus();
        for (const auto& config : *configs) bus->add_device(config);
        hotplug::set_process_usb_api(sim::hotplug_usb_api(*bus));
    }
    builder.plugin(test_build::make_sim_plugin(bus));

    if (const char* port = std::getenv("QUORVANE_TEST_ADB_PORT")) {
        const std::string_view text(port);
        std::uint16_t value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0) {
            refuse("QUORVANE_TEST_ADB_PORT", "not a TCP port: " + std::string(text));
        }
        adb.address.port = value;
    }
    adb.adb_program = "true";
}

}  // namespace quorvane
