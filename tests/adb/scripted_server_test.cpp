// The stand-alone scripted ADB server that the whole-application tests run, driven by the
// application's own adb_ commands: its device folder behaves like a device's files, no
// request reaches outside that folder, root can be refused, and every request is logged.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "adb/manager.hpp"
#include "bridge/dispatcher.hpp"
#include "fake_adb_server.hpp"

// Passed to posix_spawn so the server program inherits this process's environment.
extern char** environ;

namespace quorvane::testing {
namespace {

namespace fs = std::filesystem;

// The program on its own port, with a device folder inside `dir`.
class ScriptedServer {
public:
    // The in pipe feeds control lines to the program's standard input, and the out pipe carries
    // its standard output back. The program's first line must be "port N", which gives the port it
    // serves on.
    explicit ScriptedServer(const TempDir& dir) : log(dir.file("requests")) {
        int out[2], in[2];
        if (::pipe(out) != 0 || ::pipe(in) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::string root = dir.file("device");
        fs::create_directories(root);
        const char* argv[] = {SCRIPTED_ADB_SERVER, "--root", root.c_str(), "--log", log.c_str(), nullptr};
        if (posix_spawn(&pid_, SCRIPTED_ADB_SERVER, &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
            throw std::runtime_error("cannot start the scripted ADB server");
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(in[0]);
        // The child's pipe ends are closed above, so fgets on answers_ sees end of file once the
        // program exits, and answer turns that into an exception.
        control_ = ::fdopen(in[1], "w");
        answers_ = ::fdopen(out[0], "r");
        unsigned found = 0;
        // For example, a first line of "port 40123" sets port to 40123.
        if (std::sscanf(answer().c_str(), "port %u", &found) != 1) throw std::runtime_error("no port line");
        port = static_cast<std::uint16_t>(found);
    }

    // SIGTERM followed by waitpid reaps the program before its pipes are closed.
    ~ScriptedServer() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        std::fclose(control_);
        std::fclose(answers_);
    }

    // Returns once the device has taken the line in.
    void control(const std::string& line) {
        std::fprintf(control_, "%s\n", line.c_str());
        // The flush is needed because stdio buffers the pipe; the program answers "ok " plus the
        // line once it has applied it.
        std::fflush(control_);
        if (std::string got = answer(); got != "ok " + line) throw std::runtime_error("control line answered: " + got);
    }

    std::uint16_t port = 0;
    std::string log;

private:
    // The next line on the program's standard output, without its line end.
    std::string answer() {
        // A line longer than 255 characters would arrive split across calls.
        char line[256];
        if (std::fgets(line, sizeof line, answers_) == nullptr) throw std::runtime_error("the scripted ADB server ended");
        std::string text = line;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    pid_t pid_ = -1;
    FILE* control_ = nullptr;
    FILE* answers_ = nullptr;
};

class ScriptedAdbServer : public ::testing::Test {
protected:
    // TERM is unset so that shell request texts do not vary with the environment. The device
    // folder gets a file, a subfolder, and a symlink escape that points at the test folder
    // containing outside.txt.
    void SetUp() override {
        ::unsetenv("TERM");
        fs::create_directories(dir.file("device/sdcard/Music"));
        write_file(dir.file("device/sdcard/notes.txt"), "first line\n");
        write_file(dir.file("outside.txt"), "keep me");
        fs::create_symlink(dir.path(), dir.file("device/sdcard/escape"));
    }

    // Runs a bridge command by name with JSON args against the shared state. The reply is prefixed
    // "OK " or "ERR ", which callers strip with substr(3).
    std::string call(const char* command, const std::string& args = "{}") {
        bridge::Invocation inv{.command = command, .args = bridge::Json::parse(args), .app = nullptr, .window = nullptr,
                               .state = state};
        auto reply = bridge::run_command(*bridge::find_command(command), inv);
        return (reply.ok ? "OK " : "ERR ") + reply.json;
    }

    std::string device(const std::string& path) const { return dir.file("device" + path); }

    // Members initialize in declaration order: server needs dir, and state needs server.port.
    TempDir dir;
    ScriptedServer server{dir};
    StubAdbProgram adb;
    std::shared_ptr<adb::AdbState> state = std::make_shared<adb::AdbState>(
        adb::ServerSettings{{{127, 0, 0, 1}, server.port}, adb.path(), std::chrono::seconds(5)});
};

TEST_F(ScriptedAdbServer, TheDeviceFolderActsAsTheDevicesFiles) {
    EXPECT_EQ(call("adb_list_devices"),
              R"(OK [{"serial":"R1","state":"device","model":null,"product":null,"device":null,"transport_id":null}])");
    // Lists the folder through sync LIST and keeps name/directory pairs, which are sorted because
    // listing order is not fixed.
    auto listing = bridge::Json::parse(call("adb_list_directory", R"({"path":"/sdcard"})").substr(3));
    std::vector<std::pair<std::string, bool>> names;
    for (const auto& item : listing["items"]) names.emplace_back(item["name"], item["is_directory"]);
    std::sort(names.begin(), names.end());
    // escape is a symlink, so it is reported as not a directory.
    EXPECT_EQ(names, (std::vector<std::pair<std::string, bool>>{{"Music", true}, {"escape", false}, {"notes.txt", false}}));
    auto stat = bridge::Json::parse(call("adb_stat", R"({"path":"/sdcard/notes.txt"})").substr(3));
    // "first line\n" is 11 bytes.
    EXPECT_EQ(stat["size"], 11);
    EXPECT_FALSE(stat["is_directory"]);

    std::string local = dir.file("pulled.txt");
    EXPECT_EQ(call("adb_pull_file", fmt::format(R"({{"remotePath":"/sdcard/notes.txt","localPath":"{}"}})", local)), "OK null");
    EXPECT_EQ(read_file(local), "first line\n");
    write_file(local, "edited\n");
    // The push must change the file inside the device folder.
    EXPECT_EQ(call("adb_push_file", fmt::format(R"({{"localPath":"{}","remotePath":"/sdcard/notes.txt"}})", local)), "OK null");
    EXPECT_EQ(read_file(device("/sdcard/notes.txt")), "edited\n");

    EXPECT_EQ(call("adb_make_directory", R"({"path":"/sdcard/New_Folder"})"), R"(OK "")");
    EXPECT_EQ(call("adb_rename", R"({"oldPath":"/sdcard/New_Folder","newPath":"/sdcard/it's here"})"), R"(OK "")");
    EXPECT_TRUE(fs::is_directory(device("/sdcard/it's here")));
    // Shell commands act on the device folder; cp copies the pushed contents.
    EXPECT_EQ(call("adb_shell_command", R"({"command":"cp -r '/sdcard/notes.txt' '/sdcard/Music/copy.txt'"})"), R"(OK "")");
    EXPECT_EQ(read_file(device("/sdcard/Music/copy.txt")), "edited\n");
    EXPECT_EQ(call("adb_delete_file", R"({"path":"/sdcard/Music/"})"), R"(OK "")");
    EXPECT_FALSE(fs::exists(device("/sdcard/Music")));
    EXPECT_EQ(call("adb_rename", R"({"oldPath":"/sdcard/none","newPath":"/sdcard/x"})"),
              R"(ERR "Rename failed: mv: bad '/sdcard/none': No such file or directory")");
    // An unknown shell command still gives an empty OK reply.
    EXPECT_EQ(call("adb_shell_command", R"({"command":"reboot efex"})"), R"(OK "")");

    // The log must record the host request, the transport switch, sync LIST, SEND with its mode,
    // and shell commands as sent.
    auto log = read_file(server.log);
    for (const char* line : {"host:devices\n", "host:transport:R1\nR1 sync:\nR1 sync:LIST /sdcard\n",
                             "R1 sync:SEND /sdcard/notes.txt,0777\n", "R1 shell:mkdir -p '/sdcard/New_Folder'\n",
                             "R1 shell:reboot efex\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

TEST_F(ScriptedAdbServer, NothingOutsideTheDeviceFolderIsReached) {
    std::string local = dir.file("local.txt");
    write_file(local, "intruder");
    // Each path leads to outside.txt beside the device folder.
    for (const char* path : {"/../outside.txt", "/sdcard/../../outside.txt", "/sdcard/escape/outside.txt"}) {
        SCOPED_TRACE(path);
        // Every operation refuses, each with its own command's error wording.
        EXPECT_EQ(call("adb_stat", fmt::format(R"({{"path":"{}"}})", path)),
                  fmt::format(R"(ERR "Stat failed: no such file or directory: {}")", path));
        EXPECT_EQ(call("adb_pull_file", fmt::format(R"({{"remotePath":"{}","localPath":"{}"}})", path, dir.file("got"))),
                  R"(ERR "Pull failed: ADB request failed: Permission denied")");
        EXPECT_EQ(call("adb_push_file", fmt::format(R"({{"localPath":"{}","remotePath":"{}"}})", local, path)),
                  R"(ERR "Push failed: ADB request failed - Permission denied")");
        EXPECT_EQ(call("adb_delete_file", fmt::format(R"({{"path":"{}"}})", path)),
                  fmt::format(R"(ERR "Delete failed: rm: {}: Permission denied")", path));
        EXPECT_EQ(call("adb_rename", fmt::format(R"({{"oldPath":"{}","newPath":"/x"}})", path)),
                  fmt::format(R"(ERR "Rename failed: mv: {}: Permission denied")", path));
    }
    // Listing through the symlink escape yields no entries rather than the outside folder's
    // contents.
    EXPECT_EQ(call("adb_list_directory", R"({"path":"/sdcard/escape"})"), R"(OK {"path":"/sdcard/escape","items":[]})");
    EXPECT_EQ(call("adb_make_directory", R"({"path":"/../made"})"), R"(ERR "Make directory failed: mkdir: /../made: Permission denied")");
    // The outside file keeps its contents, and no folder appears beside the device folder.
    EXPECT_EQ(read_file(dir.file("outside.txt")), "keep me");
    EXPECT_FALSE(fs::exists(dir.file("made")));
}

// The first root request is granted; after the control line "root no", the server refuses.
TEST_F(ScriptedAdbServer, RootIsGrantedUntilTheDeviceRefusesIt) {
    std::string granted = call("adb_root");
    // EXPECT_TRUE with the reply streamed, so a mismatch prints what came back.
    EXPECT_TRUE(granted == R"(OK "restarting adbd as root\n")") << granted;
    server.control("root no");
    // A refusal is what the device's shell prints, answered like any other output.
    EXPECT_EQ(call("adb_root"), R"(OK "adbd cannot run as root in production builds\n")");
}

}  // namespace
}  // namespace quorvane::testing
