// The watcher over the simulated bus, as the test build wires it: the boards that
// flashwire reaches are the ones the watcher reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/json.hpp"
#include "hotplug/watcher.hpp"
#include "sim_hotplug.hpp"

namespace quorvane::hotplug {
namespace {

class Recorder : public bridge::AppHandle {
public:
    void emit(std::string_view event, const bridge::OrderedJson& payload) override {
        events.push_back(std::string(event) + " " + payload["event"].get<std::string>());
    }
    std::vector<std::string> take() { return std::exchange(events, {}); }
    std::vector<std::string> events;
};

TEST(SimBusWatcher, SeesBoardsArriveLeaveAndReEnumerate) {
    sim::SimBus bus;
    Watcher watcher(sim::hotplug_usb_api(bus));
    Recorder app;
    std::vector<DeviceKey> previous;
    using Events = std::vector<std::string>;

    bus.add_foreign_device(0x1234, 0x5678, 1, 9);
    auto& first = bus.add_device({.mode = 1, .bus = 1, .port = 3});
    watcher.poll_pass(previous, app);
    EXPECT_EQ(app.take(), Events({"usb-hotplug arrived"}));

    // Same bus: a board of its own, at an address of its own.
    auto& second = bus.add_device({.mode = 2, .bus = 1, .port = 4});
    watcher.poll_pass(previous, app);
    EXPECT_EQ(app.take(), Events({"usb-hotplug arrived"}));
    watcher.poll_pass(previous, app);
    EXPECT_TRUE(app.take().empty());

    // A mode switch is a new device on the bus: the old address leaves.
    first.re_enumerate(2);
    watcher.poll_pass(previous, app);
    EXPECT_EQ(app.take(), Events({"usb-hotplug arrived", "usb-hotplug left"}));

    second.vanish();
    watcher.poll_pass(previous, app);
    EXPECT_EQ(app.take(), Events({"usb-hotplug left"}));
    EXPECT_EQ(previous.size(), 1u);
}

}  // namespace
}  // namespace quorvane::hotplug
