// The invoke tool's simulated devices: --sim attaches them in order with their keys and
// defaults, --sim-dump writes the first one's storage at exit.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Result of one tool process: the exit code and everything it printed, with stdout and stderr
// mixed in the order they were written.
struct Run {
    int status;
    std::string out;
};

// Runs the tool through the shell, so callers single-quote their JSON arguments. The output is
// read in 4096-byte chunks until fread returns 0. pclose waits for the process and gives back a
// wait status, and WEXITSTATUS takes the exit code from it.
Run run_invoke(const std::string& args) {
    Run run{0, {}};
    // Appending 2>&1 sends the tool's error text into out too, so tests can check rejection
    // messages.
    FILE* p = popen((std::string(INVOKE_PATH) + " " + args + " 2>&1").c_str(), "r");
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) run.out.append(buf, n);
    run.status = WEXITSTATUS(pclose(p));
    return run;
}

// Each command prints one JSON line, so the first line is the backend call's answer. chip=0x1890
// prints as 6288. Devices left without bus or port get bus 1 and their position in the --sim order
// as port: the first device is port 1 and the second is port 2. The second device has no mode key
// and shows fel. The third has no chip key and reports 5761, and mode=7 shows as unknown.
TEST(InvokeSim, AttachesDevicesWithTheirKeysAndDefaults) {
    const auto run = run_invoke(
        R"(--sim mode=srv,chip=0x1890,bus=2 --sim chip=5761 --sim mode=7,port=9,storage=1G )"
        R"(efex_set_usb_backend '{"backend":"libusb"}' efex_scan_devices '{}')");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "{\"ok\":null}\n"
              R"({"ok":[{"chip_version":6288,"mode":"srv","mode_str":"DEVICE_MODE_SRV","bus":2,"port":1},)"
              R"({"chip_version":5761,"mode":"fel","mode_str":"DEVICE_MODE_FEL","bus":1,"port":2},)"
              R"({"chip_version":5761,"mode":"unknown","mode_str":"UNKNOWN_DEVICE_MODE","bus":1,"port":9}]})"
              "\n");
}

// 1073741824 is 0x40000000, the address for the FEL write and read-back. The device is FEL (no
// mode key), so efex_fes_query_storage fails with InvalidParam (-1). After port 2 is selected, FES
// commands run against the srv device. 32512 is 0x7F00 and 32513 is 0x7F01, so the three bytes
// sent with tag 0x7F01 come back through efex_fes_up.
TEST(InvokeSim, RunsFelAndFesCommandsByScript) {
    const auto run = run_invoke(
        R"(--sim chip=0x1681 --sim mode=srv )"
        R"(efex_select_device '{"bus":1,"port":1}' )"
        R"(efex_fel_write '{"addr":1073741824,"data":[5,6,7,8]}' efex_fel_read '{"addr":1073741824,"len":4}' )"
        R"(efex_payloads_init '{"arch":"riscv"}' efex_payloads_writel '{"value":258,"addr":1073741828}' )"
        R"(efex_payloads_readl '{"addr":1073741828}' efex_fes_query_storage '{}' )"
        R"(efex_select_device '{"bus":1,"port":2}' efex_get_device_mode_str '{}' efex_fes_query_storage '{}' )"
        R"(efex_fes_query_secure '{}' efex_fes_probe_flash_size '{}' efex_fes_get_chipid '{}' )"
        R"(efex_fes_down '{"buf":[9,8,7],"addr":32512,"dataType":32513}' )"
        R"(efex_fes_up '{"len":3,"addr":32512,"dataType":32513}' efex_fes_verify_status '{"tag":32513}' )"
        R"(efex_fes_tool_mode '{"toolMode":2,"nextMode":9}')");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "{\"ok\":null}\n"
              "{\"ok\":null}\n"
              "{\"ok\":[5,6,7,8]}\n"
              "{\"ok\":null}\n"
              "{\"ok\":null}\n"
              "{\"ok\":258}\n"
              R"({"err":{"code":-1,"message":"Invalid parameter","name":"InvalidParam"}})" "\n"
              "{\"ok\":null}\n"
              "{\"ok\":\"DEVICE_MODE_SRV\"}\n"
              "{\"ok\":2}\n"
              "{\"ok\":0}\n"
              "{\"ok\":131072}\n"
              "{\"ok\":\"SIMCHIP-0001\"}\n"
              "{\"ok\":null}\n"
              "{\"ok\":[9,8,7]}\n"
              // 0x070809: the add-sum of what was written under that tag; status 0: good
              R"({"ok":{"flag":1784772099,"fes_crc":460809,"media_crc":0}})" "\n"
              "{\"ok\":null}\n");
}

// What every process starts with: no payload architecture chosen, handles from 0.
TEST(InvokeSim, EachRunStartsWithoutAPayloadArchitectureAndWithHandlesFromZero) {
    // efex_payloads_readl before any efex_payloads_init answers NotSupported (-4). Two opens in
    // the same process return handles 0 and then 1.
    const auto run = run_invoke(R"(--sim chip=0x1681 efex_payloads_readl '{"addr":1073741824}' )"
                                R"(efex_open_device '{}' efex_open_device '{}')");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              R"({"err":{"code":-4,"message":"Operation not supported","name":"NotSupported"}})" "\n"
              "{\"ok\":0}\n"
              "{\"ok\":1}\n");
}

// The pid in the file name keeps parallel runs from sharing a dump file. No device is selected,
// and the dump holds only the first device's 4K. Under dataType 0 the address is counted in
// 512-byte units: addr 2 × 512 = byte 1024, so bytes 1024 to 1026 hold 1, 2, 3 and the rest stay
// zero.
TEST(InvokeSim, DumpsTheFirstDevicesStorageAtExit) {
    const auto path = std::filesystem::temp_directory_path() / ("invoke-sim-dump-" + std::to_string(getpid()));
    const auto run = run_invoke("--sim mode=srv,storage=4K --sim mode=srv --sim-dump " + path.string() +
                                R"( efex_fes_down '{"buf":[1,2,3],"addr":2,"dataType":0}')");
    EXPECT_EQ(run.status, 0) << run.out;
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::filesystem::remove(path);
    std::vector<char> expected(4096);
    expected[1024] = 1;
    expected[1025] = 2;
    expected[1026] = 3;
    EXPECT_EQ(bytes, expected);
}

// Cases in order: an unknown key, an unknown mode name, port 256, storage 12T, a non-boolean dram,
// --sim-dump with no --sim, and --sim with no value. Each must exit with 2 and print output that
// starts with "invoke: ". rfind(…, 0) == 0 is a prefix test.
TEST(InvokeSim, RefusesBadSpecifications) {
    for (const char* args : {"--sim colour=red efex_scan_devices '{}'", "--sim mode=usb efex_scan_devices '{}'",
                             "--sim port=256 efex_scan_devices '{}'", "--sim storage=12T efex_scan_devices '{}'",
                             "--sim dram=maybe efex_scan_devices '{}'", "--sim-dump /tmp/x efex_scan_devices '{}'",
                             "--sim"}) {
        const auto run = run_invoke(args);
        EXPECT_EQ(run.status, 2) << args;
        EXPECT_EQ(run.out.rfind("invoke: ", 0), 0u) << args << ": " << run.out;
    }
}

// Each key must appear at the start of a help line indented by two spaces and followed by a space.
// This keeps a key from matching inside other text.
TEST(InvokeSim, HelpListsEveryBoardKey) {
    const auto run = run_invoke("--help");
    EXPECT_EQ(run.status, 0);
    for (const char* key : {"mode", "chip", "bus", "port", "storage", "dram", "verify", "vanish", "delay", "next", "logic"}) {
        EXPECT_NE(run.out.find(std::string("\n  ") + key + " "), std::string::npos) << key;
    }
}

}  // namespace
