// The hot-plug watcher over a fake bus: both paths (libusb callbacks and polling),
// the exact payloads, the known-devices rules and the failure texts.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/json.hpp"
#include "fake_usb.hpp"
#include "hotplug/watcher.hpp"

namespace quorvane::hotplug {
namespace {

using testing::EventStep;
using testing::FakeDevice;
using testing::FakeUsb;
using testing::Slot;

// The exact compact payloads expected for a device with the fake's default ids. They are compared
// as strings, so key order is part of what is checked.
const std::string kArrived = R"({"event":"arrived","vendor_id":7994,"product_id":61416})";
const std::string kLeft = R"({"event":"left","vendor_id":7994,"product_id":61416})";

// Watcher threads emit while the test reads, so the list is guarded by a mutex. Any event name
// other than usb-hotplug is stored as a marker string so that it fails the comparison.
class RecordingApp : public bridge::AppHandle {
public:
    void emit(std::string_view event, const bridge::OrderedJson& payload) override {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::string(event) == "usb-hotplug" ? bridge::dump_compact(payload) : "wrong event name");
        }
        changed_.notify_all();
    }
    // The events so far once there are at least `count` (or after a generous while, so
    // that a missing event fails the test rather than hanging it).
    std::vector<std::string> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        // Returns after 20 seconds even with fewer events, so the equality check can report what
        // is missing.
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return events_.size() >= count; });
        return events_;
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

// Codes outside the listed set, such as -13 and -99, fall back to Other error.
TEST(UsbErrorText, NamesEveryLibusbCode) {
    const std::vector<std::pair<int, std::string>> cases = {
        {-1, "Input/Output Error"},
        {-2, "Invalid parameter"},
        {-3, "Access denied (insufficient permissions)"},
        {-4, "No such device (it may have been disconnected)"},
        {-5, "Entity not found"},
        {-6, "Resource busy"},
        {-7, "Operation timed out"},
        {-8, "Overflow"},
        {-9, "Pipe error"},
        {-10, "System call interrupted (perhaps due to signal)"},
        {-11, "Insufficient memory"},
        {-12, "Operation not supported or unimplemented on this platform"},
        {-99, "Other error"},
        {-13, "Other error"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(usb_error_text(code), text) << code;
}

// Member order matters here. usb points Slot<0> at this fixture's bus before watcher is built, and
// the Slot<0> table reaches the fake only through that static pointer.
struct PollingPasses : ::testing::Test {
    FakeUsb bus;
    FakeUsb* usb = Slot<0>::usb = &bus;
    Watcher watcher{Slot<0>::api()};
    RecordingApp app;
    std::vector<DeviceKey> previous;

    // previous carries the known devices from one pass to the next, as the watcher's polling
    // thread would.
    void pass() { watcher.poll_pass(previous, app); }
};

// Only the first device yields an event: the second has other ids and the third fails its
// descriptor read. The final checks show each pass released every context and device list it took.
TEST_F(PollingPasses, ReportEachArrivalAndDepartureOnceWithTheFixedIds) {
    usb->plug({.bus = 1, .address = 4});
    usb->plug({.vendor_id = 0x1234, .product_id = 0x5678, .bus = 1, .address = 5});
    usb->plug({.bus = 2, .address = 6, .descriptor_fails = true});
    pass();
    EXPECT_EQ(app.events(), (std::vector<std::string>{kArrived}));
    pass();
    EXPECT_EQ(app.events().size(), 1u);

    usb->unplug(1, 4);
    pass();
    pass();
    EXPECT_EQ(app.events(), (std::vector<std::string>{kArrived, kLeft}));
    EXPECT_EQ(usb->open_contexts(), 0);
    EXPECT_EQ(usb->lists_out(), 0);
}

// A single pass sees (1,4) gone and (1,5) new. The arrival is reported before the departure, and
// previous keeps listing order minus the departed device.
TEST_F(PollingPasses, AReplugWithinOnePeriodReportsTheNewAddressFirst) {
    usb->plug({.bus = 1, .address = 4});
    usb->plug({.bus = 1, .address = 9});
    pass();
    usb->unplug(1, 4);
    usb->plug({.bus = 1, .address = 5});
    pass();
    EXPECT_EQ(app.events(), (std::vector<std::string>{kArrived, kArrived, kArrived, kLeft}));
    EXPECT_EQ(previous, (std::vector<DeviceKey>{{1, 9}, {1, 5}}));
}

// The failed listing reports both known devices as left and empties previous. The next good pass
// then reports both arrivals again: 2 + 2 + 2 = 6 events.
TEST_F(PollingPasses, AFailedListingReportsEveryDeviceLeftAndTheNextPassBringsThemBack) {
    usb->plug({.bus = 1, .address = 4});
    usb->plug({.bus = 3, .address = 2});
    pass();
    usb->set_list_fails(true);
    pass();
    EXPECT_EQ(app.events(), (std::vector<std::string>{kArrived, kArrived, kLeft, kLeft}));
    usb->set_list_fails(false);
    pass();
    EXPECT_EQ(app.events().size(), 6u);
    EXPECT_EQ(usb->open_contexts(), 0);
}

// With no context the pass changes nothing: the unplugged device is neither reported nor dropped
// from previous.
TEST_F(PollingPasses, APassWithoutAContextIsSkippedSilently) {
    usb->plug({.bus = 1, .address = 4});
    pass();
    usb->init_result = LIBUSB_ERROR_NO_MEM;
    usb->unplug(1, 4);
    pass();
    EXPECT_EQ(app.events().size(), 1u);
    EXPECT_EQ(previous.size(), 1u);
}

// Routes the fake's callbacks to a watcher, as a registration would.
struct CallbackRoute {
    Watcher* watcher;
    bridge::AppHandle* app;
};

// Sends ARRIVED to device_arrived and every other event to device_left, ignoring the context.
int LIBUSB_CALL route(libusb_context*, libusb_device* dev, libusb_hotplug_event event, void* user) {
    auto* r = static_cast<CallbackRoute*>(user);
    if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED) {
        r->watcher->device_arrived(dev, *r->app);
    } else {
        r->watcher->device_left(dev, *r->app);
    }
    return 0;
}

// The first arrival reports, while the repeated arrival and the foreign device's arrival and
// departure stay silent. The first departure reports and the second does not. Interruptions keep
// the loop going, but NO_DEVICE ends it with one stderr line, so the final arrival stays queued.
TEST(EventLoop, SurvivesInterruptionsAndEndsAtALastingFailureWithItsLine) {
    FakeUsb bus;
    auto* usb = Slot<2>::usb = &bus;
    Watcher watcher(Slot<2>::api());
    RecordingApp app;
    CallbackRoute r{&watcher, &app};
    usb->set_callback(route, &r);

    const FakeDevice board{.bus = 1, .address = 7};
    const FakeDevice other{.vendor_id = 0x1D6B, .bus = 1, .address = 8};
    for (const auto& step : std::vector<EventStep>{
             {EventStep::Kind::Arrive, board},
             {EventStep::Kind::Result, {}, LIBUSB_ERROR_INTERRUPTED},
             {EventStep::Kind::Arrive, board},  // already known: no second event
             {EventStep::Kind::Arrive, other},
             {EventStep::Kind::Leave, other},  // never remembered: no event
             {EventStep::Kind::Result, {}, LIBUSB_ERROR_INTERRUPTED},
             {EventStep::Kind::Leave, board},
             {EventStep::Kind::Leave, board},
             {EventStep::Kind::Result, {}, LIBUSB_ERROR_NO_DEVICE},
             {EventStep::Kind::Arrive, board},  // after the end: never handled
         }) {
        usb->feed(step);
    }
    ::testing::internal::CaptureStderr();
    // The loop runs on this thread and returns only when handle_events_completed gives a failure
    // it does not retry.
    watcher.run_usb_event_loop(reinterpret_cast<libusb_context*>(usb));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "USB hotplug event handling error: No such device (it may have been disconnected)\n");
    EXPECT_EQ(app.events(), (std::vector<std::string>{kArrived, kLeft}));
}

TEST(EventLoop, EndsWhenInterruptionsDoNotStop) {
    FakeUsb bus;
    auto* usb = Slot<3>::usb = &bus;
    Watcher watcher(Slot<3>::api());
    // Even interruptions end the loop once enough arrive in a row. The thousand queued steps go
    // past that point, so the test neither hangs nor passes with an endless loop.
    for (int i = 0; i < 1000; ++i) usb->feed({EventStep::Kind::Result, {}, LIBUSB_ERROR_INTERRUPTED});
    ::testing::internal::CaptureStderr();
    watcher.run_usb_event_loop(reinterpret_cast<libusb_context*>(usb));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "USB hotplug event handling error: System call interrupted (perhaps due to signal)\n");
}

TEST(Start, WithHotplugSupportEnumeratesAtOnceAndThenFollowsTheBus) {
    auto* usb = Slot<1>::usb = new FakeUsb;  // a detached thread uses it for ever
    usb->plug({.bus = 1, .address = 4});
    usb->plug({.vendor_id = 0x046D, .bus = 1, .address = 2});
    auto* watcher = new Watcher(Slot<1>::api());  // its thread outlives the test
    auto app = std::make_shared<RecordingApp>();

    // start registers with enumeration, and the fake delivers present devices inside that call, so
    // the board's arrival is recorded before start returns. The foreign 0x046D device gives
    // nothing.
    EXPECT_EQ(watcher->start(app), std::nullopt);
    EXPECT_EQ(app->events(), (std::vector<std::string>{kArrived}));  // during the call itself
    EXPECT_EQ(usb->registered_flags_, LIBUSB_HOTPLUG_ENUMERATE);
    EXPECT_EQ(usb->registered_events_, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT);

    // A second start on a running watcher does not register again.
    EXPECT_EQ(watcher->start(app), std::nullopt);
    EXPECT_EQ(usb->registrations, 1);

    // These steps are handled on the watcher's own thread, hence the wait.
    usb->feed({EventStep::Kind::Leave, {.bus = 1, .address = 4}});
    usb->feed({EventStep::Kind::Arrive, {.bus = 2, .address = 3}});
    EXPECT_EQ(app->wait_for(3), (std::vector<std::string>{kArrived, kLeft, kArrived}));
}

// A failed start returns the libusb error text and releases its context, so a later start can
// succeed. The failed registration is not counted, which leaves exactly one.
TEST(Start, AnswersTheUsbErrorTextAndCanBeRetried) {
    auto* usb = Slot<4>::usb = new FakeUsb;
    auto* watcher = new Watcher(Slot<4>::api());
    auto app = std::make_shared<RecordingApp>();

    usb->init_result = LIBUSB_ERROR_ACCESS;
    EXPECT_EQ(watcher->start(app), "Access denied (insufficient permissions)");
    usb->init_result = 0;
    usb->register_result = LIBUSB_ERROR_NOT_SUPPORTED;
    EXPECT_EQ(watcher->start(app), "Operation not supported or unimplemented on this platform");
    EXPECT_EQ(usb->open_contexts(), 0);
    usb->register_result = 0;
    EXPECT_EQ(watcher->start(app), std::nullopt);
    EXPECT_EQ(usb->registrations, 1);
}

TEST(Start, WithoutHotplugSupportPollsTheBus) {
    auto* usb = Slot<5>::usb = new FakeUsb;
    // Without the hotplug capability, start falls back to polling. Nothing registers, and arrivals
    // and departures come from the polling thread.
    usb->hotplug_supported = false;
    usb->plug({.bus = 1, .address = 4});
    auto* watcher = new Watcher(Slot<5>::api());
    auto app = std::make_shared<RecordingApp>();

    EXPECT_EQ(watcher->start(app), std::nullopt);
    EXPECT_EQ(usb->registrations, 0);
    EXPECT_EQ(app->wait_for(1), (std::vector<std::string>{kArrived}));
    usb->unplug(1, 4);
    EXPECT_EQ(app->wait_for(2), (std::vector<std::string>{kArrived, kLeft}));
}

}  // namespace
}  // namespace quorvane::hotplug
