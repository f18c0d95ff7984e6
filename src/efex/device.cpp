/*
 * Holds the process-wide device lock and opens a connection for a device job. open_selected_device
 * runs open, claim and version query in that order, stopping at the first failure. Library error
 * kinds are turned into EfexError through flashwire's name and message table.
 */
#include "efex/device.hpp"

#include "efex/state.hpp"

namespace quorvane::efex {

EfexError to_efex_error(const flashwire::DeviceErrorKind& kind) {
    auto record = flashwire::error_name_and_message(kind);
    return EfexError{record.code, std::move(record.name), std::move(record.message)};
}

DeviceLock& device_lock() {
    // A function-local static is built once, thread-safely, on first use, so every caller shares
    // one ticket queue.
    static DeviceLock lock;
    return lock;
}

Outcome<Done> open_selected_device(flashwire::DeviceConnection& connection) {
    const auto selected = get_selected_device();
    // The selection is read once, so a selection changed later affects only the next job.
    auto opened = selected ? connection.open_at(selected->bus, selected->port) : connection.open_first();
    if (opened) opened = connection.claim();
    if (opened) opened = connection.query_version();
    // Closing here covers a failure at any of the three steps, so a device opened or claimed but
    // not queried is not left open.
    if (!opened) {
        connection.close();
        return to_efex_error(opened.error());
    }
    return Done{};
}

}  // namespace quorvane::efex
