// The Linux stand-in of the driver contract, over a sysfs tree of the test's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include <fmt/format.h>

#include "flashwire/flashwire.hpp"
#include "sim_usbfs.hpp"
#include "wire.hpp"

namespace {

namespace fs = std::filesystem;
using flashwire::DeviceConnection;

// Each test gets an empty sysfs-like tree under the temp directory and backend setting 2. The
// usbfs layer reads that tree only once the test passes it to fw_usbfs_set_sysfs_root, so a test
// can first point it somewhere else, as MissingTreeOrNoBoard does.
class Usbfs : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps parallel test processes apart, and remove_all clears
        // whatever an earlier run with the same id left behind.
        root = fs::temp_directory_path() / ("flashwire-sysfs-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        set_usb_backend(2);
    }
    void TearDown() override {
        // The root and the backend go back to null and 0 before the tree is deleted, so suites
        // that run later in this process inherit neither.
        fw_usbfs_set_sysfs_root(nullptr);
        set_usb_backend(0);
        fs::remove_all(root);
    }
    // Writes one device directory with its four attribute files, each value ending in a newline.
    // Vendor and product go in as the caller's hex text, so upper and lower case can both be
    // tested.
    void device(const std::string& name, int bus, int address, const char* vendor, const char* product) {
        fs::create_directories(root / name);
        std::ofstream(root / name / "busnum") << bus << "\n";
        std::ofstream(root / name / "devnum") << address << "\n";
        std::ofstream(root / name / "idVendor") << vendor << "\n";
        std::ofstream(root / name / "idProduct") << product << "\n";
    }
    fs::path root;
};

TEST_F(Usbfs, DevicesInNameOrderWithPortsByPosition) {
    device("usb1", 1, 1, "1d6b", "0002");
    device("2-4", 2, 9, "1f3a", "efe8");
    device("1-1", 1, 5, "1F3A", "EFE8");
    device("2-3", 2, 3, "0bda", "8153");
    fs::create_directories(root / "1-1:1.0");  // an interface, not a device
    fs::create_directories(root / "3-1");      // attributes gone: skipped, still counted
    fw_usbfs_set_sysfs_root(root.c_str());

    auto listed = DeviceConnection::scan();
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed.value().size(), 2u);
    // Order: 1-1, 2-3, 2-4, 3-1, usb1.
    EXPECT_EQ(listed.value()[0].port, 1);
    EXPECT_EQ(listed.value()[1].port, 3);

    DeviceConnection c;
    // Port 3 picks 2-4, so the path carries bus 2 and address 9, each padded to three digits, and
    // the ids in lower case.
    ASSERT_TRUE(c.open_at(0, 3).ok());
    EXPECT_STREQ(c.context()->path, "/dev/bus/usb/002/009#vid_1f3a&pid_efe8");
    // No such device node on this machine: the interface cannot be opened.
    EXPECT_EQ(c.claim().error().name(), "UsbOpen");
    DeviceConnection other;
    // Port 2 is the foreign 2-3 entry, and it gets the same code as an empty bus in
    // MissingTreeOrNoBoard.
    EXPECT_EQ(other.open_at(0, 2).error().code(), -11);
}

// A root that does not exist gives -10. A tree that exists but holds no board gives -11, for both
// scan and open_first.
TEST_F(Usbfs, MissingTreeOrNoBoard) {
    std::string absent = root / "absent";
    fw_usbfs_set_sysfs_root(absent.c_str());
    EXPECT_EQ(DeviceConnection::scan().error().code(), -10);
    device("usb1", 1, 1, "1d6b", "0002");
    fw_usbfs_set_sysfs_root(root.c_str());
    EXPECT_EQ(DeviceConnection::scan().error().code(), -11);
    DeviceConnection c;
    EXPECT_EQ(c.open_first().error().code(), -11);
}

// ---------------------------------------------------------------- end to end over simulated boards

using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using quorvane::sim::Direction;
using quorvane::sim::FaultKind;
using quorvane::sim::SimDevice;
using quorvane::sim::SimUsbfs;
using wire::Bytes;

// Setting 0 leaves the choice of transport to the library. TearDown fails any test whose exchange
// broke protocol or that left a descriptor open, which is why each test closes its connections
// explicitly.
class UsbfsBoards : public ::testing::Test {
protected:
    void SetUp() override { set_usb_backend(0); }  // "auto": the driver contract
    void TearDown() override {
        EXPECT_THAT(usbfs.violations(), IsEmpty());
        EXPECT_EQ(usbfs.open_descriptors(), 0);
    }
    // A failed ASSERT here stops only this helper, not the calling test, so later steps in the
    // test may fail as well.
    void connect(DeviceConnection& c) {
        ASSERT_TRUE(c.open_first().ok());
        ASSERT_TRUE(c.claim().ok());
        ASSERT_TRUE(c.query_version().ok());
    }
    SimUsbfs usbfs;
};

TEST_F(UsbfsBoards, ClaimMoveAndReleaseOnTheBoardsOwnEndpoints) {
    auto& board = usbfs.add_device({.mode = 1, .bus = 2, .port = 4, .endpoint_out = 0x03, .endpoint_in = 0x85});
    DeviceConnection c;
    connect(c);
    // 0x18000 is 98304 bytes: one 65536-byte piece plus one of 32768. The bulk checks below look
    // for that first full piece.
    const Bytes data = wire::pattern(0x18000);  // two FEL pieces each way
    ASSERT_TRUE(c.fel_write(0x40000000, data.data(), data.size()).ok());
    Bytes back(data.size());
    ASSERT_TRUE(c.fel_read(0x40000000, back.data(), back.size()).ok());
    EXPECT_EQ(back, data);
    // Reading board memory directly shows the write reached the device, rather than the read-back
    // only echoing it.
    EXPECT_EQ(board.read_memory(0x40000000, data.size()), data);
    c.close();

    const auto calls = usbfs.calls();
    // More than six entries keeps the four leading and two trailing calls from overlapping and
    // leaves at least one bulk call between them.
    ASSERT_GT(calls.size(), 6u);
    // The node path uses the board's bus and the address the simulator assigned, zero-padded to
    // three digits.
    EXPECT_EQ(calls[0], fmt::format("open /dev/bus/usb/002/{:03d}", board.address()));
    EXPECT_THAT(std::vector(calls.begin() + 1, calls.begin() + 4), ElementsAre("disconnect 0", "claim 0", "descriptors"));
    EXPECT_THAT(std::vector(calls.end() - 2, calls.end()), ElementsAre("release 0", "close"));
    for (auto it = calls.begin() + 4; it != calls.end() - 2; ++it) {
        EXPECT_THAT(*it, AnyOf(StartsWith("bulk 0x03 "), StartsWith("bulk 0x85 ")));
    }
    // The 64 KiB data phases cross as one transfer each, not cut into packets.
    EXPECT_THAT(calls, ::testing::Contains("bulk 0x03 65536"));
    EXPECT_THAT(calls, ::testing::Contains("bulk 0x85 65536"));
}

// One fault case. name becomes the test-name suffix, arm installs the fault once the board is
// connected, and result is fel_read's raw return value.
struct UsbfsFault {
    const char* name;
    std::function<void(SimUsbfs&, SimDevice&)> arm;
    int result;  // of a FEL read of 0x20000 bytes once armed
    // The bulk transfers made once armed: a failed one is the last, as a retry of a
    // board that is gone only delays the answer (0: not counted).
    std::size_t transfers;
};

class UsbfsFaults : public UsbfsBoards, public ::testing::WithParamInterface<UsbfsFault> {};

// Transfers are counted from when the fault is armed: OUT request, OUT FEL request,
// IN status, OUT read request, IN data, IN status, ...
TEST_P(UsbfsFaults, EveryKernelAnswerEndsInAClearStatus) {
    // A default board is enough here. The stored pattern gives a successful read known bytes to
    // compare against.
    auto& board = usbfs.add_device({});
    const Bytes stored = wire::pattern(0x20000);
    board.write_memory(0x40000000, stored);
    DeviceConnection c;
    connect(c);
    // Only calls logged after this point count towards the expected transfer total.
    const std::size_t armed_at = usbfs.calls().size();
    GetParam().arm(usbfs, board);
    Bytes back(stored.size());
    // The free fel_read is called on the context so the test sees its raw integer answer.
    const int rc = fel_read(c.context(), 0x40000000, back.data(), static_cast<std::int64_t>(back.size()));
    EXPECT_EQ(rc, GetParam().result);
    if (rc == 0) {
        EXPECT_EQ(back, stored);
    }
    if (GetParam().transfers > 0) {
        const auto calls = usbfs.calls();
        EXPECT_THAT(std::vector(calls.begin() + static_cast<std::ptrdiff_t>(armed_at), calls.end()),
                    ::testing::AllOf(::testing::SizeIs(GetParam().transfers), ::testing::Each(StartsWith("bulk "))));
    }
    c.close();
    board.clear_records();  // a failed exchange leaves the board mid-message
}

// In each failing case the fault lands on the fifth transfer after arming, the IN data phase in
// the sequence above, which gives 5 transfers and -13. Short transfers still complete the read, so
// their transfer count is not checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsbfsFaults,
    ::testing::Values(
        UsbfsFault{"short_transfers", [](SimUsbfs&, SimDevice& d) { d.add_fault({.kind = FaultKind::Short, .times = 0}); }, 0, 0},
        UsbfsFault{"zero_length_in",
                   [](SimUsbfs&, SimDevice& d) {
                       d.add_fault({.kind = FaultKind::ZeroLength, .direction = Direction::In, .after_transfers = 1});
                   },
                   -13, 5},
        UsbfsFault{"timed_out", [](SimUsbfs& u, SimDevice&) { u.fail_bulk(0, ETIMEDOUT, 4); }, -13, 5},
        UsbfsFault{"stalled_in",
                   [](SimUsbfs&, SimDevice& d) {
                       d.add_fault({.kind = FaultKind::Stall, .direction = Direction::In, .after_transfers = 1});
                   },
                   -13, 5},
        UsbfsFault{"unplugged_mid_transfer",
                   [](SimUsbfs&, SimDevice& d) { d.add_fault({.kind = FaultKind::Vanish, .after_transfers = 4}); }, -13, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// A vanished board fails the pending read with the same -13 as an unplug mid-transfer. After that,
// open_first and scan both answer as they do for an empty bus.
TEST_F(UsbfsBoards, AnUnpluggedBoardIsGoneForTheNextOpen) {
    auto& board = usbfs.add_device({});
    DeviceConnection c;
    connect(c);
    board.vanish();
    Bytes back(16);
    EXPECT_EQ(c.fel_read(0x40000000, back.data(), back.size()).error().code(), -13);
    c.close();
    DeviceConnection again;
    EXPECT_EQ(again.open_first().error().code(), -11);
    EXPECT_EQ(DeviceConnection::scan().error().code(), -11);
}

// error is the errno that the node's open fails with. warns says whether the permission warning
// must appear on stderr.
struct OpenRefusal {
    int error;
    bool warns;
};

class UsbfsOpenRefused : public UsbfsBoards, public ::testing::WithParamInterface<OpenRefusal> {};

// Only a refusal for lack of permission points at the udev rule; the answer stays
// the failed open either way.
TEST_P(UsbfsOpenRefused, AnswersUsbOpenAndNamesTheRuleOnlyForPermission) {
    usbfs.add_device({.bus = 1, .port = 7});
    usbfs.set_open_errno(0, GetParam().error);
    DeviceConnection c;
    // open_first succeeds even with the refusal armed, because claim opens the node and that is
    // where the errno surfaces.
    ASSERT_TRUE(c.open_first().ok());
    ::testing::internal::CaptureStderr();
    const auto claimed = c.claim();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(claimed.ok());
    // Every errno gives the same -12 UsbOpen answer; only the stderr text differs.
    EXPECT_EQ(claimed.error().code(), -12);
    EXPECT_EQ(claimed.error().name(), "UsbOpen");
    if (GetParam().warns) {
        // Bus 1 gives the 001 directory. The address is left out because the simulator assigns it.
        EXPECT_THAT(err, StartsWith("WARNING: No permission to open /dev/bus/usb/001/"));
        EXPECT_THAT(err, HasSubstr("config/udev/70-quorvane.rules"));
    } else {
        EXPECT_EQ(err, "");
    }
    c.close();
}

// EACCES and EPERM are the permission refusals that warn; EBUSY and ENOENT fail silently.
INSTANTIATE_TEST_SUITE_P(Cases, UsbfsOpenRefused,
                         ::testing::Values(OpenRefusal{EACCES, true}, OpenRefusal{EPERM, true}, OpenRefusal{EBUSY, false},
                                           OpenRefusal{ENOENT, false}));

TEST_F(UsbfsBoards, SeveralBoardsEachInItsOwnMode) {
    auto& fel = usbfs.add_device({.mode = 1, .bus = 1, .port = 2});
    auto& srv = usbfs.add_device({.mode = 2, .bus = 3, .port = 1, .storage_type = 7});
    usbfs.add_foreign_device(0x1d6b, 0x0002, 2, 1);  // listed between the two
    // The foreign device on bus 2 is not listed but still takes position 2, so the boards get
    // ports 1 and 3.
    auto listed = DeviceConnection::scan();
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed.value().size(), 2u);
    EXPECT_EQ(listed.value()[0].port, 1);
    EXPECT_EQ(listed.value()[1].port, 3);

    DeviceConnection first;
    ASSERT_TRUE(first.open_at(0, 1).ok());
    ASSERT_TRUE(first.claim().ok());
    ASSERT_TRUE(first.query_version().ok());
    EXPECT_EQ(first.device_mode(), 1);
    Bytes word(4);
    EXPECT_TRUE(first.fel_read(0x1000, word.data(), word.size()).ok());
    // The FES query is refused before anything is sent: the FEL board's request log below holds no
    // FES request.
    EXPECT_EQ(first.fes_query_storage().error().code(), -1);  // not in FES mode
    first.close();

    DeviceConnection second;
    ASSERT_TRUE(second.open_at(0, 3).ok());
    ASSERT_TRUE(second.claim().ok());
    ASSERT_TRUE(second.query_version().ok());
    EXPECT_EQ(second.device_mode(), 2);
    // Likewise, the FEL read on the FES-mode board never reaches it, since that board's log holds
    // only the version query and the FES request.
    EXPECT_EQ(second.fel_read(0x1000, word.data(), word.size()).error().code(), -24);
    // 7 is the storage_type the board was created with.
    EXPECT_EQ(second.fes_query_storage().value(), 7u);
    second.close();

    // Each board heard only its own connection.
    using Kind = quorvane::sim::Request::Kind;
    std::vector<Kind> fel_kinds, srv_kinds;
    for (const auto& r : fel.requests()) fel_kinds.push_back(r.kind);
    for (const auto& r : srv.requests()) srv_kinds.push_back(r.kind);
    EXPECT_THAT(fel_kinds, ElementsAre(Kind::FelVersion, Kind::FelRead));
    EXPECT_THAT(srv_kinds, ElementsAre(Kind::FelVersion, Kind::Fes));
}

}  // namespace
