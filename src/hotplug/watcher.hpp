// The USB hot-plug watcher: tells the page when a device with the FEL/FES USB ID
// arrives or leaves, through the event "usb-hotplug". It uses libusb's hot-plug
// callbacks where libusb offers them and otherwise lists the devices every 200 ms.
// Once started it runs in a detached thread of its own for the life of the process.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <libusb-1.0/libusb.h>

#include "bridge/invocation.hpp"

namespace quorvane::hotplug {

inline constexpr std::uint16_t kVendorId = 0x1F3A;
inline constexpr std::uint16_t kProductId = 0xEFE8;
inline constexpr std::chrono::milliseconds kPollPeriod{200};

// The libusb calls the watcher makes. The system table calls libusb itself; tests
// fill one with a fake bus.
struct UsbApi {
    int (*init)(libusb_context** ctx);
    void (*exit)(libusb_context* ctx);
    int (*has_capability)(std::uint32_t capability);
    ssize_t (*get_device_list)(libusb_context* ctx, libusb_device*** list);
    void (*free_device_list)(libusb_device** list, int unref_devices);
    int (*get_device_descriptor)(libusb_device* dev, libusb_device_descriptor* desc);
    std::uint8_t (*get_bus_number)(libusb_device* dev);
    std::uint8_t (*get_device_address)(libusb_device* dev);
    int (*hotplug_register_callback)(libusb_context* ctx, int events, int flags, int vendor_id, int product_id,
                                     int dev_class, libusb_hotplug_callback_fn cb_fn, void* user_data,
                                     libusb_hotplug_callback_handle* handle);
    int (*handle_events_completed)(libusb_context* ctx, int* completed);
};

const UsbApi& system_usb_api();

// The text form of a libusb error code.
std::string usb_error_text(int code);

// A device as the watcher knows it: libusb bus number and device address on that bus.
struct DeviceKey {
    std::uint8_t bus = 0;
    std::uint8_t address = 0;
    bool operator==(const DeviceKey&) const = default;
};

class Watcher {
public:
    explicit Watcher(const UsbApi& usb) : usb_(usb) {}
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Starts the watcher once; later calls do nothing. Answers the USB error text when
    // libusb cannot be set up, and then a later call tries again. The watcher must
    // outlive the process's threads: use it from a process-wide instance.
    std::optional<std::string> start(std::shared_ptr<bridge::AppHandle> app);

    // Under the known-devices lock; true when the list changed.
    bool remember_device(DeviceKey key);
    bool forget_device(DeviceKey key);

    // The two hot-plug callbacks.
    void device_arrived(libusb_device* dev, bridge::AppHandle& app);
    void device_left(libusb_device* dev, bridge::AppHandle& app);

    // Body of the event thread: returns at the first lasting event-handling failure.
    void run_usb_event_loop(libusb_context* ctx);

    // One pass of the polling thread; `previous` is the list of the pass before.
    void poll_pass(std::vector<DeviceKey>& previous, bridge::AppHandle& app);

private:
    [[noreturn]] void poll_usb_devices(std::shared_ptr<bridge::AppHandle> app);
    std::optional<DeviceKey> matching_key(libusb_device* dev) const;

    const UsbApi& usb_;
    std::atomic<bool> started_{false};
    std::mutex known_mutex_;
    std::vector<DeviceKey> known_;
};

// The process-wide watcher, over the system's libusb unless a test build pointed it
// elsewhere at start-up, before its first use.
Watcher& process_watcher();
void set_process_usb_api(const UsbApi& api);

}  // namespace quorvane::hotplug
