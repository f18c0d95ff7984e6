// Serves flashwire's Linux driver stand-in from simulated boards: while a SimUsbfs
// lives, the stand-in's system calls are fakes. The sysfs folder lists its boards
// (and other USB devices) with their bus, device address and IDs; a board's device
// node /dev/bus/usb/BBB/AAA reads back its descriptors, and the usbfs ioctls claim
// and release interface 0 and move bulk transfers to SimDevice::host_out/host_in
// on the board's own endpoints. No real file or device is touched. SimBus must not
// live at the same time (it replaces the driver table that leads here).
//
//   quorvane::sim::SimUsbfs usbfs;
//   auto& board = usbfs.add_device({.mode = 1, .bus = 1, .port = 3});
//   set_usb_backend(2);  ... run flashwire ...
//   EXPECT_TRUE(usbfs.violations().empty());
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim_device.hpp"

namespace quorvane::sim {

class SimUsbfs {
public:
    SimUsbfs();   // installs the fake calls and the platform driver table
    ~SimUsbfs();  // restores the real calls; devices are destroyed
    SimUsbfs(const SimUsbfs&) = delete;
    SimUsbfs& operator=(const SimUsbfs&) = delete;

    // A board, listed in sysfs as "<bus>-<port>".
    SimDevice& add_device(DeviceConfig config);
    // Another USB device: listed (as "<bus>-<port>"), never a board.
    void add_foreign_device(std::uint16_t vendor_id, std::uint16_t product_id, std::uint8_t bus, std::uint8_t port);

    // Every open of board `index`'s node fails with `error` (0: opens work).
    void set_open_errno(std::size_t index, int error);
    // Bulk transfers on board `index` fail with `error` from the `after`-th one on
    // (counted from now, 0 is the next), `times` times in a row.
    void fail_bulk(std::size_t index, int error, std::uint64_t after = 0, std::uint32_t times = 1);

    // What flashwire asked for, one line per node call, in order:
    // "open /dev/bus/usb/001/002", "disconnect 0", "claim 0", "descriptors",
    // "bulk 0x01 32" (endpoint, length), "release 0", "close".
    std::vector<std::string> calls() const;
    // Descriptors (sysfs files, folders, nodes) opened and not yet closed.
    int open_descriptors() const;
    // Misuse of the node: transfers without a claim or on an endpoint the board does
    // not have, a second claim, a release of what is not claimed, unknown requests.
    std::vector<std::string> violations() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane::sim
