// The application's ADB client against the real ADB server of the system's adb
// package, started on a private port with a temporary home and always stopped at
// the end: first with no device, then with a scripted device daemon that the server
// reaches over TCP, so that listing, the shell and the sync service all pass
// through the real server.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <cstdlib>
#include <thread>

#include <tarnbridge/server.hpp>

#include "adb/manager.hpp"
#include "bridge/dispatcher.hpp"
#include "fake_adb_server.hpp"
#include "scripted_device.hpp"

extern char** environ;

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

std::string find_adb() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/usr/lib/android-sdk/platform-tools"}) {
        std::string path = std::string(dir) + "/adb";
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

struct ProgramRun {
    int status = -1;  // the exit status; -1 when it had to be killed after the wait
    std::string output;
};

// Runs the adb program against the server on `port`. The output goes to a file: a
// server that the program starts may inherit it and would keep a pipe open for ever.
ProgramRun run_adb(const std::string& program, std::uint16_t port, std::vector<std::string> args, const std::string& log,
                   std::chrono::seconds wait = 30s) {
    args.insert(args.begin(), {program, "-P", std::to_string(port)});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return {-1, "cannot start the adb program"};
    const auto deadline = std::chrono::steady_clock::now() + wait;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return {-1, read_file(log)};
        }
        std::this_thread::sleep_for(10ms);
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(log)};
}

// The real server in the foreground on a loopback port that the test bound and listens
// on before the server starts, so no other program can take the port in between and
// a client that comes early waits in the backlog.
pid_t start_server(const std::string& program, const std::string& log, std::uint16_t& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);  // inherited by the server
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot listen on loopback");
    }
    port = ntohs(address.sin_port);
    std::string spec = fmt::format("acceptfd:{}", listener);
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("-L"), spec.data(),
                            const_cast<char*>("server"), const_cast<char*>("nodaemon"), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(listener);
    if (rc != 0) throw std::runtime_error("cannot start the adb server");
    return pid;
}

class RealServer : public ::testing::Test {
protected:
    void SetUp() override {
        program = find_adb();
        if (program.empty()) GTEST_SKIP() << "the adb program is not installed";
        // The server and every adb run keep their keys in the temporary home; a server
        // that the application would start listens on the private port.
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("ANDROID_SDK_HOME", home.path().c_str(), 1);
        ::setenv("ADB_MDNS", "0", 1);
        // TERM would join the shell request's arguments.
        ::unsetenv("TERM");
        server = start_server(program, home.file("server-output"), port);
        ASSERT_NE(port, 5037);
        ::setenv("ANDROID_ADB_SERVER_PORT", std::to_string(port).c_str(), 1);
        state = std::make_shared<adb::AdbState>(adb::ServerSettings{{{127, 0, 0, 1}, port}, program, 20s});
        // The server answers only once it has made its keys, which under load can take
        // longer than the application's own waits: the tests start when it answers.
        ASSERT_EQ(adb({"devices"}), 0) << output;
        // A read without a time-out (a shell's output) could wait for ever: past the
        // limit the server is stopped all the same and the test ends.
        watchdog = std::thread([this, server = server] {
            std::unique_lock lock(watchdog_lock);
            if (watchdog_done.wait_for(lock, 120s, [this] { return finished; })) return;
            ::kill(server, SIGKILL);
            std::fputs("the test with the real ADB server took too long\n", stderr);
            std::_Exit(1);
        });
    }

    void TearDown() override {
        if (program.empty()) return;
        {
            std::lock_guard lock(watchdog_lock);
            finished = true;
        }
        watchdog_done.notify_all();
        if (watchdog.joinable()) watchdog.join();
        if (server > 0) {
            ::kill(server, SIGKILL);
            ::waitpid(server, nullptr, 0);
        }
    }

    int adb(std::vector<std::string> args) {
        auto run = run_adb(program, port, std::move(args), home.file("adb-output"));
        output = run.output;
        return run.status;
    }

    std::string call(const char* command, const std::string& args = "{}") {
        bridge::Invocation inv{.command = command, .args = bridge::Json::parse(args), .app = nullptr, .window = nullptr,
                               .state = state};
        auto reply = bridge::run_command(*bridge::find_command(command), inv);
        return (reply.ok ? "OK " : "ERR ") + reply.json;
    }

    TempDir home;
    std::string program;
    std::uint16_t port = 0;
    pid_t server = -1;
    std::shared_ptr<adb::AdbState> state;
    std::string output;
    std::thread watchdog;
    std::mutex watchdog_lock;
    std::condition_variable watchdog_done;
    bool finished = false;
};

TEST_F(RealServer, VersionEmptyListingAndUnknownSerial) {
    std::string status = call("adb_check_server");
    EXPECT_TRUE(status.starts_with(R"(OK {"running":true,"version":{"version":"1.0.)")) << status;
    EXPECT_TRUE(status.ends_with(fmt::format(R"("port":{}}})", port))) << status;

    EXPECT_EQ(call("adb_list_devices"), "OK []");
    EXPECT_EQ(call("adb_shell_command", R"({"serial":"nope","command":"id"})"),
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

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 253);
    return bytes;
}

TEST_F(RealServer, ShellAndFileTransfersThroughAConnectedDevice) {
    TempDir files;
    ::mkdir(files.file("data").c_str(), 0755);
    write_file(files.file("data/hello.txt"), "hello from the device\n");
    ScriptedDevice device(files.path());
    const std::string serial = fmt::format("127.0.0.1:{}", device.port());

    ASSERT_EQ(adb({"start-server"}), 0) << output;
    ASSERT_EQ(adb({"connect", serial}), 0) << output;
    ASSERT_NE(output.find("connected to " + serial), std::string::npos) << output;
    // The server lists the device once the transport's handshake is done.
    const std::string listed =
        fmt::format(R"(OK [{{"serial":"{}","state":"device","model":null,"product":null,"device":null,"transport_id":null}}])",
                    serial);
    std::string devices;
    for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
        devices = call("adb_list_devices");
        if (devices == listed) break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(devices, listed);

    const std::string on = fmt::format(R"("serial":"{}")", serial);
    EXPECT_EQ(call("adb_shell_command", fmt::format(R"({{{},"command":"echo hi there"}})", on)), R"(OK "hi there\n")");
    EXPECT_EQ(call("adb_root", fmt::format("{{{}}}", on)), R"(OK "/system/bin/sh: root: inaccessible or not found\n")");

    // Larger than one transport message and than one sync block, both ways.
    const std::string content = pattern(300 * 1024 + 5);
    TempDir local;
    write_file(local.file("up.bin"), content);
    EXPECT_EQ(call("adb_push_file", fmt::format(R"({{{},"localPath":"{}","remotePath":"/data/up.bin"}})", on, local.file("up.bin"))),
              "OK null");
    EXPECT_EQ(read_file(files.file("data/up.bin")), content);

    std::string stat = call("adb_stat", fmt::format(R"({{{},"path":"/data/up.bin"}})", on));
    EXPECT_TRUE(stat.starts_with(fmt::format(R"(OK {{"name":"up.bin","path":"/data/up.bin","size":{},"is_directory":false,)",
                                             content.size())))
        << stat;
    EXPECT_EQ(call("adb_stat", fmt::format(R"({{{},"path":"/data/none"}})", on)),
              R"(ERR "Stat failed: no such file or directory: /data/none")");

    std::string listing = call("adb_list_directory", fmt::format(R"({{{},"path":"/data"}})", on));
    EXPECT_TRUE(listing.starts_with(R"(OK {"path":"/data","items":[)")) << listing;
    EXPECT_NE(listing.find(R"({"name":"hello.txt","path":"/data/hello.txt","size":22,"is_directory":false,)"), std::string::npos)
        << listing;
    EXPECT_NE(listing.find(fmt::format(R"({{"name":"up.bin","path":"/data/up.bin","size":{},)", content.size())),
              std::string::npos)
        << listing;
    EXPECT_EQ(listing.find(R"("name":".")"), std::string::npos) << listing;

    EXPECT_EQ(call("adb_pull_file", fmt::format(R"({{{},"remotePath":"/data/up.bin","localPath":"{}"}})", on, local.file("down.bin"))),
              "OK null");
    EXPECT_EQ(read_file(local.file("down.bin")), content);
    write_file(local.file("kept.txt"), "kept");
    EXPECT_EQ(call("adb_pull_file", fmt::format(R"({{{},"remotePath":"/data/none","localPath":"{}"}})", on, local.file("kept.txt"))),
              R"(ERR "Pull failed: ADB request failed: No such file or directory")");
    EXPECT_EQ(read_file(local.file("kept.txt")), "kept");

    // The server hands the services on as the client asked for them: the shell with
    // its v2 framing, "root" as a shell command rather than a daemon restart.
    auto services = device.services();
    EXPECT_NE(std::find(services.begin(), services.end(), "shell,v2,raw:echo hi there"), services.end());
    EXPECT_NE(std::find(services.begin(), services.end(), "shell,v2,raw:root"), services.end());
    EXPECT_EQ(std::find(services.begin(), services.end(), "root:"), services.end());
    EXPECT_EQ(std::count(services.begin(), services.end(), "sync:"), 6);
}

}  // namespace
}  // namespace quorvane::testing
