// The two transports: setting, opening, scanning, claiming, closing, moving bytes,
// and how each fault of the device ends in a clear status.
#include <thread>

#include "wire.hpp"

namespace {

using namespace wire;
using flashwire::DeviceConnection;
using quorvane::sim::ConnectionSpan;
using quorvane::sim::Direction;
using quorvane::sim::Fault;
using quorvane::sim::FaultKind;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Settings 0 to 2 are accepted, while 3 and 200 are refused and leave 1 in place, as both the free
// functions and the DeviceConnection statics show.
TEST(UsbBackendSetting, RejectsValuesAboveTwoAndKeepsThePrevious) {
    ASSERT_EQ(set_usb_backend(1), 0);
    EXPECT_EQ(set_usb_backend(3), FW_ERROR_INVALID_PARAM);
    EXPECT_EQ(get_usb_backend(), 1u);
    EXPECT_EQ(DeviceConnection::set_usb_backend(200).error().name(), "InvalidParam");
    EXPECT_EQ(DeviceConnection::usb_backend(), 1u);
    // The setting persists after the test, so each test that changes it sets 0 again at its end.
    set_usb_backend(0);
}

// Settings 0 and 2 both record each connection's span on the bus as going through the driver.
TEST(UsbBackendSetting, AutoAndWinusbBothOpenThroughTheDriver) {
    quorvane::sim::SimBus bus;
    bus.add_device({});
    for (std::uint32_t setting : {0u, 2u}) {
        set_usb_backend(setting);
        DeviceConnection c;
        ASSERT_TRUE(c.open_first().ok() && c.claim().ok() && c.query_version().ok());
        c.close();
        // The newest span belongs to the connection that was just closed.
        EXPECT_EQ(bus.timelines().back().via, ConnectionSpan::Via::Driver);
    }
    set_usb_backend(0);
}

// The transport is fixed when the connection opens, so changing the setting before claim makes no
// difference to it.
TEST(UsbBackendSetting, AnOpenConnectionKeepsItsTransport) {
    quorvane::sim::SimBus bus;
    auto& d = bus.add_device({});
    for (auto [first, then, via] : {std::tuple{1u, 2u, ConnectionSpan::Via::Libusb},
                                    std::tuple{2u, 1u, ConnectionSpan::Via::Driver}}) {
        set_usb_backend(first);
        DeviceConnection c;
        ASSERT_TRUE(c.open_first().ok());
        set_usb_backend(then);  // between open and claim
        ASSERT_TRUE(c.claim().ok() && c.query_version().ok());
        std::uint8_t b[4];
        ASSERT_TRUE(c.fel_read(0, b, 4).ok());
        c.close();
        auto spans = bus.timelines();
        ASSERT_FALSE(spans.empty());
        EXPECT_EQ(spans.back().via, via);
        // A non-zero transfer count shows that the claim, query and read really ran over the
        // recorded transport.
        EXPECT_GT(spans.back().transfers, 0u);
    }
    // After both rounds every span is closed, no libusb context is left alive and the device saw
    // no protocol violations.
    for (const auto& span : bus.timelines()) EXPECT_FALSE(span.open);
    EXPECT_EQ(bus.live_libusb_contexts(), 0);
    EXPECT_THAT(d.violations(), IsEmpty());
    set_usb_backend(0);
}

// ---------------------------------------------------------------- scanning and opening

TEST(Scan, DriverPortsCountEveryPresentInterface) {
    // Foreign devices sit before, between and after the two boards, so the scan must skip them
    // while still counting positions correctly.
    quorvane::sim::SimBus bus;
    bus.add_foreign_device(0x046D, 0xC077, 1, 1);
    auto& first = bus.add_device({.mode = 1, .bus = 1, .port = 2});
    bus.add_foreign_device(0x8087, 0x0A2B, 1, 3);
    bus.add_foreign_device(0x0BDA, 0x8153, 2, 1);
    auto& second = bus.add_device({.mode = 2, .bus = 3, .port = 7});

    // Under the driver, a board's port is its 1-based position among all five devices present, and
    // its bus is reported as 0. The first board is second (port 2) and the second board is fifth
    // (port 5).
    set_usb_backend(2);
    auto listed = DeviceConnection::scan();
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed.value().size(), 2u);
    EXPECT_EQ(listed.value()[0].bus, 0);
    EXPECT_EQ(listed.value()[0].port, 2);  // member index 1 among all interfaces
    EXPECT_EQ(listed.value()[1].port, 5);
    // Vendor and product ids are reported for each listed board.
    EXPECT_EQ(listed.value()[1].vendor_id, 0x1F3A);
    EXPECT_EQ(listed.value()[1].product_id, 0xEFE8);

    // Ports 2 and 5 open the boards in modes 1 and 2. Port 1 is a foreign device, 0 lies before
    // the first position and 6 after the last, and all three end in -11.
    struct {
        std::uint8_t port;
        int expected;
        std::uint16_t mode;
    } opens[] = {{2, 0, 1}, {5, 0, 2}, {1, -11, 0}, {0, -11, 0}, {6, -11, 0}};
    for (auto o : opens) {
        SCOPED_TRACE(int(o.port));
        DeviceConnection c;
        EXPECT_EQ(usb_open_at(c.context(), 9 /* ignored */, o.port), o.expected);
        if (o.expected == 0) {
            // Only a successful open is claimed and queried, to confirm that it reached the board
            // in the expected mode.
            ASSERT_TRUE(c.claim().ok() && c.query_version().ok());
            EXPECT_EQ(c.device_mode(), o.mode);
        }
    }

    // Under libusb, the scan reports each board's configured bus and port, and open_at takes them
    // unchanged.
    set_usb_backend(1);
    listed = DeviceConnection::scan();
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed.value().size(), 2u);
    EXPECT_EQ(std::pair(listed.value()[0].bus, listed.value()[0].port), std::pair(first.bus(), first.port()));
    EXPECT_EQ(std::pair(listed.value()[1].bus, listed.value()[1].port), std::pair(second.bus(), second.port()));
    DeviceConnection c;
    ASSERT_TRUE(c.open_at(3, 7).ok() && c.claim().ok() && c.query_version().ok());
    EXPECT_EQ(c.device_mode(), 2);
    DeviceConnection wrong;
    EXPECT_EQ(wrong.open_at(1, 3).error().code(), -11);  // a foreign device sits there
    EXPECT_THAT(bus.violations(), IsEmpty());
    set_usb_backend(0);
}

// With no board present, each transport reports not-found for scan and -11 for open; when
// initialisation fails, both report -10 instead.
TEST(Scan, FailuresOfEitherTransport) {
    quorvane::sim::SimBus bus;
    for (std::uint32_t setting : {1u, 2u}) {
        SCOPED_TRACE(setting);
        set_usb_backend(setting);
        auto none = DeviceConnection::scan();
        ASSERT_FALSE(none.ok());
        EXPECT_EQ(none.error().name(), "UsbDeviceNotFound");
        DeviceConnection c;
        EXPECT_EQ(c.open_first().error().code(), -11);
        bus.set_init_failure(true);
        EXPECT_EQ(DeviceConnection::scan().error().code(), -10);
        DeviceConnection d;
        EXPECT_EQ(d.open_first().error().code(), -10);
        bus.set_init_failure(false);
    }
    set_usb_backend(1);
    bus.add_device({});
    // A failing device list under libusb hides the board that is present, so both scan and open
    // end in -11.
    bus.set_device_list_failure(true);
    EXPECT_EQ(DeviceConnection::scan().error().code(), -11);
    DeviceConnection c;
    EXPECT_EQ(c.open_first().error().code(), -11);
    c.close();
    EXPECT_EQ(bus.live_libusb_contexts(), 0);  // the failed open's context is released by close
    std::size_t* no_count = nullptr;
    DeviceListEntry* list = nullptr;
    // A null count pointer is refused even though the list pointer is valid.
    EXPECT_EQ(usb_scan(&list, no_count), FW_ERROR_NULL_PTR);
    set_usb_backend(0);
}

TEST(Open, UnreadableDescriptorEndsFirstButIsSkippedByAt) {
    quorvane::sim::SimBus bus;
    set_usb_backend(1);
    bus.add_foreign_device(0x1234, 0x5678, 1, 1);
    bus.add_device({.bus = 1, .port = 2});
    // Device 0 is the foreign device added first, so it is its descriptor that cannot be read.
    bus.set_descriptor_failure(0, true);
    DeviceConnection first;
    // open_first stops at the unreadable descriptor with -11 instead of passing over it.
    EXPECT_EQ(first.open_first().error().code(), -11);
    DeviceConnection at;
    // open_at reaches the board beyond it, and the scan skips the unreadable device as well,
    // listing only the board.
    EXPECT_TRUE(at.open_at(1, 2).ok());
    auto listed = DeviceConnection::scan();
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed.value().size(), 1u);
    set_usb_backend(0);
}

TEST(Open, LibusbOpenFailureWritesItsLine) {
    quorvane::sim::SimBus bus;
    set_usb_backend(1);
    auto& d = bus.add_device({.bus = 1, .port = 4});
    // The board's open fails under libusb for both kinds of open.
    d.set_open_failure(true);
    ::testing::internal::CaptureStderr();
    DeviceConnection a;
    EXPECT_EQ(a.open_first().error().code(), -10);
    DeviceConnection b;
    EXPECT_EQ(b.open_at(1, 4).error().code(), -10);
    // The fake refuses the open for lack of permission, which also names the udev rule.
    const std::string warning = "WARNING: No permission to open the board at bus=1 port=4: install the udev rule "
                                "config/udev/70-quorvane.rules (see README)\r\n";
    // Each failed open writes its ERROR line, the open_at one naming bus and port, followed by the
    // permission warning. The lines appear in call order, each ending in CR LF.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ERROR: Can't connect to device\r\n" + warning +
                                                            "ERROR: Can't connect to device at bus=1 port=4\r\n" + warning);
    a.close();
    b.close();
    // Closing both failed connections releases their libusb contexts.
    EXPECT_EQ(bus.live_libusb_contexts(), 0);
    set_usb_backend(0);
}

TEST(Claim, FailuresOfEitherTransport) {
    quorvane::sim::SimBus bus;
    auto& d = bus.add_device({});
    set_usb_backend(1);
    d.set_claim_failure(true);
    DeviceConnection a;
    ASSERT_TRUE(a.open_first().ok());
    // Under libusb the open succeeds, and the claim failure shows up as -10.
    EXPECT_EQ(a.claim().error().code(), -10);
    set_usb_backend(2);
    d.set_claim_failure(false);
    d.set_open_failure(true);  // the driver opens the path only when claiming
    DeviceConnection b;
    ASSERT_TRUE(b.open_first().ok());
    // Under the driver, the open failure appears only at claim, as UsbOpen, and a close after it
    // still returns 0.
    EXPECT_EQ(b.claim().error().name(), "UsbOpen");
    EXPECT_EQ(b.close(), 0);
    DeviceConnection never;
    EXPECT_EQ(never.claim().error().code(), -2);  // no path: nothing was opened
    set_usb_backend(0);
}

TEST(Claim, LibusbTakesTheBulkEndpointsOfTheConfiguration) {
    quorvane::sim::SimBus bus;
    set_usb_backend(1);
    bus.add_device({.bus = 1, .port = 1});
    // The first board keeps the default endpoints, 0x01 out and 0x82 in, while the second swaps
    // the numbers; the checks show claim takes them from each board's configuration.
    bus.add_device({.bus = 1, .port = 2, .endpoint_out = 0x02, .endpoint_in = 0x81});
    for (auto [port, out, in] : {std::tuple{1, 0x01u, 0x82u}, std::tuple{2, 0x02u, 0x81u}}) {
        DeviceConnection c;
        ASSERT_TRUE(c.open_at(1, static_cast<std::uint8_t>(port)).ok() && c.claim().ok());
        EXPECT_EQ(c.context()->ep_out, out);
        EXPECT_EQ(c.context()->ep_in, in);  // the interrupt endpoint 0x83 is not taken
        // A query over the chosen endpoints confirms that they carry traffic.
        EXPECT_TRUE(c.query_version().ok());
    }
    set_usb_backend(0);
}

TEST(Close, IsSafeOnEveryStateOfTheRecord) {
    DeviceContext zero{};
    // A zero-filled record that was never opened closes with 0; only a null pointer is refused.
    EXPECT_EQ(usb_close(&zero), 0);
    EXPECT_EQ(usb_close(nullptr), FW_ERROR_NULL_PTR);
    quorvane::sim::SimBus bus;
    bus.add_device({});
    for (std::uint32_t setting : {1u, 2u}) {
        set_usb_backend(setting);
        DeviceContext ctx{};
        ASSERT_EQ(usb_open_first(&ctx), 0);
        ASSERT_EQ(usb_claim(&ctx), 0);
        EXPECT_EQ(usb_close(&ctx), 0);
        EXPECT_EQ(usb_close(&ctx), 0);  // twice: nothing left to release
        // After closing, handle and path are both null.
        EXPECT_EQ(ctx.handle, nullptr);
        EXPECT_EQ(ctx.path, nullptr);
    }
    EXPECT_EQ(bus.live_libusb_contexts(), 0);
    // The connections of the two rounds never overlapped on the bus.
    EXPECT_FALSE(bus.connections_overlapped());
    set_usb_backend(0);
}

// ---------------------------------------------------------------- moving bytes

using Moving = WireTest;
WIRE_BOTH_TRANSPORTS(Moving);

TEST_P(Moving, LargeSendsAreCutAt128KiB) {
    auto& d = bus.add_device({});
    DeviceConnection c;
    connect(c, d);
    Bytes junk = pattern(300000);
    // usb_send takes a signed 64-bit length.
    ASSERT_EQ(usb_send(c.context(), junk.data(), static_cast<std::int64_t>(junk.size())), 0);
    std::vector<std::size_t> sizes;
    for (const auto& t : d.trace()) sizes.push_back(t.size);
    // 300000 bytes go out as two transfers of 131072 bytes and a remainder of 300000 − 262144 =
    // 37856.
    EXPECT_THAT(sizes, ElementsAre(131072u, 131072u, 37856u));
    d.clear_records();  // the bytes were no protocol: only their cut was of interest
}

TEST_P(Moving, BadArgumentsAreRefusedBeforeTheWire) {
    auto& d = bus.add_device({});
    DeviceConnection c;
    connect(c, d);
    std::uint8_t b[4] = {};
    // A zero length is reported as NULL_PTR, not as an invalid parameter.
    EXPECT_EQ(usb_send(c.context(), b, 0), FW_ERROR_NULL_PTR);
    EXPECT_EQ(usb_recv(c.context(), nullptr, 4), FW_ERROR_NULL_PTR);
    DeviceContext unopened{};
    // A record that was never opened is refused the same way by send, by the FEL write and by the
    // status read.
    EXPECT_EQ(usb_send(&unopened, b, 4), FW_ERROR_NULL_PTR);
    EXPECT_EQ(fel_usb_write(&unopened, b, 4), FW_ERROR_NULL_PTR);
    EXPECT_EQ(usb_read_status(&unopened), FW_ERROR_NULL_PTR);
    EXPECT_THAT(d.trace(), IsEmpty());
}

struct FaultCase {
    const char* name;
    Fault fault;
    int libusb_result;  // of a FEL read of 0x20000 bytes after the fault is armed
    // Expected result of the same read over the driver transport.
    int driver_result;
};

// The parameter pairs a transport setting with a fault case.
class Faults : public WireBase, public ::testing::WithParamInterface<std::tuple<std::uint32_t, FaultCase>> {
protected:
    void SetUp() override { use_transport(std::get<0>(GetParam())); }
};

// A driver call that moves nothing is a failure at once; libusb gets a few tries.
// Transfers are counted from when the fault is armed: a FEL read of two pieces goes
// OUT request, OUT FEL request, IN status, OUT read request, IN data, IN status, ...
TEST_P(Faults, EveryFaultEndsInAClearStatus) {
    const auto& f = std::get<1>(GetParam());
    auto& d = bus.add_device({});
    // 0x20000 bytes are two 64 KiB FEL pieces, so the read runs through the transfer sequence
    // listed above.
    Bytes stored = pattern(0x20000);
    d.write_memory(0x40000000, stored);
    DeviceConnection c;
    connect(c, d);
    d.add_fault(f.fault);
    Bytes back(stored.size());
    int rc = fel_read(c.context(), 0x40000000, back.data(), static_cast<std::int64_t>(back.size()));
    // Setting 1 expects libusb_result; any other setting expects driver_result.
    EXPECT_EQ(rc, std::get<0>(GetParam()) == 1 ? f.libusb_result : f.driver_result);
    if (rc == 0) {
        // Data is compared only when the read succeeds; short completions and delays must still
        // deliver every byte.
        EXPECT_EQ(back, stored);
    }
    // A failed exchange leaves the device mid-message; what it saw up to there was sound.
    d.clear_records();
}

// A single zero-length IN completion is survived through libusb's retries but fails the driver.
// Endless zero-length completions, stalls and a vanished device fail both transports with -13,
// while short completions and three 5 ms delays succeed on both.
INSTANTIATE_TEST_SUITE_P(
    Cases, Faults,
    ::testing::Combine(
        ::testing::Values(1u, 2u),
        ::testing::Values(
            FaultCase{"stall_in", {.kind = FaultKind::Stall, .direction = Direction::In, .after_transfers = 1}, -13, -13},
            FaultCase{"stall_out", {.kind = FaultKind::Stall, .direction = Direction::Out}, -13, -13},
            FaultCase{"vanish_mid_data", {.kind = FaultKind::Vanish, .after_transfers = 4}, -13, -13},
            FaultCase{"zero_length_for_ever", {.kind = FaultKind::ZeroLength, .direction = Direction::In, .times = 0}, -13, -13},
            FaultCase{"zero_length_once", {.kind = FaultKind::ZeroLength, .direction = Direction::In, .after_transfers = 1}, 0, -13},
            FaultCase{"short_completions", {.kind = FaultKind::Short, .times = 0}, 0, 0},
            FaultCase{"delay", {.kind = FaultKind::Delay, .times = 3, .delay = std::chrono::milliseconds(5)}, 0, 0},
            // Status blocks 1 and 4 close data messages, whose failure is -20; the others
            // close FEL requests and statuses, which the FEL layer reports as -13.
            // Block 0 closes the write message that carries the first FEL request.
            FaultCase{"wrong_status_on_write", {.kind = FaultKind::WrongStatus}, -13, -13},
            FaultCase{"wrong_status_on_data", {.kind = FaultKind::WrongStatus, .after_transfers = 1}, -20, -20},
            FaultCase{"wrong_status_on_request", {.kind = FaultKind::WrongStatus, .after_transfers = 2}, -13, -13},
            FaultCase{"bad_magic_on_data", {.kind = FaultKind::BadMagic, .after_transfers = 4}, -20, -20})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) == 1 ? "libusb_" : "driver_") + std::get<1>(info.param).name;
    });

TEST_P(Moving, StatusBlockFaultsAsSeenByTheFraming) {
    auto& d = bus.add_device({.mode = 2});
    DeviceConnection c;
    connect(c, d);
    std::uint8_t b[4];
    d.add_fault({.kind = FaultKind::BadMagic});
    // A status block without its magic makes an FES query fail with the protocol code.
    EXPECT_EQ(fes_query_storage(c.context(), reinterpret_cast<std::uint32_t*>(b)), FW_ERROR_PROTOCOL);
    d.add_fault({.kind = FaultKind::WrongStatus});
    // A wrong status in the block gives the same Protocol error through the wrapper.
    EXPECT_EQ(c.fes_tool_mode(0, 0).error().name(), "Protocol");
    // usb_read_status itself tells the missing magic apart.
    d.add_fault({.kind = FaultKind::BadMagic});
    // fes_transfer with no data in either direction still reads a status block, and it reports the
    // missing magic as FW_ERROR_PROTOCOL.
    ASSERT_EQ(fes_transfer(c.context(), FW_FES_DIR_NONE, 0x20A, nullptr, 0, nullptr, 0), FW_ERROR_PROTOCOL);
    // The interrupted exchanges' records are cleared.
    d.clear_records();
}

TEST_P(Moving, AGatedDeviceHoldsTheCallerUntilReleased) {
    auto& d = bus.add_device({});
    DeviceConnection c;
    connect(c, d);
    d.close_gate();
    Bytes back(16);
    // rc starts at 1 so that a read which never ran cannot pass as success.
    int rc = 1;
    // The read runs on its own thread because it blocks while the gate is closed.
    std::thread job([&] { rc = fel_read(c.context(), 0, back.data(), 16); });
    // Waits up to 10 seconds until the read is held at the device, so that opening the gate
    // releases a caller that is already waiting instead of racing it.
    ASSERT_TRUE(d.wait_until_held(std::chrono::seconds(10)));
    d.open_gate();
    // The thread is joined before rc is read, so its write is visible.
    job.join();
    EXPECT_EQ(rc, 0);
}

TEST_P(Moving, AVanishedDeviceIsGoneForTheNextOpen) {
    auto& d = bus.add_device({});
    DeviceConnection c;
    connect(c, d);
    // The device disappears while the connection is claimed.
    d.vanish();
    std::uint8_t b[4];
    // The held connection's next exchange fails with -13.
    EXPECT_EQ(c.fel_read(0, b, 4).error().code(), -13);
    DeviceConnection again;
    EXPECT_EQ(again.open_first().error().name(), "UsbDeviceNotFound");
}

TEST_P(Moving, ModeSwitchesReEnumerateTheDevice) {
    auto& d = bus.add_device({.mode = 1});
    // An exec at 0x4A000000 switches the board to mode 2, and a tool-mode request switches it to
    // mode 1.
    d.set_exec_switch(0x4A000000, 2);
    d.set_tool_mode_switch(1);
    DeviceConnection c;
    connect(c, d);
    // The bus address before the switch, compared with the one after re-enumeration.
    std::uint8_t before = d.address();
    ASSERT_TRUE(c.fel_exec(0x4A000000).ok());  // the status is answered before the switch
    std::uint8_t b[4];
    EXPECT_EQ(c.fel_read(0, b, 4).error().code(), -13);  // the old connection died with it
    c.close();
    DeviceConnection service;
    connect(service, d);
    EXPECT_EQ(service.device_mode(), 2);
    EXPECT_NE(d.address(), before);
    ASSERT_TRUE(service.fes_tool_mode(0, 0).ok());
    // The connection that sent the tool-mode request dies with the switch, like the FEL connection
    // above.
    EXPECT_EQ(service.fes_query_storage().error().code(), -13);
    service.close();
    DeviceConnection back;
    connect(back, d);
    // Reconnecting finds the board back in mode 1.
    EXPECT_EQ(back.device_mode(), 1);
}

}  // namespace
