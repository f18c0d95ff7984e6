// Process-wide device state that the commands set: the selected device, the handle
// registry and the FEL and FES time-outs. All of it starts empty (time-outs 1 s) and
// lasts until the process ends.
#pragma once

#include <cstdint>
#include <optional>

namespace quorvane::efex {

// The (bus, port) pair that scans report; not checked against the devices present.
struct SelectedDevice {
    std::uint8_t bus = 0;
    std::uint8_t port = 0;
    bool operator==(const SelectedDevice&) const = default;
};

std::optional<SelectedDevice> get_selected_device();
void set_selected_device(std::uint8_t bus, std::uint8_t port);
void clear_selected_device();

// Bookkeeping for the page only: ids from 0 up; no device is opened through them.
std::uint32_t allocate_handle();
// Removes every entry equal to `id`; an unknown id is fine.
void release_handle(std::uint32_t id);

// Seconds; read once per command, after its arguments are decoded.
std::uint64_t fel_timeout_secs();
std::uint64_t fes_timeout_secs();
void set_fel_timeout_secs(std::uint64_t secs);
void set_fes_timeout_secs(std::uint64_t secs);

}  // namespace quorvane::efex
