// A fake USB bus behind the watcher's libusb table: devices are plugged and unplugged
// by the test, listings and contexts can fail on cue, and the libusb event loop is a
// script of steps that the test feeds.
//
// libusb hands out opaque pointers; the fake's devices and contexts are its own
// objects behind those pointers. Each fake owns one table (slot N) so that watchers
// left running by earlier tests never reach a later test's bus.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "hotplug/watcher.hpp"

namespace quorvane::hotplug::testing {

struct FakeDevice {
    std::uint16_t vendor_id = kVendorId;
    std::uint16_t product_id = kProductId;
    std::uint8_t bus = 1;
    std::uint8_t address = 1;
    bool descriptor_fails = false;
};

// One step of the fake libusb event loop.
struct EventStep {
    enum class Kind { Arrive, Leave, Result } kind = Kind::Result;
    FakeDevice device;  // Arrive, Leave
    int result = 0;     // Result: what handle_events_completed returns
};

class FakeUsb {
public:
    bool hotplug_supported = true;
    int init_result = 0;
    int register_result = 0;
    bool list_fails = false;

    void plug(FakeDevice d) {
        std::lock_guard lock(mutex_);
        devices_.push_back(std::make_unique<FakeDevice>(d));
    }
    void unplug(std::uint8_t bus, std::uint8_t address) {
        std::lock_guard lock(mutex_);
        std::erase_if(devices_, [&](const auto& d) { return d->bus == bus && d->address == address; });
    }
    void set_list_fails(bool on) {
        std::lock_guard lock(mutex_);
        list_fails = on;
    }

    // Feeds the event loop; it blocks while no step is queued.
    void feed(EventStep step) {
        {
            std::lock_guard lock(mutex_);
            steps_.push_back(step);
        }
        fed_.notify_all();
    }

    int init(libusb_context** ctx) {
        std::lock_guard lock(mutex_);
        if (init_result < 0) return init_result;
        ++open_contexts_;
        *ctx = reinterpret_cast<libusb_context*>(this);
        return 0;
    }
    void exit(libusb_context*) {
        std::lock_guard lock(mutex_);
        --open_contexts_;
    }
    int open_contexts() {
        std::lock_guard lock(mutex_);
        return open_contexts_;
    }
    ssize_t get_device_list(libusb_device*** list) {
        std::lock_guard lock(mutex_);
        if (list_fails) return LIBUSB_ERROR_IO;
        // Listed devices are copies, as libusb's references outlive an unplug.
        auto* out = new libusb_device*[devices_.size() + 1];
        for (std::size_t i = 0; i < devices_.size(); ++i) out[i] = as_device(new FakeDevice(*devices_[i]));
        out[devices_.size()] = nullptr;
        ++lists_out_;
        *list = out;
        return static_cast<ssize_t>(devices_.size());
    }
    void free_device_list(libusb_device** list) {
        for (auto** p = list; *p != nullptr; ++p) delete as_fake(*p);
        delete[] list;
        std::lock_guard lock(mutex_);
        --lists_out_;
    }
    int lists_out() {
        std::lock_guard lock(mutex_);
        return lists_out_;
    }
    int register_callback(libusb_hotplug_callback_fn fn, void* user_data, int events, int flags) {
        if (register_result < 0) return register_result;
        ++registrations;
        callback_ = fn;
        user_data_ = user_data;
        registered_events_ = events;
        registered_flags_ = flags;
        std::vector<FakeDevice> present;
        {
            std::lock_guard lock(mutex_);
            for (const auto& d : devices_) present.push_back(*d);
        }
        if (flags & LIBUSB_HOTPLUG_ENUMERATE) {
            for (auto d : present) callback_(nullptr, as_device(&d), LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, user_data_);
        }
        return 0;
    }
    int handle_events() {
        std::unique_lock lock(mutex_);
        fed_.wait(lock, [this] { return !steps_.empty(); });
        EventStep step = steps_.front();
        steps_.pop_front();
        lock.unlock();
        if (step.kind == EventStep::Kind::Result) return step.result;
        const auto event = step.kind == EventStep::Kind::Arrive ? LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED
                                                                : LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT;
        callback_(nullptr, as_device(&step.device), event, user_data_);
        return 0;
    }

    // Stands in for a registration made elsewhere, for tests that drive the loop alone.
    void set_callback(libusb_hotplug_callback_fn fn, void* user_data) {
        callback_ = fn;
        user_data_ = user_data;
    }

    int registrations = 0;
    int registered_events_ = 0;
    int registered_flags_ = 0;

    static FakeDevice* as_fake(libusb_device* d) { return reinterpret_cast<FakeDevice*>(d); }
    static libusb_device* as_device(FakeDevice* d) { return reinterpret_cast<libusb_device*>(d); }
    static FakeUsb* of(libusb_context* ctx) { return reinterpret_cast<FakeUsb*>(ctx); }

private:
    std::mutex mutex_;
    std::condition_variable fed_;
    std::vector<std::unique_ptr<FakeDevice>> devices_;
    std::deque<EventStep> steps_;
    int open_contexts_ = 0;
    int lists_out_ = 0;
    libusb_hotplug_callback_fn callback_ = nullptr;
    void* user_data_ = nullptr;
};

// The table of slot N: plain functions, as libusb's are, reaching slot N's fake.
template <int N>
struct Slot {
    static inline FakeUsb* usb = nullptr;

    static const UsbApi& api() {
        static const UsbApi table{
            .init = [](libusb_context** ctx) { return usb->init(ctx); },
            .exit = [](libusb_context* ctx) { usb->exit(ctx); },
            .has_capability = [](std::uint32_t cap) { return cap == LIBUSB_CAP_HAS_HOTPLUG && usb->hotplug_supported ? 1 : 0; },
            .get_device_list = [](libusb_context*, libusb_device*** list) { return usb->get_device_list(list); },
            .free_device_list = [](libusb_device** list, int) { usb->free_device_list(list); },
            .get_device_descriptor =
                [](libusb_device* dev, libusb_device_descriptor* desc) {
                    auto* d = FakeUsb::as_fake(dev);
                    if (d->descriptor_fails) return static_cast<int>(LIBUSB_ERROR_IO);
                    *desc = libusb_device_descriptor{};
                    desc->idVendor = d->vendor_id;
                    desc->idProduct = d->product_id;
                    return 0;
                },
            .get_bus_number = [](libusb_device* dev) { return FakeUsb::as_fake(dev)->bus; },
            .get_device_address = [](libusb_device* dev) { return FakeUsb::as_fake(dev)->address; },
            .hotplug_register_callback =
                [](libusb_context*, int events, int flags, int, int, int, libusb_hotplug_callback_fn fn, void* user,
                   libusb_hotplug_callback_handle*) { return usb->register_callback(fn, user, events, flags); },
            .handle_events_completed = [](libusb_context*, int*) { return usb->handle_events(); },
        };
        return table;
    }
};

}  // namespace quorvane::hotplug::testing
