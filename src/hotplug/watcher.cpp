/*
 * Watches the USB bus for devices carrying kVendorId and kProductId and sends the page a
 * "usb-hotplug" event for each arrival and departure. start() picks one of two paths. Where libusb
 * offers hot-plug support, it registers on_hotplug, which forwards to device_arrived and
 * device_left, and runs libusb's event loop on a detached thread. Otherwise a detached thread
 * calls poll_pass every kPollPeriod and compares the matching devices with those of the pass
 * before. Both paths share known_ under known_mutex_, so a device is announced once however often
 * it is reported. Every libusb call goes through a UsbApi table: the system one, unless
 * set_process_usb_api chose another before process_watcher's first call.
 */
#include "hotplug/watcher.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "bridge/records/device.hpp"

namespace quorvane::hotplug {
namespace {

// A run of interrupted event handling this long no longer counts as a passing signal.
constexpr int kMaxInterruptsInARow = 100;

// The event is built from the kind and the fixed IDs, not from the device, so the page learns only
// that a matching device came or went. A throwing emit is swallowed here, so it cannot escape into
// libusb's callback or the polling loop.
void emit(bridge::AppHandle& app, bridge::HotplugEventKind kind) {
    const bridge::UsbHotplugEvent event{kind, kVendorId, kProductId};
    try {
        app.emit("usb-hotplug", bridge::OrderedJson(event));
    } catch (...) {
        // A page that cannot be told is no reason to stop watching.
    }
}

// What libusb hands back to the callbacks; it lives as long as the registration,
// which is the life of the process.
struct CallbackContext {
    Watcher* watcher;
    // Shared ownership keeps the app handle alive for the callbacks, since nothing frees the
    // context once registration has succeeded.
    std::shared_ptr<bridge::AppHandle> app;
};

// Any event other than arrival or departure is ignored; returning 0 keeps the callback registered
// for the next event.
int LIBUSB_CALL on_hotplug(libusb_context*, libusb_device* dev, libusb_hotplug_event event, void* user_data) {
    auto* context = static_cast<CallbackContext*>(user_data);
    if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED) {
        context->watcher->device_arrived(dev, *context->app);
    } else if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT) {
        context->watcher->device_left(dev, *context->app);
    }
    return 0;  // stay registered
}

// Adapts libusb's registration call to UsbApi's int-typed signature by casting the event and flag
// masks back to libusb's enum types.
int hotplug_register_callback(libusb_context* ctx, int events, int flags, int vendor_id, int product_id, int dev_class,
                              libusb_hotplug_callback_fn cb_fn, void* user_data, libusb_hotplug_callback_handle* handle) {
    return libusb_hotplug_register_callback(ctx, static_cast<libusb_hotplug_event>(events),
                                            static_cast<libusb_hotplug_flag>(flags), vendor_id, product_id, dev_class,
                                            cb_fn, user_data, handle);
}

}  // namespace

const UsbApi& system_usb_api() {
    // Built on the first call and returned by reference, so a Watcher can hold on to the reference
    // for good.
    static const UsbApi api{
        .init = [](libusb_context** ctx) { return libusb_init(ctx); },
        .exit = libusb_exit,
        .has_capability = [](std::uint32_t capability) { return libusb_has_capability(capability); },
        .get_device_list = libusb_get_device_list,
        .free_device_list = libusb_free_device_list,
        .get_device_descriptor = libusb_get_device_descriptor,
        .get_bus_number = libusb_get_bus_number,
        .get_device_address = libusb_get_device_address,
        .hotplug_register_callback = hotplug_register_callback,
        .handle_events_completed = libusb_handle_events_completed,
    };
    return api;
}

// Maps libusb's negative codes -1 through -12 to fixed texts; any other value, negative or not,
// reads "Other error".
std::string usb_error_text(int code) {
    switch (code) {
        case -1: return "Input/Output Error";
        case -2: return "Invalid parameter";
        case -3: return "Access denied (insufficient permissions)";
        case -4: return "No such device (it may have been disconnected)";
        case -5: return "Entity not found";
        case -6: return "Resource busy";
        case -7: return "Operation timed out";
        case -8: return "Overflow";
        case -9: return "Pipe error";
        case -10: return "System call interrupted (perhaps due to signal)";
        case -11: return "Insufficient memory";
        case -12: return "Operation not supported or unimplemented on this platform";
        default: return "Other error";
    }
}

std::optional<std::string> Watcher::start(std::shared_ptr<bridge::AppHandle> app) {
    // Once started, the call answers success without touching libusb, so repeated calls from the
    // page are harmless.
    if (started_.load()) return std::nullopt;

    libusb_context* ctx = nullptr;
    // When init fails, started_ stays false, so the next call tries again.
    if (int rc = usb_.init(&ctx); rc < 0) return usb_error_text(rc);

    try {
        // A nonzero answer means hot-plug callbacks are available. Otherwise the context served
        // only for this check and is closed, because each polling pass opens its own.
        if (usb_.has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0) {
            // Enumeration during registration reports the devices already present, here
            // on the calling thread.
            auto* context = new CallbackContext{this, std::move(app)};
            const int rc = usb_.hotplug_register_callback(
                ctx, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, LIBUSB_HOTPLUG_ENUMERATE,
                LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, on_hotplug, context,
                nullptr);
            // Nothing else holds the context after a failed registration, so it is deleted and the
            // libusb context closed before the error is answered; started_ stays false.
            if (rc < 0) {
                delete context;
                usb_.exit(ctx);
                return usb_error_text(rc);
            }
            // Set before the thread is launched; if launching throws, the catch below resets it.
            started_.store(true);
            std::thread([this, ctx] { run_usb_event_loop(ctx); }).detach();
        } else {
            usb_.exit(ctx);
            started_.store(true);
            // The lambda is mutable so that app can be moved out of the capture into
            // poll_usb_devices.
            std::thread([this, app = std::move(app)]() mutable { poll_usb_devices(std::move(app)); }).detach();
        }
    } catch (const std::system_error& e) {
        // No thread could be started: say so and let a later call try again, rather
        // than ending the process under the user's hands.
        started_.store(false);
        return std::string(e.what());
    }
    return std::nullopt;
}

// known_ holds one entry per matching device currently known. A duplicate answers false, so
// callers emit only on a real change.
bool Watcher::remember_device(DeviceKey key) {
    std::lock_guard lock(known_mutex_);
    if (std::find(known_.begin(), known_.end(), key) != known_.end()) return false;
    known_.push_back(key);
    return true;
}

// Answers false for a key that was never remembered, for example when a non-matching device
// leaves, so no Left event is sent for it.
bool Watcher::forget_device(DeviceKey key) {
    std::lock_guard lock(known_mutex_);
    auto it = std::find(known_.begin(), known_.end(), key);
    if (it == known_.end()) return false;
    known_.erase(it);
    return true;
}

// A key is formed only when the descriptor can be read and both IDs match; a failed descriptor
// read counts as no match.
std::optional<DeviceKey> Watcher::matching_key(libusb_device* dev) const {
    libusb_device_descriptor desc{};
    if (usb_.get_device_descriptor(dev, &desc) < 0) return std::nullopt;
    if (desc.idVendor != kVendorId || desc.idProduct != kProductId) return std::nullopt;
    return DeviceKey{usb_.get_bus_number(dev), usb_.get_device_address(dev)};
}

// Arrived is emitted only for a matching device that is not yet known. So the enumeration at
// registration and a later arrival report for the same bus and address yield a single event.
void Watcher::device_arrived(libusb_device* dev, bridge::AppHandle& app) {
    auto key = matching_key(dev);
    if (key && remember_device(*key)) emit(app, bridge::HotplugEventKind::Arrived);
}

void Watcher::device_left(libusb_device* dev, bridge::AppHandle& app) {
    // A departed device's descriptor may be gone; the key alone decides.
    if (forget_device(DeviceKey{usb_.get_bus_number(dev), usb_.get_device_address(dev)})) {
        emit(app, bridge::HotplugEventKind::Left);
    }
}

// handle_events_completed with a null flag waits for events and runs the hot-plug callbacks on
// this thread.
void Watcher::run_usb_event_loop(libusb_context* ctx) {
    int interrupts_in_a_row = 0;
    for (;;) {
        const int rc = usb_.handle_events_completed(ctx, nullptr);
        if (rc >= 0) {
            interrupts_in_a_row = 0;
            continue;
        }
        // A signal landing in the event wait says nothing about the bus.
        if (rc == LIBUSB_ERROR_INTERRUPTED && ++interrupts_in_a_row < kMaxInterruptsInARow) continue;
        std::fprintf(stderr, "USB hotplug event handling error: %s\n", usb_error_text(rc).c_str());
        // Returning ends the thread. The context and the registration stay in place, but no
        // further hot-plug events are delivered.
        return;
    }
}

// Each pass opens a fresh libusb context and closes it at the end. A failed init skips the pass
// and leaves previous untouched.
void Watcher::poll_pass(std::vector<DeviceKey>& previous, bridge::AppHandle& app) {
    libusb_context* ctx = nullptr;
    if (usb_.init(&ctx) < 0) return;

    std::vector<DeviceKey> present;
    libusb_device** list = nullptr;
    const ssize_t count = usb_.get_device_list(ctx, &list);
    for (ssize_t i = 0; i < count; ++i) {
        auto key = matching_key(list[i]);
        if (!key) continue;
        present.push_back(*key);
        // Example: a device at bus 1, address 4 that was not in the last pass is announced, if
        // remember_device also finds it new. On the next pass it is in previous and stays quiet.
        const bool seen_before = std::find(previous.begin(), previous.end(), *key) != previous.end();
        if (!seen_before && remember_device(*key)) emit(app, bridge::HotplugEventKind::Arrived);
    }
    // A key from the last pass that is no longer present is announced as Left only if known_ still
    // held it.
    for (const auto& key : previous) {
        if (std::find(present.begin(), present.end(), key) != present.end()) continue;
        if (forget_device(key)) emit(app, bridge::HotplugEventKind::Left);
    }
    previous = std::move(present);
    // The list is freed only after the loop, because matching_key reads its devices. Passing 1
    // also releases the reference to each device.
    if (count >= 0 && list != nullptr) usb_.free_device_list(list, 1);
    usb_.exit(ctx);
}

// Never returns; this thread owns its share of the app handle for the life of the process.
void Watcher::poll_usb_devices(std::shared_ptr<bridge::AppHandle> app) {
    std::vector<DeviceKey> previous;
    for (;;) {
        poll_pass(previous, *app);
        std::this_thread::sleep_for(kPollPeriod);
    }
}

namespace {
// Atomic, so the store in set_process_usb_api and the load in process_watcher need no lock. It
// keeps only a pointer, so the table passed in must live as long as the watcher uses it.
std::atomic<const UsbApi*> process_usb_api{nullptr};
}  // namespace

void set_process_usb_api(const UsbApi& api) { process_usb_api.store(&api); }

// The table is chosen only at the first call; a later set_process_usb_api does not reach this
// watcher.
Watcher& process_watcher() {
    // Leaked: its threads run until the process ends and must never meet a destroyed watcher.
    static Watcher* watcher = new Watcher(process_usb_api.load() ? *process_usb_api.load() : system_usb_api());
    return *watcher;
}

}  // namespace quorvane::hotplug
