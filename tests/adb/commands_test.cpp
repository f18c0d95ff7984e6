// The adb_ commands through the dispatcher's runner against the scripted server:
// device resolution, selection, shell, reboot, root, file operations, the server
// check and the device list, with their exact answers and rejection texts.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <span>

#include "adb/manager.hpp"
#include "bridge/dispatcher.hpp"
#include "fake_adb_server.hpp"

namespace quorvane::testing {
namespace {

// "OK <json>" or "ERR <json>".
std::string text_of(const bridge::Reply& reply) { return (reply.ok ? "OK " : "ERR ") + reply.json; }

// Each test talks to `fake` through `state`. Assigning `state` a new state from state_for moves
// every later call to another server, which is how the table-driven tests give each case its own
// script.
class AdbCommands : public ::testing::Test {
protected:
    void SetUp() override { ::unsetenv("TERM"); }

    // Runs the command directly on the calling thread through run_command, without the
    // dispatcher's workers. find_command's result is dereferenced unchecked, so the name must be a
    // registered command.
    std::string call(const char* command, const std::string& args = "{}") {
        bridge::Invocation inv{.command = command, .args = bridge::Json::parse(args), .app = nullptr, .window = nullptr,
                               .state = state};
        return text_of(bridge::run_command(*bridge::find_command(command), inv));
    }

    // The command through the dispatcher and the runtime, as the window sends it: the
    // answer comes when the command's worker gets to it.
    std::future<std::string> dispatch(const char* command, const std::string& args = "{}") {
        // The promise is shared so that the reply callback, which may run on another thread after
        // this function has returned, still owns it.
        auto answer = std::make_shared<std::promise<std::string>>();
        auto future = answer->get_future();
        bridge::Invocation inv{.command = command, .args = bridge::Json::parse(args), .app = nullptr, .window = nullptr,
                               .state = state};
        bridge::Dispatcher().dispatch(std::move(inv), [answer](bridge::Reply reply) { answer->set_value(text_of(reply)); });
        return future;
    }

    // The state points at `address` and uses the stub program's path. I/O is bounded by
    // `io_timeout`, 2 s unless given; std::nullopt leaves it unbounded.
    std::shared_ptr<adb::AdbState> state_for(tarnbridge::SocketAddressV4 address,
                                             tarnbridge::IoTimeout io_timeout = std::chrono::seconds(2)) {
        return std::make_shared<adb::AdbState>(adb::ServerSettings{address, adb.path(), io_timeout});
    }

    FakeAdbServer fake;
    StubAdbProgram adb;
    // This initializer needs `fake` and `adb`, which are declared above it and so constructed
    // first; moving this member before them would read unconstructed objects.
    std::shared_ptr<adb::AdbState> state = state_for(fake.address());
};

// A device-list answer: serial, tab, state, newline.
const std::string kOneDevice = "R1\tdevice\n";

// A device that offers the v2 shell and runs one command that prints `output` to
// standard output and ends with `exit_code`.
FakeAdbServer& v2_shell(FakeAdbServer& fake, const std::string& output, char exit_code = 0) {
    // Three scripted connections, in order: the device list, the features query, then the shell
    // answer. That answer is a packet on id 1 with the output and a packet on id 3 whose one byte
    // is the exit code.
    return fake.then(script::reply(kOneDevice))
        .then(script::features("shell_v2,cmd"))
        .then(script::answer(packet(1, output) + packet(3, std::string(1, exit_code))));
}

// The selection is stored as given and never checked against the server. An empty serial is kept
// as "" rather than null, and only a missing key is refused.
TEST_F(AdbCommands, SelectionNeverContactsTheServer) {
    EXPECT_EQ(call("adb_get_selected_device"), "OK null");
    EXPECT_EQ(call("adb_clear_selected_device"), "OK null");
    EXPECT_EQ(call("adb_select_device", R"({"serial":"first"})"), "OK null");
    EXPECT_EQ(call("adb_select_device", R"({"serial":"no such device"})"), "OK null");
    EXPECT_EQ(call("adb_get_selected_device"), R"(OK "no such device")");
    EXPECT_EQ(call("adb_select_device", R"({"serial":""})"), "OK null");
    EXPECT_EQ(call("adb_get_selected_device"), R"(OK "")");
    EXPECT_EQ(call("adb_clear_selected_device"), "OK null");
    EXPECT_EQ(call("adb_get_selected_device"), "OK null");
    EXPECT_EQ(call("adb_select_device", "{}"),
              "ERR \"invalid args `serial` for command `adb_select_device`: command adb_select_device missing required "
              "key serial\"");
    // Neither the server nor the adb program was touched by any call above.
    EXPECT_TRUE(fake.received().empty());
    EXPECT_TRUE(adb.runs().empty());
}

TEST_F(AdbCommands, ResolutionPrefersTheArgumentThenTheSelectionThenTheOnlyDevice) {
    struct Case {
        const char* name;
        const char* devices;
        const char* selected;  // nullptr: nothing selected
        const char* args;
        const char* answer;
        const char* transport;  // the device the command went to, or nullptr
    };
    // Order of resolution: an explicit serial argument, then the selection, then the single listed
    // device. An offline sole device is still used, and a null serial counts as absent, but an
    // empty one does not.
    const Case cases[] = {
        {"only device, offline", "R1\toffline\n", nullptr, R"({"command":"id"})", R"(OK "uid=0")", "R1"},
        {"no device", "", nullptr, R"({"command":"id"})",
         R"(ERR "No device available: Device not found: no device connected")", nullptr},
        {"two devices", "R1\tdevice\nR2\tdevice\n", nullptr, R"({"command":"id","serial":null})",
         R"(ERR "No device available: Device not found: too many devices connected")", nullptr},
        {"selection gone", "R1\tdevice\n", "R2", R"({"command":"id"})",
         R"(ERR "Device not found: Device not found: could not find device R2")", nullptr},
        {"selection used", "R1\tdevice\nR2\tdevice\n", "R2", R"({"command":"id"})", R"(OK "uid=0")", "R2"},
        {"argument wins", "R1\tdevice\nR2\tdevice\n", "R2", R"({"command":"id","serial":"R1"})", R"(OK "uid=0")", "R1"},
        {"empty argument", "R1\tdevice\n", nullptr, R"({"command":"id","serial":""})",
         R"(ERR "Device not found: Device not found: could not find device ")", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server per case keeps one case's unused script from answering the next.
        FakeAdbServer server;
        server.then(script::reply(c.devices));
        // The features query and the shell answer are scripted only for cases that reach a device;
        // the others end after the device list.
        if (c.transport) server.then(script::features("cmd")).then(script::answer("uid=0"));
        state = state_for(server.address());
        // The selection is made before the call so that resolution sees it; the check at the end
        // shows the call leaves it unchanged, even on failure.
        if (c.selected) call("adb_select_device", fmt::format(R"({{"serial":"{}"}})", c.selected));
        EXPECT_EQ(call("adb_shell_command", c.args), c.answer);
        auto received = server.received();
        // The device list is the first request every time, even when the argument names the
        // serial.
        EXPECT_EQ(received.at(0), framed("host:devices"));
        if (c.transport) {
            // Three connections: the list, the features query and the shell request. The features
            // connection is not checked.
            ASSERT_EQ(received.size(), 3u);
            EXPECT_EQ(received[2], framed(std::string("host:transport:") + c.transport) + framed("shell:id"));
        } else {
            // A failed resolution is decided from the list alone.
            EXPECT_EQ(received.size(), 1u);
        }
        EXPECT_EQ(call("adb_get_selected_device"), c.selected ? fmt::format(R"(OK "{}")", c.selected) : "OK null");
    }
}

TEST_F(AdbCommands, UnreachableOrSilentServerFailsResolution) {
    // The server accepts and never answers, so the fixture's 2 s I/O time-out gives the message.
    fake.then([](FakeConnection& c) { c.hang(); });
    EXPECT_EQ(call("adb_list_directory", R"({"path":"/"})"),
              R"(ERR "No device available: timed out: no answer within 2 s")");
    RefusingPort nobody;
    // Here the connection itself is refused, so the error comes from the operating system.
    state = state_for(nobody.address());
    EXPECT_EQ(call("adb_stat", R"({"serial":"R1","path":"/"})"),
              R"~(ERR "Device not found: Connection refused (os error 111)")~");
    // Each failure to reach the server ran the adb program once with start-server: two failing
    // calls give two runs.
    EXPECT_EQ(adb.runs(), std::vector<std::string>(2, "start-server"));
}

TEST_F(AdbCommands, ShellAnswersOutputAsTextWhateverTheExitStatus) {
    // The literal is split so that the \xFF escape ends there. The invalid byte comes back as
    // U+FFFD (EF BF BD), and exit status 1 still answers OK.
    v2_shell(fake, "a\xFF" "b\n", 1);
    EXPECT_EQ(call("adb_shell_command", R"({"command":"false; echo ab"})"), "OK \"a\xEF\xBF\xBD" "b\\n\"");
    v2_shell(fake, "");
    EXPECT_EQ(call("adb_shell_command", R"({"command":"true"})"), R"(OK "")");
    // A packet on id 9 is not a known channel, so the command fails instead of answering output.
    fake.then(script::reply(kOneDevice)).then(script::features("shell_v2")).then(script::answer(packet(9, "")));
    EXPECT_EQ(call("adb_shell_command", R"({"command":"x"})"), R"(ERR "Shell command failed: Invalid channel")");
}

TEST_F(AdbCommands, RebootTargets) {
    struct Case {
        const char* type;
        const char* request;  // nullptr: refused before any device request
        const char* answer;
    };
    // Only these lowercase names are accepted. "Bootloader" differs by case alone and is refused,
    // after the device list but before any request to the device.
    const Case cases[] = {
        {"", "reboot:", "OK null"},
        {"bootloader", "reboot:bootloader", "OK null"},
        {"recovery", "reboot:recovery", "OK null"},
        {"sideload-auto-reboot", "reboot:sideload-auto-reboot", "OK null"},
        {"fastboot", "reboot:fastboot", "OK null"},
        {"Bootloader", nullptr, R"(ERR "Reboot failed: unknown reboot type \"Bootloader\"")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        FakeAdbServer server;
        server.then(script::reply(kOneDevice));
        // A device connection is scripted only when the case expects the reboot request.
        if (c.request) server.then(script::answer(""));
        state = state_for(server.address());
        EXPECT_EQ(call("adb_reboot", fmt::format(R"({{"rebootType":"{}"}})", c.type)), c.answer);
        auto received = server.received();
        // A refused type still makes one connection: the device is resolved before the type is
        // checked.
        ASSERT_EQ(received.size(), c.request ? 2u : 1u);
        if (c.request) {
            EXPECT_EQ(received[1], framed("host:transport:R1") + framed(c.request));
        }
    }
    state = state_for(fake.address());
    // Resolution comes first here too: with no device, even the nonsense type gets the no-device
    // error.
    fake.then(script::reply(""));
    EXPECT_EQ(call("adb_reboot", R"({"rebootType":"nonsense"})"),
              R"(ERR "No device available: Device not found: no device connected")");
    // The device reads the request and answers a failure whose text ends the error message.
    fake.then(script::reply(kOneDevice)).then(script::on_device([](FakeConnection& c) {
        c.read_request();
        c.fail("device unauthorized");
    }));
    EXPECT_EQ(call("adb_reboot", R"({"rebootType":""})"), R"(ERR "Reboot failed: ADB request failed - device unauthorized")");
}

TEST_F(AdbCommands, RootRunsTheShellCommandAndNeverRestartsTheDaemon) {
    // The page asks this on every selection: the daemon's own "root:" request would
    // restart a development build's daemon each time.
    v2_shell(fake, "adbd cannot run as root in production builds\n", 1);
    EXPECT_EQ(call("adb_root"), R"(OK "adbd cannot run as root in production builds\n")");
    auto received = fake.received();
    ASSERT_EQ(received.size(), 3u);
    // With shell_v2 in the features, the request takes the "shell,v2,raw:" prefix.
    EXPECT_EQ(received[2], framed("host:transport:R1") + framed("shell,v2,raw:root"));

    // Without shell_v2 the plain "shell:" request is used, and its output is still answered as OK.
    fake.then(script::reply(kOneDevice)).then(script::features("")).then(script::answer("/system/bin/sh: root: not found\n"));
    EXPECT_EQ(call("adb_root", R"({"serial":"R1"})"), R"(OK "/system/bin/sh: root: not found\n")");
    // Each call makes three connections, so index 5 is the second call's shell request.
    EXPECT_EQ(fake.received().at(5), framed("host:transport:R1") + framed("shell:root"));

    fake.then(script::reply(kOneDevice)).then(script::features("shell_v2")).then(script::on_device([](FakeConnection& c) {
        c.read_request();
        c.fail("device offline");
    }));
    EXPECT_EQ(call("adb_root"), R"(ERR "Shell command failed: ADB request failed - device offline")");
    // "shell,v2,raw:root" and "shell:root" contain no "root:", so this catches only the daemon's
    // own request.
    for (const auto& connection : fake.received()) EXPECT_EQ(connection.find("root:"), std::string::npos) << connection;
}

// One sync list entry: "DENT", then mode, size, modification time and name length as little-endian
// 32-bit values, then the name bytes.
std::string dent(std::uint32_t mode, std::uint32_t size, std::uint32_t mtime, std::string_view name) {
    return "DENT" + le32(mode) + le32(size) + le32(mtime) + le32(static_cast<std::uint32_t>(name.size())) + std::string(name);
}

// Only names of one component are entries of the folder: a name that leads out of it
// would take every command made from its path (a delete, a rename) elsewhere.
TEST_F(AdbCommands, ListDirectoryAnswersEntriesOfTheFolderOnly) {
    // Besides the three entries expected in the answer, the reply carries ".", "..", names that
    // climb out or are absolute, a nested name, an empty name and one with an embedded NUL. All of
    // these are dropped.
    std::string reply = dent(040755, 4096, 1, ".") + dent(040755, 4096, 2, "..") + dent(040771, 3452, 1700000000, "Download") +
                        dent(040755, 0, 0, "../../..") + dent(040755, 0, 0, "/") + dent(0100644, 0, 0, "a/b") +
                        dent(0100644, 0, 0, "/etc/passwd") + dent(0100644, 0, 0, "") + dent(0100644, 0, 0, std::string("x\0y", 3)) +
                        dent(0120777, 21, 5, "sdcard") + dent(0100644, 4294967295u, 0, "big.bin") + "DONE";
    // With or without a trailing slash, the item paths have a single slash before the name.
    for (const char* path : {"/storage", "/storage/"}) {
        fake.then(script::reply(kOneDevice)).then(script::sync(reply));
        // Permissions are the low three octal digits of the mode: 040771 gives "771". The link
        // (0120777) is not a directory, and a size of 4294967295 stays unsigned.
        EXPECT_EQ(call("adb_list_directory", fmt::format(R"({{"path":"{}"}})", path)),
                  fmt::format("OK {{\"path\":\"{}\",\"items\":["
                              R"({{"name":"Download","path":"/storage/Download","size":3452,"is_directory":true,"modified_time":1700000000,"permissions":"771"}},)"
                              R"({{"name":"sdcard","path":"/storage/sdcard","size":21,"is_directory":false,"modified_time":5,"permissions":"777"}},)"
                              R"({{"name":"big.bin","path":"/storage/big.bin","size":4294967295,"is_directory":false,"modified_time":0,"permissions":"644"}}]}})",
                              path));
    }
    // An empty path joins as "/f". Mode 0100000 gives permissions "0", with no padding.
    fake.then(script::reply(kOneDevice)).then(script::sync(dent(0100000, 0, 0, "f") + "DONE"));
    EXPECT_EQ(call("adb_list_directory", R"({"path":""})"),
              R"(OK {"path":"","items":[{"name":"f","path":"/f","size":0,"is_directory":false,"modified_time":0,"permissions":"0"}]})");
    // A folder holding only "." and ".." answers an empty list.
    fake.then(script::reply(kOneDevice)).then(script::sync(dent(040755, 0, 0, ".") + dent(040755, 0, 0, "..") + "DONE"));
    EXPECT_EQ(call("adb_list_directory", R"({"path":"/empty"})"), R"(OK {"path":"/empty","items":[]})");
    fake.then(script::reply(kOneDevice)).then(script::on_device([](FakeConnection& c) {
        c.read_request();
        c.fail("closed");
    }));
    EXPECT_EQ(call("adb_list_directory", R"({"path":"/"})"), R"(ERR "Failed to list directory: ADB request failed - closed")");
}

TEST_F(AdbCommands, StatNamesThePathAndRefusesMissingPaths) {
    struct Case {
        const char* path;
        std::uint32_t mode;
        const char* answer;
    };
    // Unlike the listing, stat answers the whole mode in octal ("40755"). The name is what follows
    // the last slash, empty when the path ends in one. A mode of 0 is answered as a missing path.
    const Case cases[] = {
        {"/sdcard/", 040755, R"(OK {"name":"","path":"/sdcard/","size":7,"is_directory":true,"modified_time":9,"permissions":"40755"})"},
        {"file", 0100644, R"(OK {"name":"file","path":"file","size":7,"is_directory":false,"modified_time":9,"permissions":"100644"})"},
        {"/dev/socket/x", 0140777, R"(OK {"name":"x","path":"/dev/socket/x","size":7,"is_directory":true,"modified_time":9,"permissions":"140777"})"},
        {"/missing", 0, R"(ERR "Stat failed: no such file or directory: /missing")"},
    };
    for (const auto& c : cases) {
        // Size 7 and time 9 are sent only with a nonzero mode, matching the expected answers.
        fake.then(script::reply(kOneDevice)).then(script::sync("STAT" + le32(c.mode) + le32(c.mode ? 7 : 0) + le32(c.mode ? 9 : 0)));
        EXPECT_EQ(call("adb_stat", fmt::format(R"({{"path":"{}"}})", c.path)), c.answer);
    }
    // A reply with another id than STAT is refused, naming the id.
    fake.then(script::reply(kOneDevice)).then(script::sync("DENT"));
    EXPECT_EQ(call("adb_stat", R"({"path":"/x"})"), R"(ERR "Stat failed: Unknown response type DENT")");
}

TEST_F(AdbCommands, PushSendsTheLocalFile) {
    TempDir dir;
    write_file(dir.file("a.txt"), "hello");
    // The device side reads exactly the SEND header (id, length, 18 bytes of "/sdcard/a.txt,0777")
    // and then DATA with 5 bytes plus DONE with its value, 8 + 5 + 8 bytes, before answering OKAY.
    fake.then(script::reply(kOneDevice)).then(script::on_device([](FakeConnection& c) {
        c.read_request();
        c.okay();
        c.read(4 + 4 + 18);
        c.read(8 + 5 + 8);
        c.send("OKAY");
    }));
    EXPECT_EQ(call("adb_push_file", fmt::format(R"({{"localPath":"{}","remotePath":"/sdcard/a.txt"}})", dir.file("a.txt"))),
              "OK null");
    std::string sent = fake.received().at(1);
    // The four bytes after DONE are left out of the comparison, since the test does not fix their
    // value.
    EXPECT_EQ(sent.substr(0, sent.size() - 4),
              framed("host:transport:R1") + framed("sync:") + "SEND" + le32(18) + "/sdcard/a.txt,0777" + "DATA" + le32(5) +
                  "hello" + "DONE");

    // The same missing file fails two ways: without a device the resolution error comes first, and
    // with one the local open fails before any device request.
    std::string missing = fmt::format(R"({{"localPath":"{}","remotePath":"/a"}})", dir.file("missing"));
    fake.then(script::reply(""));
    EXPECT_EQ(call("adb_push_file", missing), R"(ERR "No device available: Device not found: no device connected")");
    fake.then(script::reply(kOneDevice));
    EXPECT_EQ(call("adb_push_file", missing), R"~(ERR "Cannot open local file: No such file or directory (os error 2)")~");
    fake.then(script::reply(kOneDevice)).then(script::on_device([](FakeConnection& c) {
        c.read_request();
        c.fail("sync refused");
    }));
    EXPECT_EQ(call("adb_push_file", fmt::format(R"({{"localPath":"{}","remotePath":"/a"}})", dir.file("a.txt"))),
              R"(ERR "Push failed: ADB request failed - sync refused")");
}

TEST_F(AdbCommands, PullReplacesTheTargetOnlyWhenTheWholeFileArrived) {
    TempDir dir;
    std::string target = dir.file("out.bin");
    std::string args = fmt::format(R"({{"remotePath":"/sdcard/f","localPath":"{}"}})", target);
    auto names = [&dir] {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) found.push_back(e.path().filename());
        return found;
    };

    // A FAIL reply leaves the folder empty: no target and no temporary file.
    fake.then(script::reply(kOneDevice)).then(script::sync("FAIL" + le32(14) + "No such file!!"));
    EXPECT_EQ(call("adb_pull_file", args), R"(ERR "Pull failed: ADB request failed: No such file!!")");
    EXPECT_TRUE(names().empty());

    fake.then(script::reply(kOneDevice)).then(script::sync("DATA" + le32(4) + "new!" + "DONE"));
    EXPECT_EQ(call("adb_pull_file", args), "OK null");
    EXPECT_EQ(read_file(target), "new!");

    // DATA announces 4 bytes but only 3 arrive. The pull fails, the earlier content stays, and no
    // other file is left.
    fake.then(script::reply(kOneDevice)).then(script::sync("DATA" + le32(4) + "cut"));
    EXPECT_EQ(call("adb_pull_file", args), R"(ERR "Pull failed: failed to fill whole buffer")");
    EXPECT_EQ(read_file(target), "new!");
    EXPECT_EQ(names(), std::vector<std::string>{"out.bin"});

    // Only the device list is scripted: creating the local file fails before the device is asked.
    fake.then(script::reply(kOneDevice));
    EXPECT_EQ(call("adb_pull_file", fmt::format(R"({{"remotePath":"/f","localPath":"{}"}})", dir.file("no/such/dir/f"))),
              R"~(ERR "Cannot create local file: No such file or directory (os error 2)")~");
    fake.then(script::reply(kOneDevice));
    EXPECT_EQ(call("adb_pull_file", fmt::format(R"({{"remotePath":"/f","localPath":"{}"}})", dir.path())),
              R"~(ERR "Cannot create local file: Is a directory (os error 21)")~");
}

// What a pull writes is what creating the local file would have written: links
// are followed, pipes and devices written in place, long names work, and what
// creating would refuse stays refused with the file untouched.
TEST_F(AdbCommands, PullWritesWhatCreatingTheFileWould) {
    namespace fs = std::filesystem;
    // Each case prepares a fresh folder, states the answer, and then checks the folder.
    struct Case {
        const char* name;
        // Prepares the folder; answers the local path to pull to.
        std::function<std::string(const fs::path&)> prepare;
        const char* answer;  // the pull's answer; "OK null" reaches the device
        std::function<void(const fs::path&)> check;
    };
    // Shared by the prepare and check of the pipe case, which both capture it by reference.
    int reader = -1;
    // 255 bytes, the usual largest file name.
    const std::string long_name(255, 'n');
    const Case cases[] = {
        {"link to a file",
         [](const fs::path& d) {
             write_file(d / "target", "old");
             fs::create_symlink("target", d / "link");
             return (d / "link").string();
         },
         "OK null",
         [](const fs::path& d) {
             EXPECT_TRUE(fs::is_symlink(d / "link"));
             EXPECT_EQ(read_file(d / "target"), "new!");
         }},
        {"dangling link",
         [](const fs::path& d) {
             fs::create_symlink("made", d / "link");
             return (d / "link").string();
         },
         "OK null",
         [](const fs::path& d) {
             EXPECT_TRUE(fs::is_symlink(d / "link"));
             EXPECT_EQ(read_file(d / "made"), "new!");
         }},
        {"named pipe with a reader",
         [&reader](const fs::path& d) {
             ::mkfifo((d / "pipe").c_str(), 0644);
             // O_NONBLOCK lets the reader open return at once without a writer, and it gives the
             // pull a reader to open against.
             reader = ::open((d / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
             return (d / "pipe").string();
         },
         "OK null",
         [&reader](const fs::path& d) {
             EXPECT_TRUE(fs::is_fifo(d / "pipe"));
             char got[8] = {};
             // The four pulled bytes are read back through the pipe.
             EXPECT_EQ(::read(reader, got, sizeof got), 4);
             EXPECT_EQ(std::string(got), "new!");
             ::close(reader);
         }},
        {"named pipe nobody reads", [](const fs::path& d) {
             ::mkfifo((d / "pipe").c_str(), 0644);
             return (d / "pipe").string();
         },
         R"~(ERR "Cannot create local file: No such device or address (os error 6)")~",
         [](const fs::path& d) { EXPECT_TRUE(fs::is_fifo(d / "pipe")); }},
        // A null device of the test's own where it can be made (as root, who could
        // also replace the system's); otherwise the system's, which a user cannot.
        {"device node",
         [](const fs::path& d) {
             return ::mknod((d / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0 ? (d / "null").string()
                                                                                        : std::string("/dev/null");
         },
         "OK null",
         [](const fs::path& d) {
             EXPECT_TRUE(fs::is_character_file(fs::exists(d / "null") ? d / "null" : fs::path("/dev/null")));
         }},
        {"name of 255 bytes", [&long_name](const fs::path& d) { return (d / long_name).string(); }, "OK null",
         [&long_name](const fs::path& d) { EXPECT_EQ(read_file(d / long_name), "new!"); }},
        {"name of 242 bytes over a file", [](const fs::path& d) {
             write_file(d / std::string(242, 'm'), "old");
             return (d / std::string(242, 'm')).string();
         },
         "OK null", [](const fs::path& d) { EXPECT_EQ(read_file(d / std::string(242, 'm')), "new!"); }},
        {"write-protected file", [](const fs::path& d) {
             write_file(d / "kept", "old");
             ::chmod((d / "kept").c_str(), 0444);
             return (d / "kept").string();
         },
         R"~(ERR "Cannot create local file: Permission denied (os error 13)")~",
         [](const fs::path& d) {
             EXPECT_EQ(read_file(d / "kept"), "old");
             EXPECT_EQ(fs::status(d / "kept").permissions(), fs::perms(0444));
         }},
        {"write-protected file through a link", [](const fs::path& d) {
             write_file(d / "kept", "old");
             ::chmod((d / "kept").c_str(), 0444);
             fs::create_symlink(d / "kept", d / "link");
             return (d / "link").string();
         },
         R"~(ERR "Cannot create local file: Permission denied (os error 13)")~",
         [](const fs::path& d) { EXPECT_EQ(read_file(d / "kept"), "old"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string local = c.prepare(dir.path());
        // Names present before the pull, to tell new files from old.
        auto before = std::set<std::string>();
        for (const auto& e : fs::directory_iterator(dir.path())) before.insert(e.path().filename());
        FakeAdbServer server;
        server.then(script::reply(kOneDevice));
        // Only cases answered "OK null" script the sync and expect a second connection; refusals
        // stop after the device list.
        const bool reaches_device = std::string_view(c.answer) == "OK null";
        if (reaches_device) server.then(script::sync("DATA" + le32(4) + "new!" + "DONE"));
        state = state_for(server.address());
        EXPECT_EQ(call("adb_pull_file", fmt::format(R"({{"remotePath":"/sdcard/f","localPath":"{}"}})", local)), c.answer);
        EXPECT_EQ(server.received().size(), reaches_device ? 2u : 1u);
        c.check(dir.path());
        // No temporary file stays behind; only a file created by the pull is new.
        for (const auto& e : fs::directory_iterator(dir.path())) {
            std::string name = e.path().filename();
            // New names are allowed only where the pull creates its target: the dangling link's
            // "made" and the long name.
            EXPECT_TRUE(before.contains(name) || name == "made" || name == long_name) << name;
        }
    }
}

TEST_F(AdbCommands, FileCommandsQuotePathsAndRejectAFailedExit) {
    struct Case {
        const char* command;
        const char* args;
        const char* shell;
        std::string output;
        char exit_code;
        const char* answer;
    };
    // Trailing slashes are trimmed for rm, so "/" becomes '' and each ' becomes '\''; mkdir and mv
    // keep them. A failed exit answers the trimmed output, or "exit status N" when there is none.
    const Case cases[] = {
        {"adb_delete_file", R"({"path":"/sdcard/a b///"})", "rm -rf '/sdcard/a b'", "", 0, R"(OK "")"},
        {"adb_delete_file", R"({"path":"/"})", "rm -rf ''", "", 0, R"(OK "")"},
        {"adb_delete_file", R"({"path":"/it's; reboot"})", R"(rm -rf '/it'\''s; reboot')", "", 0, R"(OK "")"},
        {"adb_delete_file", R"({"path":"/system/x"})", "rm -rf '/system/x'", "rm: /system/x: Read-only file system\n", 1,
         R"(ERR "Delete failed: rm: /system/x: Read-only file system")"},
        {"adb_make_directory", R"({"path":"/sdcard/new/"})", "mkdir -p '/sdcard/new/'", "", 0, R"(OK "")"},
        {"adb_make_directory", R"({"path":"/proc/x"})", "mkdir -p '/proc/x'", "", 1, R"(ERR "Make directory failed: exit status 1")"},
        {"adb_rename", R"({"oldPath":"/a/","newPath":"/b'c/"})", R"(mv '/a/' '/b'\''c/')", "done\n", 0, R"(OK "done\n")"},
        {"adb_rename", R"({"oldPath":"/a","newPath":"/b"})", "mv '/a' '/b'", "mv: bad\n", 2, R"(ERR "Rename failed: mv: bad")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shell);
        FakeAdbServer server;
        v2_shell(server, c.output, c.exit_code);
        state = state_for(server.address());
        EXPECT_EQ(call(c.command, c.args), c.answer);
        EXPECT_EQ(server.received().at(2), framed("host:transport:R1") + framed(std::string("shell,v2,raw:") + c.shell));
    }
    // Without the v2 framing there is no exit status to judge by.
    state = state_for(fake.address());
    // With no v2 features no exit status comes back, so output from a failed rm is still answered
    // OK.
    fake.then(script::reply(kOneDevice)).then(script::features("")).then(script::answer("rm: denied\n"));
    EXPECT_EQ(call("adb_delete_file", R"({"path":"/x"})"), R"(OK "rm: denied\n")");
}

// Only bounds a wait for something that, working, comes at once; a test that hits it has failed.
constexpr auto kFailSafe = std::chrono::seconds(30);

template <class T>
bool arrives(std::future<T>& f) {
    return f.wait_for(kFailSafe) == std::future_status::ready;
}

// A device whose shell takes the command and never ends it: it stays silent, or it
// trickles output a byte at a time. `opened` is set when the command has arrived,
// `let_go` when the client has closed the shell.
struct EndlessShell {
    // Members are built in declaration order, so each promise exists before its future is taken.
    // The lambda holds shared copies so that it can still set them if it outlives this struct.
    std::shared_ptr<std::promise<void>> opened_promise = std::make_shared<std::promise<void>>();
    std::shared_ptr<std::promise<void>> let_go_promise = std::make_shared<std::promise<void>>();
    std::future<void> opened = opened_promise->get_future();
    std::future<void> let_go = let_go_promise->get_future();

    explicit EndlessShell(FakeAdbServer& server, bool trickle = false) {
        server.then(script::reply(kOneDevice)).then(script::features("shell_v2")).then(script::on_device(
            [opened = opened_promise, let_go = let_go_promise, trickle](FakeConnection& c) {
                c.read_request();
                c.okay();
                opened->set_value();
                if (!trickle) {
                    // let_go is set only when hold_open reports that the client went away.
                    if (c.hold_open()) let_go->set_value();
                    return;
                }
                try {
                    // One packet of 1 MiB sent a byte at a time keeps output coming far longer
                    // than any test waits. It throws once the client has closed the shell.
                    c.send_dribbled(packet(1, std::string(1 << 20, '.')), 1);
                } catch (...) {
                    let_go->set_value();  // the client closed the shell
                    // Rethrown so the server's connection handling still sees the failure.
                    throw;
                }
            }));
    }
};

// The first four are the commands that finish soon on a working device; the timeout test takes
// only those, leaving adb_shell_command out.
const std::pair<const char*, const char*> kShellCommands[] = {
    {"adb_delete_file", R"({"path":"/sdcard/big"})"},
    {"adb_make_directory", R"({"path":"/sdcard/new"})"},
    {"adb_rename", R"({"oldPath":"/sdcard/big","newPath":"/storage/ext/big"})"},
    {"adb_root", "{}"},
    {"adb_shell_command", R"({"command":"cp -r /sdcard/big /sdcard/copy"})"},
};

// While a device holds a shell command open, every other command answers: the serial
// worker and the state lock are free, and other ADB commands reach the device.
TEST_F(AdbCommands, ADeviceThatHoldsAShellOpenHoldsUpOnlyThatCommand) {
    TempDir dir;
    write_file(dir.file("image.img"), "12345");
    struct Other {
        const char* command;
        std::string args;
        const char* answer;
    };
    // The list mixes commands that never touch a device with ones that reach the same server while
    // the shell is held.
    const Other others[] = {
        {"efex_get_usb_backend", "{}", R"(OK "auto")"},
        {"download_partitions_cancel", "{}", "OK null"},
        {"get_file_size", fmt::format(R"({{"path":"{}"}})", dir.file("image.img")), "OK 5"},
        {"adb_select_device", R"({"serial":"R1"})", "OK null"},
        {"adb_list_devices", "{}",
         R"(OK [{"serial":"R1","state":"device","model":null,"product":null,"device":null,"transport_id":null}])"},
        {"adb_stat", R"({"path":"/sdcard"})",
         R"(OK {"name":"sdcard","path":"/sdcard","size":7,"is_directory":true,"modified_time":9,"permissions":"40755"})"},
    };
    for (const auto& [command, args] : kShellCommands) {
        SCOPED_TRACE(command);
        FakeAdbServer server;
        EndlessShell shell(server);
        // One list answer for adb_list_devices, then a list and a STAT reply for adb_stat,
        // consumed in the order the others run.
        server.then(script::reply(kOneDevice));
        server.then(script::reply(kOneDevice)).then(script::sync("STAT" + le32(040755) + le32(7) + le32(9)));
        state = state_for(server.address());
        auto held = dispatch(command, args);
        // Waiting until the device has the command guarantees that every other command below runs
        // while it is held.
        ASSERT_TRUE(arrives(shell.opened));
        for (const auto& other : others) {
            auto answer = dispatch(other.command, other.args);
            ASSERT_TRUE(arrives(answer)) << other.command << " waited for the device";
            EXPECT_EQ(answer.get(), other.answer);
        }
        // Still unanswered after all the others: only this command was held up.
        EXPECT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        // Stopping the server closes the held shell, which lets its command answer.
        server.stop();
        EXPECT_TRUE(arrives(held));
    }
}

// The commands that a working device ends soon are bounded as a whole: a device that
// never ends them, silent or trickling, gets a time-out, and the command lets it go.
TEST_F(AdbCommands, ShellCommandsThatEndSoonTimeOutWhenTheDeviceNeverEndsThem) {
    for (bool trickle : {false, true}) {
        for (const auto& [command, args] : std::span(kShellCommands).first(4)) {
            SCOPED_TRACE(fmt::format("{}, trickling {}", command, trickle));
            FakeAdbServer server;
            EndlessShell shell(server, trickle);
            // The fourth setting bounds the whole command at 200 ms, which the expected message
            // names.
            state = std::make_shared<adb::AdbState>(
                adb::ServerSettings{server.address(), adb.path(), std::chrono::seconds(2), std::chrono::milliseconds(200)});
            auto answer = dispatch(command, args);
            ASSERT_TRUE(arrives(answer));
            EXPECT_EQ(answer.get(), R"(ERR "Shell command failed: timed out: not finished within 200 ms")");
            // After the time-out the client closed the shell, whether the device was silent or
            // trickling.
            EXPECT_TRUE(arrives(shell.let_go));
        }
    }
}

TEST_F(AdbCommands, ListDevicesAnswersEveryEntryInServerOrder) {
    // Entries keep the server's order, and states are kept verbatim, spaces and brackets included.
    fake.then(script::reply("R2\tunauthorized\nR1\toffline\nR3\tno permissions; see [x]\n"));
    EXPECT_EQ(call("adb_list_devices"),
              R"(OK [{"serial":"R2","state":"unauthorized","model":null,"product":null,"device":null,"transport_id":null},)"
              R"({"serial":"R1","state":"offline","model":null,"product":null,"device":null,"transport_id":null},)"
              R"({"serial":"R3","state":"no permissions; see [x]","model":null,"product":null,"device":null,"transport_id":null}])");
    fake.then(script::reply(""));
    EXPECT_EQ(call("adb_list_devices"), "OK []");
    // A space instead of a tab fails the whole list, not only that entry.
    fake.then(script::reply("R1 device\n"));
    EXPECT_EQ(call("adb_list_devices"), R"(ERR "Failed to list devices: Regex parsing error: missing field")");
}

TEST_F(AdbCommands, CheckServerReportsVersionOrNotRunning) {
    // "0029" is hex 0x29, which is 41, reported as version 1.0.41.
    fake.then(script::reply("0029"));
    EXPECT_EQ(call("adb_check_server"),
              fmt::format(R"(OK {{"running":true,"version":{{"version":"1.0.41","major":1,"minor":0,"patch":41}},"port":{}}})",
                          fake.port()));
    // A version answer that is not four hex digits is reported as a server that is not running.
    fake.then(script::reply("29"));
    EXPECT_EQ(call("adb_check_server"), fmt::format(R"(OK {{"running":false,"version":null,"port":{}}})", fake.port()));
    // Each probe made a single host:version request and nothing else.
    EXPECT_EQ(fake.received(), std::vector<std::string>(2, framed("host:version")));
}

TEST_F(AdbCommands, CheckServerAnswersAtOnceWhenRefusedAndAfterTheWaitWhenSilent) {
    fake.then([](FakeConnection& c) {
        c.read_request();
        c.hang();
    });
    // Without an I/O time-out the probe stays blocked after the answer; stopping the
    // server ends it.
    state = state_for(fake.address(), std::nullopt);
    EXPECT_EQ(call("adb_check_server"), fmt::format(R"(OK {{"running":false,"version":null,"port":{}}})", fake.port()));
    fake.stop();
    fake.received();
    RefusingPort nobody;
    state = state_for(nobody.address());
    // A refused connection is reported as not running at once, with the port that was tried.
    EXPECT_EQ(call("adb_check_server"), fmt::format(R"(OK {{"running":false,"version":null,"port":{}}})", nobody.port()));
}

}  // namespace
}  // namespace quorvane::testing
