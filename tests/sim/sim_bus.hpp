// Plugs simulated devices into flashwire: while a SimBus lives, flashwire's libusb
// table and driver table are fakes that reach its devices, so every byte the library
// moves crosses a SimDevice. One SimBus at a time per process.
//
//   quorvane::sim::SimBus bus;
//   auto& board = bus.add_device({.mode = 1, .bus = 1, .port = 3});
//   ... run flashwire or commands ...
//   EXPECT_TRUE(bus.violations().empty());
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim_device.hpp"

namespace quorvane::sim {

// One open connection's lifetime (libusb open to close, or driver open to close).
struct ConnectionSpan {
    enum class Via { Libusb, Driver };
    int device_index = 0;
    Via via = Via::Libusb;
    std::uint64_t transfers = 0;  // transfers made through this connection
    std::chrono::steady_clock::time_point opened;
    std::chrono::steady_clock::time_point closed;  // meaningful when !open
    bool open = true;
};

class SimBus {
public:
    SimBus();  // installs the fake tables
    ~SimBus(); // restores the real ones; devices are destroyed
    SimBus(const SimBus&) = delete;
    SimBus& operator=(const SimBus&) = delete;

    // Matching devices, listed in the order they were added.
    SimDevice& add_device(DeviceConfig config);
    // Another USB device on the machine (any IDs): listed by libusb and counted among
    // the driver's interfaces, never opened by flashwire.
    void add_foreign_device(std::uint16_t vendor_id, std::uint16_t product_id, std::uint8_t bus, std::uint8_t port);
    // The next libusb device list fails (-1 from get_device_list) / libusb init fails.
    void set_device_list_failure(bool on);
    void set_init_failure(bool on);
    // The device at `index` (devices and foreign devices counted together, in the
    // order added) has a descriptor that cannot be read.
    void set_descriptor_failure(std::size_t index, bool on);

    std::vector<SimDevice*> devices() const;
    SimDevice& device(std::size_t index) const;

    // What a USB listing shows now: the present boards and the foreign devices, in the
    // order added. A board's address changes at every re-enumeration.
    struct Listed {
        std::uint16_t vendor_id = 0;
        std::uint16_t product_id = 0;
        std::uint8_t bus = 0;
        std::uint8_t port = 0;
        std::uint8_t address = 0;
        bool descriptor_fails = false;
    };
    std::vector<Listed> listing() const;

    // Connection timelines, thread-safe.
    std::vector<ConnectionSpan> timelines() const;
    // Whether two connections (to any device) were ever open at the same time.
    bool connections_overlapped() const;
    // libusb contexts created through the fake table and not yet exited.
    int live_libusb_contexts() const;
    // Violations of every device, each prefixed with the device's index.
    std::vector<std::string> violations() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane::sim
