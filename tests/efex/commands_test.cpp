// The efex_ commands end to end: the real dispatcher, the device jobs and flashwire,
// against simulated devices on the fake USB layers.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "allocation_limit.hpp"
#include "bridge/dispatcher.hpp"
#include "efex/device.hpp"
#include "efex/state.hpp"
#include "sim_bus.hpp"

namespace quorvane::efex {
namespace {

using bridge::Json;
using bridge::Reply;

// Builds the exact compact JSON text an EfexError turns into, so expected rejections are compared
// as whole strings.
std::string err(int code, const std::string& name, const std::string& message) {
    return bridge::dump_compact(bridge::efex_error_to_json(EfexError{code, name, message}));
}

const std::string kInvalidParam = err(-1, "InvalidParam", "Invalid parameter");
// The answer for an error code the library has no name for; the tests expect it whenever the
// selected device is not in FEL mode.
const std::string kNotFelMode = err(-24, "Unknown", "Unknown error: -24");

// Reads the index-th little-endian 32-bit word of the twelve FES parameter bytes, so index runs
// from 0 to 2; bytes 3,0,0,0 at index 0 give 3.
std::uint32_t word(const std::array<std::uint8_t, 12>& params, std::size_t index) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) v |= std::uint32_t(params[index * 4 + k]) << (8 * k);
    return v;
}

// Each test gets a fresh simulated bus and dispatcher, but selection, backend and time-outs live
// in process-wide state, so SetUp puts them back before every test.
class EfexCommands : public ::testing::Test {
protected:
    void SetUp() override {
        clear_selected_device();
        // Backend 0 is what efex_get_usb_backend later reads back as "auto".
        flashwire::DeviceConnection::set_usb_backend(0);
        // Tests that change the time-outs get these values back before the next test starts.
        set_fel_timeout_secs(5);
        set_fes_timeout_secs(5);
    }
    void TearDown() override {
        // No job may outlive the bus it talks to.
        std::lock_guard wait_for_jobs(device_lock());
        // The lock above is granted only once every job still holding the device has let go,
        // including jobs whose caller already timed out, so the bus history checked here is
        // settled.
        EXPECT_FALSE(bus.connections_overlapped());
        // Each span is one connection; an open span means a job opened the device and never closed
        // it.
        for (const auto& span : bus.timelines()) EXPECT_FALSE(span.open) << "a connection was left open";
        EXPECT_EQ(bus.violations(), std::vector<std::string>{});
    }

    // Sends one command through the real dispatcher and blocks the test thread on a promise until
    // the reply callback sets it, which may happen on another thread.
    Reply call(const std::string& command, const std::string& args = "{}") {
        bridge::Invocation inv{.command = command, .args = Json::parse(args)};
        std::promise<Reply> done;
        auto answer = done.get_future();
        dispatcher.dispatch(std::move(inv), [&done](Reply r) { done.set_value(std::move(r)); });
        return answer.get();
    }
    // Returns the reply text either way; the ok flag only decides whether a test failure is
    // recorded.
    std::string ok(const std::string& command, const std::string& args = "{}") {
        Reply r = call(command, args);
        EXPECT_TRUE(r.ok) << command << " " << args << " answered " << r.json;
        return r.json;
    }
    std::string rejected(const std::string& command, const std::string& args = "{}") {
        Reply r = call(command, args);
        EXPECT_FALSE(r.ok) << command << " " << args << " answered " << r.json;
        return r.json;
    }

    // Mode 1 scans as "fel" and mode 2 as "srv"; both sit on bus 1, so selecting port 1 or port 2
    // picks one of them.
    sim::SimDevice& fel_device() { return bus.add_device({.mode = 1, .chip_version = 0x1681, .bus = 1, .port = 1}); }
    sim::SimDevice& fes_device() { return bus.add_device({.mode = 2, .chip_version = 0x1681, .bus = 1, .port = 2}); }

    // Keeps only FES requests, so counts and indexes ignore any other traffic the device saw.
    std::vector<sim::Request> fes_requests(const sim::SimDevice& d) {
        std::vector<sim::Request> out;
        for (const auto& r : d.requests()) {
            if (r.kind == sim::Request::Kind::Fes) out.push_back(r);
        }
        return out;
    }

    // Declared before the dispatcher, so the bus is destroyed after it.
    sim::SimBus bus;
    bridge::Dispatcher dispatcher;
};

// ------------------------------------------------------------------ scanning and modes

// The scan reports what each transport calls a place: libusb the bus and hub port, the
// vendor driver bus 0 and the interface's position.
TEST_F(EfexCommands, ScanListsEveryDeviceInOrderWithItsModeNamesOnBothTransports) {
    // Chip versions 0x1681 and 0x1890 appear in the answers as 5761 and 6288; mode 7 is not a
    // known mode and scans as "unknown".
    bus.add_device({.mode = 1, .chip_version = 0x1681, .bus = 1, .port = 1});
    bus.add_device({.mode = 2, .chip_version = 0x1890, .bus = 3, .port = 4});
    bus.add_device({.mode = 7, .chip_version = 7, .bus = 3, .port = 5});
    set_selected_device(9, 9);  // ignored by the scan
    const char* cases[][2] = {
        {R"("libusb")", R"([{"chip_version":5761,"mode":"fel","mode_str":"DEVICE_MODE_FEL","bus":1,"port":1},)"
                        R"({"chip_version":6288,"mode":"srv","mode_str":"DEVICE_MODE_SRV","bus":3,"port":4},)"
                        R"({"chip_version":7,"mode":"unknown","mode_str":"UNKNOWN_DEVICE_MODE","bus":3,"port":5}])"},
        {R"("winusb")", R"([{"chip_version":5761,"mode":"fel","mode_str":"DEVICE_MODE_FEL","bus":0,"port":1},)"
                        R"({"chip_version":6288,"mode":"srv","mode_str":"DEVICE_MODE_SRV","bus":0,"port":2},)"
                        R"({"chip_version":7,"mode":"unknown","mode_str":"UNKNOWN_DEVICE_MODE","bus":0,"port":3}])"},
    };
    // The backend is switched through the command itself; libusb reports the bus and port given to
    // the device, the vendor driver bus 0 and ports 1 to 3 by position.
    for (const auto& c : cases) {
        ok("efex_set_usb_backend", std::string(R"({"backend":)") + c[0] + "}");
        EXPECT_EQ(ok("efex_scan_devices"), c[1]) << c[0];
    }
}

TEST_F(EfexCommands, ScanFailsAsAWholeWhenOneStepFails) {
    // With no device on the bus at all the scan is rejected rather than answering an empty list.
    EXPECT_EQ(rejected("efex_scan_devices"), err(-11, "UsbDeviceNotFound", "Device not found"));
    fel_device();
    // The second device cannot be opened; the first one is fine, yet each backend rejects the
    // whole scan with its own error.
    fes_device().set_open_failure(true);
    struct Case {
        const char* backend;
        std::string error;
    } cases[] = {
        {R"("libusb")", err(-10, "UsbInit", "USB initialization failed")},
        {R"("winusb")", err(-12, "UsbOpen", "Failed to open device")},
    };
    for (const auto& c : cases) {
        ok("efex_set_usb_backend", std::string(R"({"backend":)") + c.backend + "}");
        EXPECT_EQ(rejected("efex_scan_devices"), c.error) << c.backend;
    }
}

TEST_F(EfexCommands, ModeQueriesAnswerTheSelectedOrFirstDevice) {
    fel_device();
    fes_device();
    // With nothing selected, the first device on the bus answers.
    EXPECT_EQ(ok("efex_get_device_mode"), R"("fel")");
    EXPECT_EQ(ok("efex_select_device", R"({"bus":1,"port":2})"), "null");
    EXPECT_EQ(ok("efex_get_device_mode"), R"("srv")");
    EXPECT_EQ(ok("efex_get_device_mode_str"), R"("DEVICE_MODE_SRV")");
    // Selecting a place with no device is accepted; only the queries that follow fail.
    EXPECT_EQ(ok("efex_select_device", R"({"bus":1,"port":9})"), "null");
    EXPECT_EQ(rejected("efex_get_device_mode"), err(-11, "UsbDeviceNotFound", "Device not found"));
}

// The backend is accepted both as a plain string and as an object keyed by its name, and the
// time-outs take 0 and the largest 64-bit value.
TEST_F(EfexCommands, StateCommandsKeepSelectionHandlesAndSettings) {
    struct Step {
        const char* command;
        const char* args;
        const char* answer;
    } steps[] = {
        {"efex_get_selected_device", "{}", "null"},
        {"efex_select_device", R"({"bus":1,"port":4})", "null"},
        {"efex_get_selected_device", "{}", "[1,4]"},
        {"efex_clear_selected_device", "{}", "null"},
        {"efex_get_selected_device", "{}", "null"},
        {"efex_get_usb_backend", "{}", R"("auto")"},
        {"efex_set_usb_backend", R"({"backend":{"libusb":null}})", "null"},
        {"efex_get_usb_backend", "{}", R"("libusb")"},
        {"efex_set_usb_backend", R"({"backend":"winusb"})", "null"},
        {"efex_get_usb_backend", "{}", R"("winusb")"},
        {"efex_set_usb_backend", R"({"backend":"auto"})", "null"},
        {"efex_set_fel_timeout", R"({"timeoutSecs":0})", "null"},
        {"efex_set_fes_timeout", R"({"timeoutSecs":18446744073709551615})", "null"},
    };
    for (const auto& s : steps) EXPECT_EQ(ok(s.command, s.args), s.answer) << s.command << " " << s.args;
    EXPECT_EQ(fel_timeout_secs(), 0u);
    // The largest 64-bit value comes back unchanged, so it is neither clamped nor narrowed.
    EXPECT_EQ(fes_timeout_secs(), 18446744073709551615u);

    // Handles count on through the process, so this test's first one is wherever the
    // tests before it left off.
    const auto first = std::stoull(ok("efex_open_device"));
    // Each open gives the next number, one above the last.
    EXPECT_EQ(ok("efex_open_device"), std::to_string(first + 1));
    EXPECT_EQ(ok("efex_open_device"), std::to_string(first + 2));
    // Braces are doubled because fmt treats single ones as placeholders.
    const auto second = fmt::format(R"({{"handle":{}}})", first + 1);
    EXPECT_EQ(ok("efex_close_device", second), "null");
    // Closing the same handle a second time is still answered with null.
    EXPECT_EQ(ok("efex_close_device", second), "null");
}

// Each case has exactly one bad or missing key, and the error must name that key, which shows the
// order in which arguments are read.
TEST_F(EfexCommands, ArgumentsAreDecodedInOrderBeforeAnyDeviceIsTouched) {
    auto& d = fel_device();
    struct Case {
        const char* command;
        const char* args;
        const char* key;
    } cases[] = {
        {"efex_fel_read", "{}", "addr"},
        {"efex_payloads_writel", "{}", "value"},
        {"efex_fes_down", R"({"addr":1,"dataType":2})", "buf"},
        {"efex_fes_up", R"({"len":1,"addr":-1})", "addr"},
        {"efex_fes_tool_mode", R"({"toolMode":4294967296,"nextMode":"x"})", "toolMode"},
        {"efex_fes_flash_set_onoff", R"({"storageType":0,"onOff":0})", "onOff"},
        {"efex_fes_verify_value", R"({"addr":0,"size":1.5})", "size"},
        {"efex_set_usb_backend", R"({"backend":"LIBUSB"})", "backend"},
    };
    for (const auto& c : cases) {
        const auto answer = rejected(c.command, c.args);
        EXPECT_NE(answer.find(std::string("invalid args `") + c.key + "` for command `" + c.command + "`"),
                  std::string::npos)
            << answer;
    }
    // No argument error ever reached the device.
    EXPECT_TRUE(d.requests().empty());
    // The refused backend change left the setting as it was.
    EXPECT_EQ(ok("efex_get_usb_backend"), R"("auto")");
}

// ------------------------------------------------------------------ FEL memory and payloads

TEST_F(EfexCommands, FelMemoryIsWrittenReadAndExecuted) {
    auto& d = fel_device();
    EXPECT_EQ(ok("efex_fel_write", R"({"addr":1073741824,"data":[0,16,255,7]})"), "null");
    // Address 1073741824 is 0x40000000.
    EXPECT_EQ(d.read_memory(0x40000000, 4), (std::vector<std::uint8_t>{0, 16, 255, 7}));
    EXPECT_EQ(ok("efex_fel_read", R"({"addr":1073741824,"len":4})"), "[0,16,255,7]");
    EXPECT_EQ(ok("efex_fel_exec", R"({"addr":1073741824})"), "null");
    EXPECT_EQ(d.requests().back().kind, sim::Request::Kind::FelExec);
    EXPECT_EQ(d.requests().back().address, 0x40000000u);
}

TEST_F(EfexCommands, FelRejectionsFollowTheLibrarysOrderOfChecks) {
    fel_device();
    // A zero-length read and an empty write are refused while the device is in FEL mode.
    EXPECT_EQ(rejected("efex_fel_read", R"({"addr":0,"len":0})"), kInvalidParam);
    EXPECT_EQ(rejected("efex_fel_write", R"({"addr":0,"data":[]})"), kInvalidParam);
    // Lengths no address space holds are refused before any buffer is made.
    for (const char* len : {"4294967297", "9223372036854775808", "18446744073709551615"}) {
        EXPECT_EQ(rejected("efex_fel_read", std::string(R"({"addr":0,"len":)") + len + "}"),
                  err(-1, "InvalidParam",
                      std::string("Length ") + len + " is too large: at most 4294967296 bytes can be read at once"));
    }
    // The selection is made before the device at that place even exists.
    EXPECT_EQ(ok("efex_select_device", R"({"bus":1,"port":2})"), "null");
    fes_device();
    for (const char* command : {"efex_fel_exec", "efex_payloads_readl"}) {
        EXPECT_EQ(rejected(command, R"({"addr":0})"), kNotFelMode) << command;
    }
    // The same zero-length read now gets the mode error rather than InvalidParam, so the mode is
    // checked before the length.
    EXPECT_EQ(rejected("efex_fel_read", R"({"addr":0,"len":0})"), kNotFelMode);
}

// The bytes fit, their answer text (four times as large) does not: the command answers
// the failed-job error, not the dispatcher's plain text.
TEST_F(EfexCommands, AnAnswerTooLargeToBuildIsATaskError) {
    // One MiB of data; each allocation of three MiB or more fails.
    constexpr std::size_t kLength = 1 << 20;
    fel_device();
    fes_device();
    struct Case {
        const char* command;
        int port;
    };
    for (const auto& c : {Case{"efex_fel_read", 1}, Case{"efex_fes_up", 2}}) {
        ok("efex_select_device", fmt::format(R"({{"bus":1,"port":{}}})", c.port));
        // The data buffer is below the limit, while the answer text built from it is not, so only
        // building the reply fails.
        testing::fail_allocations_from(3 * kLength);
        const Reply r = call(c.command, fmt::format(R"({{"addr":0,"len":{},"dataType":0}})", kLength));
        // Restored before the assertions, since a failing ASSERT leaves the test early and would
        // leave the limit in force.
        testing::allow_all_allocations();
        ASSERT_FALSE(r.ok) << c.command;
        const auto answer = Json::parse(r.json);
        ASSERT_TRUE(answer.is_object()) << c.command << " answered " << r.json;
        EXPECT_EQ(answer["code"], -1) << r.json;
        EXPECT_EQ(answer["name"], "TaskError") << r.json;
        EXPECT_NE(r.json.find("could not be built"), std::string::npos) << r.json;
    }
}

TEST_F(EfexCommands, PayloadsReadAndWriteWordsOnBothArchitectures) {
    auto& d = fel_device();
    const auto not_supported = err(-4, "NotSupported", "Operation not supported");
    // Architecture names are case-sensitive: "ARM32" is unknown although "arm32" works.
    EXPECT_EQ(rejected("efex_payloads_init", R"({"arch":"ARM32"})"),
              err(-1, "InvalidParam", "Unknown architecture: ARM32"));
    EXPECT_EQ(ok("efex_payloads_init", R"({"arch":"aarch64"})"), "null");
    // aarch64 initializes, but word writes are not supported for it.
    EXPECT_EQ(rejected("efex_payloads_writel", R"({"value":1,"addr":1073741824})"), not_supported);

    std::uint32_t value = 0x11223344;
    for (const char* arch : {"arm32", "riscv"}) {
        EXPECT_EQ(ok("efex_payloads_init", std::string(R"({"arch":")") + arch + "\"}"), "null");
        // 1073741840 is 0x40000010.
        EXPECT_EQ(ok("efex_payloads_writel", R"({"value":)" + std::to_string(value) + R"(,"addr":1073741840})"), "null");
        EXPECT_EQ(d.read_memory_word(0x40000010), value) << arch;
        // The word is planted directly in simulated memory, so the read below cannot echo the
        // write.
        d.write_memory(0x40000020, std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF});
        // 1073741856 is 0x40000020; an all-ones word reads back unsigned, as 4294967295.
        EXPECT_EQ(ok("efex_payloads_readl", R"({"addr":1073741856})"), "4294967295") << arch;
        // Each architecture writes a different value, 0x11223344 and then 0x12233445, so the
        // second check cannot pass on the first write's value.
        value += 0x01010101;
    }
}

// ------------------------------------------------------------------ FES queries and modes

TEST_F(EfexCommands, FesQueriesAnswerTheDevicesValues) {
    bus.add_device({.mode = 2, .storage_bytes = 1ull << 30, .storage_type = 1, .secure_state = 4294967295u,
                    .flash_size = 123456u, .chip_id = "CHIP-ID-42"});
    EXPECT_EQ(ok("efex_fes_query_storage"), "1");
    // The largest 32-bit secure state comes back unsigned, not as -1.
    EXPECT_EQ(ok("efex_fes_query_secure"), "4294967295");
    EXPECT_EQ(ok("efex_fes_probe_flash_size"), "123456");
    EXPECT_EQ(ok("efex_fes_get_chipid"), R"("CHIP-ID-42")");
}

TEST_F(EfexCommands, FesModeCommandsSendTheirParameters) {
    auto& d = fes_device();
    d.set_tool_mode_switch(2);  // the board stays in FES whatever next mode it is given
    EXPECT_EQ(ok("efex_fes_flash_set_onoff", R"({"storageType":3,"onOff":true})"), "null");
    EXPECT_EQ(ok("efex_fes_flash_set_onoff", R"({"storageType":0,"onOff":false})"), "null");
    struct ToolCase {
        std::uint32_t given;
        std::uint32_t sent;
    } tool_cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 1}, {4294967295u, 1}};
    for (const auto& t : tool_cases) {
        const auto n = std::to_string(t.given);
        EXPECT_EQ(ok("efex_fes_tool_mode", R"({"toolMode":)" + n + R"(,"nextMode":)" + n + "}"), "null");
    }
    const auto requests = fes_requests(d);
    ASSERT_EQ(requests.size(), 2 + std::size(tool_cases));
    EXPECT_EQ(requests[0].command, 0x20A);
    // Switching on sends 0x20A with the storage type 3 in the first parameter byte; switching off
    // sends 0x20B with all twelve bytes zero.
    EXPECT_EQ(requests[0].params, (std::array<std::uint8_t, 12>{3}));
    EXPECT_EQ(requests[1].command, 0x20B);
    EXPECT_EQ(requests[1].params, (std::array<std::uint8_t, 12>{}));
    for (std::size_t i = 0; i < std::size(tool_cases); ++i) {
        const auto& r = requests[2 + i];
        EXPECT_EQ(r.command, 0x20F);
        // Tool mode and next mode were given the same number, and both words carry the mapped
        // value, while the third word stays zero.
        EXPECT_EQ(word(r.params, 0), tool_cases[i].sent) << tool_cases[i].given;
        EXPECT_EQ(word(r.params, 1), tool_cases[i].sent) << tool_cases[i].given;
        EXPECT_EQ(word(r.params, 2), 0u);
    }
}

TEST_F(EfexCommands, EveryFesCommandRefusesADeviceInFelModeAndClosesIt) {
    auto& d = fel_device();
    const char* commands[][2] = {
        {"efex_fes_query_storage", "{}"},
        {"efex_fes_query_secure", "{}"},
        {"efex_fes_probe_flash_size", "{}"},
        {"efex_fes_get_chipid", "{}"},
        {"efex_fes_flash_set_onoff", R"({"storageType":0,"onOff":true})"},
        {"efex_fes_tool_mode", R"({"toolMode":1,"nextMode":1})"},
        {"efex_fes_down", R"({"buf":[1],"addr":0,"dataType":0})"},
        {"efex_fes_up", R"({"len":1,"addr":0,"dataType":0})"},
        {"efex_fes_verify_value", R"({"addr":0,"size":1})"},
        {"efex_fes_verify_status", R"({"tag":32513})"},
        {"efex_fes_verify_uboot_blk", R"({"tag":32515})"},
    };
    // A device in FEL mode gets InvalidParam from every FES command.
    for (const auto& c : commands) EXPECT_EQ(rejected(c[0], c[1]), kInvalidParam) << c[0];
    EXPECT_TRUE(fes_requests(d).empty());
    // One connection per command, and TearDown checks that each was closed.
    EXPECT_EQ(bus.timelines().size(), std::size(commands));
}

// ------------------------------------------------------------------ FES transfers and verification

TEST_F(EfexCommands, TransfersMapTheDataTypeToAKnownTagOrNone) {
    auto& d = fes_device();
    struct Case {
        std::uint32_t data_type;
        std::uint32_t tag;
    } cases[] = {{0x7F00, 0x7F00}, {0x7F01, 0x7F01}, {0x7F02, 0x7F02}, {0x7F03, 0x7F03}, {0x7F04, 0x7F04},
                 {0x7F10, 0x7F10}, {0x7FF0, 0x7FF0}, {0x8000, 0x8000}, {0x7F05, 0},      {0x7F0F, 0},
                 {0x7EFF, 0},      {0x17F00, 0},     {0, 0}};
    for (const auto& c : cases) {
        const auto type = std::to_string(c.data_type);
        ok("efex_fes_down", R"({"buf":[9],"addr":8,"dataType":)" + type + "}");
        ok("efex_fes_up", R"({"len":1,"addr":8,"dataType":)" + type + "}");
    }
    const auto requests = fes_requests(d);
    ASSERT_EQ(requests.size(), 2 * std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        for (const auto& r : {requests[2 * i], requests[2 * i + 1]}) {
            // Every tag goes out with 0x10000 added, so type 0x7F05 goes out as 0x10000 and 0x7F00
            // as 0x17F00.
            EXPECT_EQ(r.tag, cases[i].tag | 0x10000) << std::hex << cases[i].data_type;
        }
        // Each case sends a download (0x206) followed by an upload (0x207) with the same tag.
        EXPECT_EQ(requests[2 * i].command, 0x206);
        EXPECT_EQ(requests[2 * i + 1].command, 0x207);
    }
}

TEST_F(EfexCommands, TransfersMoveExactlyTheBytesAndRefuseEmptyOnes) {
    auto& d = fes_device();
    std::string buf = "[";
    std::string expected = "[";
    // 70000 bytes following the pattern i * 7 mod 256, so the first three are 0, 7 and 14.
    for (int i = 0; i < 70000; ++i) {
        const auto b = std::to_string(i * 7 % 256);
        buf += (i ? "," : "") + b;
    }
    buf += "]";
    // The upload must return exactly the downloaded array.
    expected = buf;
    EXPECT_EQ(ok("efex_fes_down", R"({"buf":)" + buf + R"(,"addr":16,"dataType":0})"), "null");
    // The address counts 512-byte units, so address 16 starts at byte 8192 of storage.
    EXPECT_EQ(d.read_storage(16 * 512, 3), (std::vector<std::uint8_t>{0, 7, 14}));
    // Read back with type 0x8000, a different type from the download.
    EXPECT_EQ(ok("efex_fes_up", R"({"len":70000,"addr":16,"dataType":32768})"), expected);

    const auto before = fes_requests(d).size();
    EXPECT_EQ(rejected("efex_fes_down", R"({"buf":[],"addr":0,"dataType":0})"), kInvalidParam);
    EXPECT_EQ(rejected("efex_fes_up", R"({"len":0,"addr":0,"dataType":0})"), kInvalidParam);
    // 9223372036854775808 is 2^63, refused as too large before anything is allocated.
    EXPECT_EQ(rejected("efex_fes_up", R"({"len":9223372036854775808,"addr":0,"dataType":0})"),
              err(-1, "InvalidParam",
                  "Length 9223372036854775808 is too large: at most 4294967296 bytes can be read at once"));
    // None of the refused transfers sent a request.
    EXPECT_EQ(fes_requests(d).size(), before);
}

TEST_F(EfexCommands, VerificationsPassTheDevicesAnswerOnAndTheTagUnchanged) {
    auto& d = fes_device();
    d.write_storage(0, std::vector<std::uint8_t>{1, 0, 0, 0, 2, 0, 0, 0});
    // Eight bytes are verified: the words 1 and 2 in little-endian order.
    const auto value = ok("efex_fes_verify_value", R"({"addr":0,"size":8})");
    EXPECT_EQ(value.rfind(R"({"flag":1784772099,"fes_crc":)", 0), 0u) << value;
    // The device's checksum of those eight bytes is passed on unchanged as 3.
    EXPECT_NE(value.find(R"("media_crc":3})"), std::string::npos) << value;
    EXPECT_EQ(fes_requests(d).back().command, 0x20C);

    // A checksum word of 0xFFFFFFFF reads -1.
    ok("efex_fes_down", R"({"buf":[255,255,255,255],"addr":0,"dataType":32513})");
    EXPECT_EQ(ok("efex_fes_verify_status", R"({"tag":32513})"), R"({"flag":1784772099,"fes_crc":-1,"media_crc":0})");
    d.set_verify_fault(sim::VerifyFault::Status);
    // With the status fault set, the device reports media_crc 1, and the answer passes that on as
    // it is.
    EXPECT_EQ(ok("efex_fes_verify_status", R"({"tag":32513})"), R"({"flag":1784772099,"fes_crc":-1,"media_crc":1})");
    d.set_verify_fault(sim::VerifyFault::None);

    // Tag 32517 is 0x7F05, which transfers map to 0; verification sends it unchanged in the third
    // parameter word.
    for (const char* command : {"efex_fes_verify_status", "efex_fes_verify_uboot_blk"}) {
        const auto answer = ok(command, R"({"tag":32517})");
        EXPECT_EQ(answer.rfind(R"({"flag":)", 0), 0u) << answer;
        const auto r = fes_requests(d).back();
        // verify_status sends 0x20D, verify_uboot_blk sends 0x214.
        EXPECT_EQ(r.command, std::string(command) == "efex_fes_verify_status" ? 0x20D : 0x214);
        EXPECT_EQ(word(r.params, 2), 0x7F05u);
    }
}

// ------------------------------------------------------------------ time-outs and the device lock

TEST_F(EfexCommands, ATimedOutJobRunsOnAndTheNextJobWaitsForTheDevice) {
    auto& d = fel_device();
    // A zero time-out makes the caller give up at once, while the closed gate keeps the write job
    // holding the device.
    set_fel_timeout_secs(0);
    d.close_gate();
    EXPECT_EQ(rejected("efex_fel_write", R"({"addr":1073741824,"data":[1,2,3,4]})"),
              err(-110, "Timeout", "Write memory timeout"));
    // The write job still holds the device after its caller has already been told it timed out.
    ASSERT_TRUE(d.wait_until_held(std::chrono::seconds(20)));

    // A long time-out makes the read wait for the device rather than time out.
    set_fel_timeout_secs(3600);
    auto next = std::async(std::launch::async, [this] { return call("efex_fel_read", R"({"addr":1073741824,"len":4})"); });
    // The next job must be queued behind the held one before the device moves again.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (device_lock().waiting() == 0 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    // The number of waiters is sampled before the gate opens, since the queue empties once the
    // device moves.
    const int queued = device_lock().waiting();
    d.open_gate();
    EXPECT_EQ(queued, 1) << "the next job did not wait for the device";
    const Reply read = next.get();
    EXPECT_TRUE(read.ok);
    // The read sees the bytes of the write that timed out, so that write completed before the read
    // started.
    EXPECT_EQ(read.json, "[1,2,3,4]");  // the late write finished first
    // Two connections: the late write and the read.
    EXPECT_EQ(bus.timelines().size(), 2u);
}

// Jobs left waiting by time-outs reach the device in the order they were issued, so
// a late write cannot land after a later one.
TEST_F(EfexCommands, JobsQueuedBehindAHeldDeviceAreServedInIssueOrder) {
    auto& d = fel_device();
    set_fel_timeout_secs(0);
    d.close_gate();
    const std::uint32_t base = 0x40000000;
    // Write n puts the single byte n at base + 16n.
    const auto write = [&](int n) {
        return rejected("efex_fel_write", fmt::format(R"({{"addr":{},"data":[{}]}})", base + 16 * n, n));
    };
    write(0);
    ASSERT_TRUE(d.wait_until_held(std::chrono::seconds(20)));
    // Each write times out at once and queues behind the held device; the next one is issued only
    // after n jobs are waiting, so the issue order is known.
    for (int n = 1; n <= 3; ++n) {
        write(n);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (device_lock().waiting() < n && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
        ASSERT_EQ(device_lock().waiting(), n) << "job " << n << " did not queue";
    }
    d.open_gate();
    // Waited for on the bus, not by taking the lock: a lock taken here would queue with
    // the jobs and, were the lock unfair, could be served before them.
    const auto closed = [&] {
        // A job has finished once its span is closed; four spans means the first write and the
        // three queued ones.
        std::size_t finished = 0;
        for (const auto& span : bus.timelines()) finished += span.open ? 0 : 1;
        return finished == 4;
    };
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!closed() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    ASSERT_TRUE(closed()) << "the queued jobs did not all finish";
    std::vector<std::uint32_t> order;
    for (const auto& r : d.requests()) {
        // The write's offset from base, divided by 16, gives back the n it was issued with.
        if (r.kind == sim::Request::Kind::FelWrite) order.push_back((r.address - base) / 16);
    }
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0, 1, 2, 3}));
}

// ------------------------------------------------------------------ a holder that asks again at once

// The lock serves in turn: a holder that lets go and asks again at once queues behind the
// job that was already waiting, however much sooner it asks than the job wakes. Which
// thread an unfair lock hands itself to is the scheduler's choice, so the round repeats:
// such a lock loses a good share of them.
TEST(DeviceLock, AHolderThatRelocksAtOnceIsServedAfterTheJobWaitingForIt) {
    // Counts the rounds in which the holder got the lock back before the waiting job.
    int holder_first = 0;
    for (int round = 0; round < 300; ++round) {
        bool job_served = false;  // read and written under the lock
        // The holder takes the lock before the job thread starts, so the job has to wait.
        std::unique_lock holder(device_lock());
        std::thread job([&] {
            std::lock_guard turn(device_lock());
            job_served = true;
        });
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (device_lock().waiting() == 0 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
        // Recorded, not asserted yet, so the job thread is always joined before any assertion can
        // leave the test.
        const bool queued = device_lock().waiting() == 1;
        holder.unlock();
        // Asks again right after letting go; a lock that serves in turn hands the device to the
        // waiting job first.
        holder.lock();
        // Read while the lock is held again; false means the holder got back in ahead of the job.
        holder_first += job_served ? 0 : 1;
        holder.unlock();
        job.join();
        // Asserted after the join, since leaving early with a joinable std::thread would end the
        // program.
        ASSERT_TRUE(queued) << "the job did not wait for the device";
    }
    EXPECT_EQ(holder_first, 0) << "rounds in which the holder got the device back before the job that waited for it";
}

}  // namespace
}  // namespace quorvane::efex
