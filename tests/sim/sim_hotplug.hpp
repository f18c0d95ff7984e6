// The hot-plug watcher's libusb calls, answered by a SimBus: the watcher sees the same
// boards that flashwire reaches through the fake tables. The simulated bus offers no
// hot-plug callbacks, so the watcher lists it by polling; an attached, detached or
// re-enumerated board shows as a device that arrives or leaves.
#pragma once

#include "hotplug/watcher.hpp"
#include "sim_bus.hpp"

namespace quorvane::sim {

// Answers from `bus` from now on; the bus must outlive every use of the table.
const hotplug::UsbApi& hotplug_usb_api(SimBus& bus);

}  // namespace quorvane::sim
