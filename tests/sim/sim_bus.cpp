// The fake libusb and driver tables: flashwire's lowest calls, answered by the
// devices of the one live SimBus.
#include "sim_bus.hpp"

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

#include "flashwire/flashwire.h"

namespace quorvane::sim {

namespace {

// One entry of the machine's USB device list: a simulated board or a foreign device.
struct Entry {
    // Null marks a foreign device. Opening a foreign device, or fetching its configuration, fails.
    SimDevice* device = nullptr;  // null: foreign
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::uint8_t bus = 0;
    std::uint8_t port = 0;
    bool descriptor_fails = false;
    // Set to entries.size() when the entry is added. Entries are never removed, so this number is
    // never reused.
    std::size_t stable = 0;  // place among everything ever added
};

struct FakeDevice {
    // Each listed device holds its own copy of the entry. A later set_descriptor_failure does not
    // reach devices from a list that was already fetched.
    Entry entry;
};

struct FakeHandle {
    SimDevice* device = nullptr;
    // The device generation read at connect. Every transfer through this handle carries it.
    std::uint64_t generation = 0;
    // Index into Impl::spans. Spans are only ever appended, so the index stays valid.
    std::size_t span = 0;
    // Returned by lu_get_device, so the device pointer lives exactly as long as the handle.
    FakeDevice self;
};

}  // namespace

struct SimBus::Impl {
    // Guards owned, entries and spans. The atomics below are read and written without taking it.
    mutable std::mutex mu;
    std::vector<std::unique_ptr<SimDevice>> owned;
    std::vector<Entry> entries;
    std::atomic<bool> list_failure{false};
    std::atomic<bool> init_failure{false};
    std::atomic<int> live_contexts{0};
    std::atomic<std::uint32_t> addresses{0};
    std::vector<ConnectionSpan> spans;
    const fw_libusb_table* previous_libusb = nullptr;
    const fw_driver_table* previous_driver = nullptr;

    // Linear search by address; returns -1 when the device is not owned. The only caller, connect,
    // already holds mu.
    int device_index(const SimDevice* d) const {
        for (std::size_t i = 0; i < owned.size(); ++i) {
            if (owned[i].get() == d) return static_cast<int>(i);
        }
        return -1;
    }

    // Present entries, in the order they were added.
    std::vector<Entry> present() const {
        // Returns copies so callers can use them after the lock is released. Foreign entries are
        // always included.
        std::lock_guard lock(mu);
        std::vector<Entry> out;
        for (const auto& e : entries) {
            if (!e.device || e.device->present()) out.push_back(e);
        }
        return out;
    }

    FakeHandle* connect(SimDevice* device, ConnectionSpan::Via via) {
        std::lock_guard lock(mu);
        // The span index is spans.size() before the push, so it names the span added just below.
        // The caller owns the handle until disconnect deletes it.
        auto* h = new FakeHandle{device, device->generation(), spans.size(), {}};
        ConnectionSpan span;
        span.device_index = device_index(device);
        span.via = via;
        span.opened = std::chrono::steady_clock::now();
        spans.push_back(span);
        return h;
    }

    void count_transfer(const FakeHandle* h) {
        std::lock_guard lock(mu);
        ++spans[h->span].transfers;
    }

    // The span is marked closed under the lock. The handle is deleted after the lock is released.
    void disconnect(FakeHandle* h) {
        {
            std::lock_guard lock(mu);
            spans[h->span].closed = std::chrono::steady_clock::now();
            spans[h->span].open = false;
        }
        delete h;
    }
};

namespace {

// Table entries are plain function pointers with no user data, so they reach the bus through this
// one global, which SimBus sets and clears.
std::atomic<SimBus::Impl*> live_bus{nullptr};

// Throws if flashwire calls a fake table while no SimBus is alive.
SimBus::Impl& bus() {
    SimBus::Impl* b = live_bus.load();
    if (!b) throw std::logic_error("flashwire reached the fake USB tables without a SimBus");
    return *b;
}

// Counts the transfer against the handle's span, then forwards it with the generation the handle
// was opened with.
Transfer host_transfer(FakeHandle* h, bool in, std::uint8_t* data, std::size_t length) {
    bus().count_transfer(h);
    return in ? h->device->host_in(h->generation, data, length) : h->device->host_out(h->generation, data, length);
}

// ---------------------------------------------------------------- fake libusb

struct FakeContext {};

// The context is an empty object. It is only counted, so live_libusb_contexts can show that every
// init was matched by an exit.
int lu_init(libusb_context** ctx) {
    if (bus().init_failure) return LIBUSB_ERROR_OTHER;
    *ctx = reinterpret_cast<libusb_context*>(new FakeContext);
    ++bus().live_contexts;
    return 0;
}

void lu_exit(libusb_context* ctx) {
    delete reinterpret_cast<FakeContext*>(ctx);
    --bus().live_contexts;
}

// The array gets one extra slot holding null, because lu_free_device_list walks the array until it
// finds that null.
ssize_t lu_get_device_list(libusb_context*, libusb_device*** list) {
    if (bus().list_failure) return LIBUSB_ERROR_NO_MEM;
    auto entries = bus().present();
    auto** out = new libusb_device*[entries.size() + 1];
    for (std::size_t i = 0; i < entries.size(); ++i) out[i] = reinterpret_cast<libusb_device*>(new FakeDevice{entries[i]});
    out[entries.size()] = nullptr;
    *list = out;
    return static_cast<ssize_t>(entries.size());
}

void lu_free_device_list(libusb_device** list, int) {
    if (!list) return;
    // Deletes each FakeDevice up to the terminating null, then the array itself. The unref flag is
    // ignored.
    for (std::size_t i = 0; list[i]; ++i) delete reinterpret_cast<FakeDevice*>(list[i]);
    delete[] list;
}

const Entry& entry_of(libusb_device* dev) { return reinterpret_cast<FakeDevice*>(dev)->entry; }

// Every device reports USB 2.0, a 64-byte control packet and one configuration, plus the IDs from
// its entry.
int lu_get_device_descriptor(libusb_device* dev, libusb_device_descriptor* desc) {
    const Entry& e = entry_of(dev);
    if (e.descriptor_fails) return LIBUSB_ERROR_IO;
    std::memset(desc, 0, sizeof *desc);
    desc->bLength = LIBUSB_DT_DEVICE_SIZE;
    desc->bDescriptorType = LIBUSB_DT_DEVICE;
    desc->bcdUSB = 0x0200;
    desc->bMaxPacketSize0 = 64;
    desc->idVendor = e.vendor_id;
    desc->idProduct = e.product_id;
    desc->bNumConfigurations = 1;
    return 0;
}

uint8_t lu_get_bus_number(libusb_device* dev) { return entry_of(dev).bus; }
uint8_t lu_get_port_number(libusb_device* dev) { return entry_of(dev).port; }

int lu_open(libusb_device* dev, libusb_device_handle** handle) {
    const Entry& e = entry_of(dev);
    // Foreign devices and devices set to fail opening both give LIBUSB_ERROR_ACCESS. Only then is
    // presence checked, which gives LIBUSB_ERROR_NO_DEVICE.
    if (!e.device || e.device->open_fails()) return LIBUSB_ERROR_ACCESS;
    if (!e.device->present()) return LIBUSB_ERROR_NO_DEVICE;
    FakeHandle* h = bus().connect(e.device, ConnectionSpan::Via::Libusb);
    h->self.entry = e;
    *handle = reinterpret_cast<libusb_device_handle*>(h);
    return 0;
}

FakeHandle* handle_of(libusb_device_handle* h) { return reinterpret_cast<FakeHandle*>(h); }

// The kernel driver always reports as inactive, and detaching always succeeds.
int lu_kernel_driver_active(libusb_device_handle*, int) { return 0; }
int lu_detach_kernel_driver(libusb_device_handle*, int) { return 0; }

int lu_claim_interface(libusb_device_handle* h, int iface) {
    // Only interface 0 can be claimed. Any other interface, or a device set to fail claims, gives
    // LIBUSB_ERROR_BUSY.
    if (iface != 0 || handle_of(h)->device->claim_fails()) return LIBUSB_ERROR_BUSY;
    return 0;
}

libusb_device* lu_get_device(libusb_device_handle* h) { return reinterpret_cast<libusb_device*>(&handle_of(h)->self); }

// One configuration, one interface, one alternate setting: the bulk OUT and IN
// endpoints of the device's configuration, and an interrupt endpoint that a claim
// must not take for a bulk one.
struct FakeConfig {
    libusb_config_descriptor config{};
    libusb_interface iface{};
    libusb_interface_descriptor alt{};
    libusb_endpoint_descriptor endpoints[3]{};
};

int lu_get_active_config_descriptor(libusb_device* dev, libusb_config_descriptor** config) {
    const Entry& e = entry_of(dev);
    if (!e.device) return LIBUSB_ERROR_NOT_FOUND;
    // The config, interface, alternate setting and endpoints all live in this one allocation and
    // point into one another. One delete in lu_free_config_descriptor frees them all.
    auto* c = new FakeConfig;
    c->endpoints[0].bEndpointAddress = e.device->config().endpoint_out;
    c->endpoints[0].bmAttributes = LIBUSB_TRANSFER_TYPE_BULK;
    // The interrupt endpoint sits between the OUT and IN endpoints, so a scan for bulk endpoints
    // has to skip past it.
    c->endpoints[1].bEndpointAddress = 0x83;
    c->endpoints[1].bmAttributes = LIBUSB_TRANSFER_TYPE_INTERRUPT;
    c->endpoints[2].bEndpointAddress = e.device->config().endpoint_in;
    c->endpoints[2].bmAttributes = LIBUSB_TRANSFER_TYPE_BULK;
    c->alt.bNumEndpoints = 3;
    c->alt.endpoint = c->endpoints;
    c->iface.altsetting = &c->alt;
    c->iface.num_altsetting = 1;
    c->config.bNumInterfaces = 1;
    c->config.interface = &c->iface;
    *config = &c->config;
    return 0;
}

void lu_free_config_descriptor(libusb_config_descriptor* config) {
    // config is the first member of its FakeConfig.
    delete reinterpret_cast<FakeConfig*>(config);
}

int lu_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data, int length,
                     int* transferred, unsigned int) {
    FakeHandle* h = handle_of(handle);
    *transferred = 0;
    // The direction comes from bit 0x80 of the endpoint. Only the device's configured OUT and IN
    // endpoints are accepted; any other endpoint gives LIBUSB_ERROR_PIPE.
    bool in = endpoint & LIBUSB_ENDPOINT_IN;
    const DeviceConfig& c = h->device->config();
    if (endpoint != (in ? c.endpoint_in : c.endpoint_out)) return LIBUSB_ERROR_PIPE;
    Transfer t = host_transfer(h, in, data, static_cast<std::size_t>(length));
    *transferred = static_cast<int>(t.moved);
    switch (t.status) {
    case Transfer::Status::Ok: return 0;
    case Transfer::Status::Stall: return LIBUSB_ERROR_PIPE;
    case Transfer::Status::NoDevice: return LIBUSB_ERROR_NO_DEVICE;
    case Transfer::Status::Timeout: return LIBUSB_ERROR_TIMEOUT;
    }
    // Reached only for a status value outside the four handled above.
    return LIBUSB_ERROR_OTHER;
}

int lu_release_interface(libusb_device_handle*, int) { return 0; }

void lu_close(libusb_device_handle* h) { bus().disconnect(handle_of(h)); }

// Designated initializers must follow the table's declaration order.
const fw_libusb_table fake_libusb = {
    .init = lu_init,
    .exit = lu_exit,
    .get_device_list = lu_get_device_list,
    .free_device_list = lu_free_device_list,
    .get_device_descriptor = lu_get_device_descriptor,
    .get_bus_number = lu_get_bus_number,
    .get_port_number = lu_get_port_number,
    .open = lu_open,
    .kernel_driver_active = lu_kernel_driver_active,
    .detach_kernel_driver = lu_detach_kernel_driver,
    .claim_interface = lu_claim_interface,
    .get_device = lu_get_device,
    .get_active_config_descriptor = lu_get_active_config_descriptor,
    .free_config_descriptor = lu_free_config_descriptor,
    .bulk_transfer = lu_bulk_transfer,
    .release_interface = lu_release_interface,
    .close = lu_close,
};

// ---------------------------------------------------------------- fake driver

// Interface paths the way the platform spells them: upper-case IDs for our boards,
// lower-case for the rest, so the transport's case folding matters.
// Paths name the entry by its place among everything ever added, so a path stays valid
// while other devices come and go.
std::string path_of(const Entry& e) {
    return fmt::format("\\\\?\\usb#{}_{:04X}&{}_{:04X}#sim{}#{{a5dcbf10-6530-11d2-901f-00c04fb951ed}}",
                       e.device ? "VID" : "vid", e.vendor_id, e.device ? "PID" : "pid", e.product_id, e.stable);
}

struct FakeList {
    // Taken once, when the list is opened. paths[i] belongs to entries[i], so devices that arrive
    // or leave later do not shift the indices.
    std::vector<Entry> entries;
    std::vector<std::string> paths;
};

void* drv_list_open() {
    // Returns null under an init failure, as it does for an empty device set.
    if (bus().init_failure) return nullptr;
    auto* list = new FakeList{bus().present(), {}};
    for (const auto& e : list->entries) list->paths.push_back(path_of(e));
    return list;
}

bool drv_list_member(void* list, std::uint32_t index) { return index < static_cast<FakeList*>(list)->entries.size(); }

std::size_t drv_list_path_size(void* list, std::uint32_t index) {
    auto* l = static_cast<FakeList*>(list);
    // The size includes the terminating NUL. An entry out of range, or one set to fail its
    // descriptor, reports 0.
    if (index >= l->entries.size() || l->entries[index].descriptor_fails) return 0;
    return l->paths[index].size() + 1;
}

bool drv_list_path(void* list, std::uint32_t index, char* path, std::size_t size) {
    auto* l = static_cast<FakeList*>(list);
    // Fills the buffer only when it has room for the path and its NUL.
    if (index >= l->entries.size() || size < l->paths[index].size() + 1) return false;
    std::memcpy(path, l->paths[index].c_str(), l->paths[index].size() + 1);
    return true;
}

void drv_list_close(void* list) { delete static_cast<FakeList*>(list); }

void* drv_open(const char* path) {
    for (const auto& e : bus().present()) {
        // Matches the full path against present simulated devices only. A device that has left, or
        // any foreign path, gives the invalid handle.
        if (!e.device || path_of(e) != path) continue;
        if (e.device->open_fails()) return FW_DRIVER_INVALID_HANDLE;
        return bus().connect(e.device, ConnectionSpan::Via::Driver);
    }
    return FW_DRIVER_INVALID_HANDLE;
}

bool drv_ioctl(void* handle, std::uint32_t code, void* buffer, std::uint32_t size, std::uint32_t* returned) {
    auto* h = static_cast<FakeHandle*>(handle);
    *returned = 0;
    if (code != FW_DRIVER_IOCTL_SEND && code != FW_DRIVER_IOCTL_RECV) return false;
    Transfer t = host_transfer(h, code == FW_DRIVER_IOCTL_RECV, static_cast<std::uint8_t*>(buffer), size);
    *returned = static_cast<std::uint32_t>(t.moved);
    return t.status == Transfer::Status::Ok;
}

void drv_close(void* handle) { bus().disconnect(static_cast<FakeHandle*>(handle)); }

const fw_driver_table fake_driver = {
    drv_list_open, drv_list_member, drv_list_path_size, drv_list_path,
    drv_list_close, drv_open, drv_ioctl, drv_close,
};

}  // namespace

// ---------------------------------------------------------------- SimBus

SimBus::SimBus() : impl_(std::make_unique<Impl>()) {
    Impl* expected = nullptr;
    // compare_exchange claims the single slot. If another bus is alive, the constructor throws
    // before installing the tables, so the tables already in place stay.
    if (!live_bus.compare_exchange_strong(expected, impl_.get())) throw std::logic_error("only one SimBus at a time");
    impl_->previous_libusb = fw_set_libusb_table(&fake_libusb);
    impl_->previous_driver = fw_set_driver_table(&fake_driver);
}

SimBus::~SimBus() {
    // The previous tables are restored before the slot is cleared.
    fw_set_libusb_table(impl_->previous_libusb);
    fw_set_driver_table(impl_->previous_driver);
    live_bus.store(nullptr);
}

SimDevice& SimBus::add_device(DeviceConfig config) {
    std::lock_guard lock(impl_->mu);
    auto device = std::make_unique<SimDevice>(std::move(config));
    SimDevice& d = *device;
    // All devices on the bus share one address counter.
    d.use_address_counter(&impl_->addresses);
    impl_->owned.push_back(std::move(device));
    // Simulated boards are listed with the fixed kVendorId and kProductId. stable is their
    // position in entries.
    impl_->entries.push_back({&d, kVendorId, kProductId, d.bus(), d.port(), false, impl_->entries.size()});
    return d;
}

void SimBus::add_foreign_device(std::uint16_t vendor_id, std::uint16_t product_id, std::uint8_t bus, std::uint8_t port) {
    std::lock_guard lock(impl_->mu);
    impl_->entries.push_back({nullptr, vendor_id, product_id, bus, port, false, impl_->entries.size()});
}

void SimBus::set_device_list_failure(bool on) { impl_->list_failure = on; }

void SimBus::set_init_failure(bool on) { impl_->init_failure = on; }

// The index counts every entry in the order added, foreign ones included. at() throws for an index
// out of range.
void SimBus::set_descriptor_failure(std::size_t index, bool on) {
    std::lock_guard lock(impl_->mu);
    impl_->entries.at(index).descriptor_fails = on;
}

std::vector<SimDevice*> SimBus::devices() const {
    std::lock_guard lock(impl_->mu);
    std::vector<SimDevice*> out;
    for (const auto& d : impl_->owned) out.push_back(d.get());
    return out;
}

SimDevice& SimBus::device(std::size_t index) const {
    std::lock_guard lock(impl_->mu);
    return *impl_->owned.at(index);
}

std::vector<SimBus::Listed> SimBus::listing() const {
    std::vector<Listed> out;
    for (const auto& e : impl_->present()) {
        // Foreign devices keep the address they were given when added.
        auto address = e.device ? e.device->address() : static_cast<std::uint8_t>(0x40 + e.stable % 0x40);
        out.push_back({e.vendor_id, e.product_id, e.bus, e.port, address, e.descriptor_fails});
    }
    return out;
}

std::vector<ConnectionSpan> SimBus::timelines() const {
    std::lock_guard lock(impl_->mu);
    return impl_->spans;
}

// Compares every pair of spans as half-open intervals; a span still open runs to time_point::max.
// Two spans where one closes exactly as the other opens do not count as overlapping.
bool SimBus::connections_overlapped() const {
    auto spans = timelines();
    auto end = [](const ConnectionSpan& s) { return s.open ? std::chrono::steady_clock::time_point::max() : s.closed; };
    for (std::size_t i = 0; i < spans.size(); ++i) {
        for (std::size_t k = i + 1; k < spans.size(); ++k) {
            if (spans[i].opened < end(spans[k]) && spans[k].opened < end(spans[i])) return true;
        }
    }
    return false;
}

int SimBus::live_libusb_contexts() const { return impl_->live_contexts.load(); }

std::vector<std::string> SimBus::violations() const {
    std::vector<std::string> out;
    auto all = devices();
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Each message is prefixed with the device's index in the order the devices were added.
        for (auto& v : all[i]->violations()) out.push_back(fmt::format("device {}: {}", i, v));
    }
    return out;
}

}  // namespace quorvane::sim
