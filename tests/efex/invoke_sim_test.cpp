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

struct Run {
    int status;
    std::string out;
};

Run run_invoke(const std::string& args) {
    Run run{0, {}};
    FILE* p = popen((std::string(INVOKE_PATH) + " " + args + " 2>&1").c_str(), "r");
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) run.out.append(buf, n);
    run.status = WEXITSTATUS(pclose(p));
    return run;
}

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

TEST(InvokeSim, RefusesBadSpecifications) {
    for (const char* args : {"--sim colour=red efex_scan_devices '{}'", "--sim mode=usb efex_scan_devices '{}'",
                             "--sim port=256 efex_scan_devices '{}'", "--sim storage=12T efex_scan_devices '{}'",
                             "--sim-dump /tmp/x efex_scan_devices '{}'", "--sim"}) {
        const auto run = run_invoke(args);
        EXPECT_EQ(run.status, 2) << args;
        EXPECT_EQ(run.out.rfind("invoke: ", 0), 0u) << args << ": " << run.out;
    }
}

}  // namespace
