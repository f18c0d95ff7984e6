// One exchange with the real ADB server of the system's adb package, started on a
// private port with a temporary home and always stopped at the end.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <tarnbridge/server.hpp>

#include "adb/manager.hpp"
#include "bridge/dispatcher.hpp"
#include "fake_adb_server.hpp"

namespace quorvane::testing {
namespace {

// A free loopback port, never the default one.
std::uint16_t free_port() {
    FakeAdbServer probe;
    return probe.port();
}

std::string find_adb() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/usr/lib/android-sdk/platform-tools"}) {
        std::string path = std::string(dir) + "/adb";
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

class RealServer : public ::testing::Test {
protected:
    void SetUp() override {
        program = find_adb();
        if (program.empty()) GTEST_SKIP() << "the adb program is not installed";
        port = free_port();
        ASSERT_NE(port, 5037);
        // The spawned adb inherits these: its server listens on the private port and
        // keeps its keys in the temporary home.
        ::setenv("ANDROID_ADB_SERVER_PORT", std::to_string(port).c_str(), 1);
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("ANDROID_SDK_HOME", home.path().c_str(), 1);
        ::setenv("ADB_MDNS", "0", 1);
    }

    void TearDown() override {
        if (program.empty()) return;
        pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(program.c_str(), program.c_str(), "kill-server", nullptr);
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
    }

    std::string call(const std::shared_ptr<adb::AdbState>& state, const char* command, const char* args = "{}") {
        bridge::Invocation inv{.command = command, .args = bridge::Json::parse(args), .app = nullptr, .window = nullptr,
                               .state = state};
        auto reply = bridge::run_command(*bridge::find_command(command), inv);
        return (reply.ok ? "OK " : "ERR ") + reply.json;
    }

    TempDir home;
    std::string program;
    std::uint16_t port = 0;
};

TEST_F(RealServer, VersionEmptyListingAndUnknownSerial) {
    auto state = std::make_shared<adb::AdbState>(
        adb::ServerSettings{{{127, 0, 0, 1}, port}, program, std::chrono::seconds(20)});
    std::string status = call(state, "adb_check_server");
    EXPECT_TRUE(status.starts_with(R"(OK {"running":true,"version":{"version":"1.0.)")) << status;
    EXPECT_TRUE(status.ends_with(fmt::format(R"("port":{}}})", port))) << status;

    EXPECT_EQ(call(state, "adb_list_devices"), "OK []");
    EXPECT_EQ(call(state, "adb_shell_command", R"({"serial":"nope","command":"id"})"),
              R"(ERR "Device not found: Device not found: could not find device nope")");

    // The server itself refuses a transport to a device it does not have.
    tarnbridge::AdbServerLink link({{127, 0, 0, 1}, port});
    link.connect();
    try {
        link.send_request(tarnbridge::AdbHostCommand{tarnbridge::host::Transport{"nope"}});
        ADD_FAILURE() << "transport to an unknown device accepted";
    } catch (const tarnbridge::AdbClientError& e) {
        EXPECT_EQ(e.kind(), tarnbridge::AdbErrorKind::RequestFailed);
        EXPECT_TRUE(e.text().starts_with("ADB request failed - ")) << e.text();
    }
}

}  // namespace
}  // namespace quorvane::testing
