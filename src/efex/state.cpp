/*
 * Keeps the process-wide selection, handle list and FEL/FES time-outs, each behind its own mutex
 * or atomic so commands on different threads can read and set them. All of it lives in
 * function-local statics or namespace atomics that last until the process ends.
 */
#include "efex/state.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace quorvane::efex {
namespace {

struct Selection {
    std::mutex mutex;
    std::optional<SelectedDevice> device;
};

Selection& selection() {
    // Built on first call. The selection starts empty, so jobs open the first matching device.
    static Selection s;
    return s;
}

struct HandleRegistry {
    std::atomic<std::uint32_t> next{0};
    std::mutex mutex;
    std::vector<std::uint32_t> ids;
};

HandleRegistry& registry() {
    static HandleRegistry r;
    return r;
}

std::atomic<std::uint64_t> fel_timeout{1};
std::atomic<std::uint64_t> fes_timeout{1};

}  // namespace

std::optional<SelectedDevice> get_selected_device() {
    std::lock_guard lock(selection().mutex);
    return selection().device;
}

void set_selected_device(std::uint8_t bus, std::uint8_t port) {
    std::lock_guard lock(selection().mutex);
    selection().device = SelectedDevice{bus, port};
}

void clear_selected_device() {
    std::lock_guard lock(selection().mutex);
    selection().device.reset();
}

std::uint32_t allocate_handle() {
    auto& r = registry();
    // The id is drawn outside the mutex, so two concurrent calls may push their ids in either
    // order.
    const std::uint32_t id = r.next.fetch_add(1);
    std::lock_guard lock(r.mutex);
    r.ids.push_back(id);
    return id;
}

void release_handle(std::uint32_t id) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // std::erase drops every entry equal to id, so duplicates go together and an absent id changes
    // nothing.
    std::erase(r.ids, id);
}

std::uint64_t fel_timeout_secs() { return fel_timeout.load(); }
std::uint64_t fes_timeout_secs() { return fes_timeout.load(); }
// Stores any value as given, including 0; no range is checked.
void set_fel_timeout_secs(std::uint64_t secs) { fel_timeout.exchange(secs); }
void set_fes_timeout_secs(std::uint64_t secs) { fes_timeout.exchange(secs); }

}  // namespace quorvane::efex
