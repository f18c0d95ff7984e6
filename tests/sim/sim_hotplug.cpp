/*
 * Answers the hot-plug watcher's libusb calls from the SimBus given to hotplug_usb_api, which must
 * be called before any table entry runs. get_device_list hands out heap copies of the bus's listed
 * entries cast to libusb_device*, and free_device_list deletes them again. The descriptor, bus and
 * address calls read those copies. Hot-plug registration and event handling answer
 * LIBUSB_ERROR_NOT_SUPPORTED, so the watcher has to poll the listing.
 */
#include "sim_hotplug.hpp"

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace quorvane::sim {
namespace {

// Atomic, so storing it while another thread loads it is not a data race.
std::atomic<SimBus*> watched{nullptr};

SimBus& bus() {
    SimBus* b = watched.load();
    if (b == nullptr) throw std::logic_error("the hot-plug watcher reached the simulated bus before it was set");
    return *b;
}

// Every libusb_device* given out is a SimBus::Listed made by get_device_list, so the cast gets it
// back.
const SimBus::Listed& listed(libusb_device* dev) { return *reinterpret_cast<SimBus::Listed*>(dev); }

int init(libusb_context** ctx) {
    // Only its address is used: one fixed non-null handle shared by every init.
    static int context;
    *ctx = reinterpret_cast<libusb_context*>(&context);
    return 0;
}

void exit(libusb_context*) {}

int has_capability(std::uint32_t) { return 0; }

ssize_t get_device_list(libusb_context*, libusb_device*** list) {
    auto entries = bus().listing();
    auto** out = new libusb_device*[entries.size() + 1];
    // Entries are copied, so a handle keeps this listing's values even after its board
    // re-enumerates.
    for (std::size_t i = 0; i < entries.size(); ++i) out[i] = reinterpret_cast<libusb_device*>(new SimBus::Listed(entries[i]));
    // The null end is what free_device_list walks to; the count argument is not needed.
    out[entries.size()] = nullptr;
    *list = out;
    return static_cast<ssize_t>(entries.size());
}

void free_device_list(libusb_device** list, int) {
    if (list == nullptr) return;
    for (std::size_t i = 0; list[i] != nullptr; ++i) delete reinterpret_cast<SimBus::Listed*>(list[i]);
    delete[] list;
}

int get_device_descriptor(libusb_device* dev, libusb_device_descriptor* desc) {
    const auto& d = listed(dev);
    // A listed entry can be marked so that reading its descriptor fails with an I/O error.
    if (d.descriptor_fails) return LIBUSB_ERROR_IO;
    std::memset(desc, 0, sizeof *desc);
    desc->bLength = LIBUSB_DT_DEVICE_SIZE;
    desc->bDescriptorType = LIBUSB_DT_DEVICE;
    desc->idVendor = d.vendor_id;
    desc->idProduct = d.product_id;
    desc->bNumConfigurations = 1;
    return 0;
}

std::uint8_t get_bus_number(libusb_device* dev) { return listed(dev).bus; }
std::uint8_t get_device_address(libusb_device* dev) { return listed(dev).address; }

int hotplug_register_callback(libusb_context*, int, int, int, int, int, libusb_hotplug_callback_fn, void*,
                              libusb_hotplug_callback_handle*) {
    return LIBUSB_ERROR_NOT_SUPPORTED;
}

int handle_events_completed(libusb_context*, int*) { return LIBUSB_ERROR_NOT_SUPPORTED; }

const hotplug::UsbApi api{
    .init = init,
    .exit = exit,
    .has_capability = has_capability,
    .get_device_list = get_device_list,
    .free_device_list = free_device_list,
    .get_device_descriptor = get_device_descriptor,
    .get_bus_number = get_bus_number,
    .get_device_address = get_device_address,
    .hotplug_register_callback = hotplug_register_callback,
    .handle_events_completed = handle_events_completed,
};

}  // namespace

const hotplug::UsbApi& hotplug_usb_api(SimBus& bus) {
    watched.store(&bus);
    return api;
}

}  // namespace quorvane::sim
