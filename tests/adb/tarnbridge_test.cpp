// The ADB client library against the scripted server: request frames, status words,
// lengths, device lists, the shell with and without v2 framing, and sync frames.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <numeric>

#include <tarnbridge/server.hpp>
#include <tarnbridge/server_device.hpp>
#include <tarnbridge/utf8.hpp>

#include "fake_adb_server.hpp"

namespace quorvane::testing {
namespace {

using namespace tarnbridge;

// Views a string's bytes as the library's byte span.
std::span<const std::uint8_t> bytes_of(std::string_view s) { return as_bytes(s); }

// The error text of a call that must fail.
template <class F>
std::string failure(F call) {
    try {
        call();
    } catch (const AdbClientError& e) {
        return e.text();
    }
    return "<no failure>";
}

// Keeps each write's size as well as the bytes, so tests can check how output was split.
class RecordingSink : public ByteSink {
public:
    void write_all(std::span<const std::uint8_t> b) override {
        writes.push_back(b.size());
        bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    std::vector<std::size_t> writes;
    std::string bytes;
};

class StringSource : public ByteSource {
public:
    explicit StringSource(std::string data) : data_(std::move(data)) {}
    // Copies as much as fits, starting from pos_; once the data is used up it returns 0, which
    // marks the end.
    std::size_t read(std::span<std::uint8_t> buffer) override {
        std::size_t n = std::min(buffer.size(), data_.size() - pos_);
        std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(pos_), n, buffer.begin());
        pos_ += n;
        return n;
    }

private:
    std::string data_;
    std::size_t pos_ = 0;
};

// TERM is part of the shell request; every test here starts without it.
class Tarnbridge : public ::testing::Test {
protected:
    void SetUp() override { ::unsetenv("TERM"); }
    // Each session gets a new server link to the fake.
    AdbDeviceSession session(std::string serial = "R1") { return {std::move(serial), AdbServerLink(fake.address())}; }
    FakeAdbServer fake;
};

TEST(RequestText, EveryKindOfRequestHasItsText) {
    ::unsetenv("TERM");
    struct Case {
        AdbRequest request;
        const char* text;
    };
    SocketAddressV4 remote{{192, 168, 1, 5}, 5555};
    const Case cases[] = {
        {AdbHostCommand{host::Devices{}}, "host:devices"},
        {AdbHostCommand{host::Connect{remote}}, "host:connect:192.168.1.5:5555"},
        {AdbHostCommand{host::Pair{"123456", remote}}, "host:pair:123456:192.168.1.5:5555"},
        {AdbHostCommand{host::WaitFor{AdbWaitTransport::Usb, AdbWaitState::Recovery}}, "host:wait-for-usb-recovery"},
        {AdbHostCommand{host::TransportAny{}}, "host:transport-any"},
        {AdbLocalCommand{local::Shell{"ls", {}}}, "shell:ls"},
        {AdbLocalCommand{local::Shell{"ls", {"v2", "TERM=xterm"}}}, "shell,v2,TERM=xterm,raw:ls"},
        {AdbLocalCommand{local::ShellInteractive{}}, "shell,raw:"},
        {AdbLocalCommand{local::Reboot{AdbRebootKind::System}}, "reboot:"},
        {AdbLocalCommand{local::Reboot{AdbRebootKind::SideloadAutoReboot}}, "reboot:sideload-auto-reboot"},
        {AdbLocalCommand{local::Forward{"tcp:1", "tcp:2"}}, "host:forward:tcp:1;tcp:2"},
        {AdbLocalCommand{local::Reverse{"tcp:2", "tcp:1"}}, "reverse:forward:tcp:2;tcp:1"},
        {AdbLocalCommand{local::Uninstall{"org.x", "10"}}, "exec:cmd package 'uninstall' --user 10 org.x"},
        {AdbLocalCommand{local::Install{4096, std::nullopt}}, "exec:cmd package 'install' -S 4096"},
        {AdbLocalCommand{local::TcpIp{5555}}, "tcpip:5555"},
        {AdbLocalCommand{local::Root{}}, "root:"},
    };
    // Each request variant must render exactly its text; for example, Pair joins the code, address
    // and port with colons.
    for (const auto& c : cases) EXPECT_EQ(request_text(c.request), c.text);
}

TEST(ErrorText, VariantsFillTheirValuesInOrder) {
    // Values fill the message's placeholders in the order given.
    EXPECT_EQ(AdbClientError::of(AdbErrorKind::WrongResponseCommand, {"OKAY", "DENT"}).text(),
              "Wrong response command received: OKAY. Expected DENT");
    EXPECT_EQ(AdbClientError::of(AdbErrorKind::UsbDeviceMissing, {"8087", "32"}).text(), "USB Device not found: 8087 32");
    EXPECT_EQ(AdbClientError::of(AdbErrorKind::Pkcs8Key, {"bad"}).text(), "error with pkcs8: bad");
    EXPECT_EQ(AdbClientError::of(AdbErrorKind::LockPoisoned).text(), "error while locking data");
    // OS errors show the system message followed by the error number.
    EXPECT_EQ(AdbClientError::os(ECONNREFUSED).text(), "Connection refused (os error 111)");
}

TEST(Utf8, FaultTextsAndLossyDecoding) {
    struct Case {
        std::string bytes;
        const char* fault;
        const char* lossy;
    };
    const Case cases[] = {
        {"ok", "", "ok"},
        {"a\xFF" "b", "invalid utf-8 sequence of 1 bytes from index 1", "a\uFFFDb"},
        {"\xE2\x82" "x", "invalid utf-8 sequence of 2 bytes from index 0", "\uFFFDx"},
        {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0", "\uFFFD\uFFFD\uFFFD"},
        {"ab\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 2", "ab\uFFFD"},
    };
    for (const auto& c : cases) {
        auto fault = find_utf8_fault(bytes_of(c.bytes));
        EXPECT_EQ(fault ? utf8_fault_text(*fault) : "", c.fault) << c.bytes;
        EXPECT_EQ(lossy_utf8(bytes_of(c.bytes)), c.lossy) << c.bytes;
    }
}

// One malformed line fails the whole list, and a blank line ends it, so R2 after the blank is
// dropped. State case is ignored, a trailing \r is stripped, and states the pattern cannot read,
// such as "no device", keep their text.
TEST(DeviceList, LinesParseOrFailTheWholeList) {
    struct Case {
        std::string reply;
        const char* expected;  // "serial=state;..." or the error text
    };
    const Case cases[] = {
        {"R1\tdevice\nR2\tunauthorized\n", "R1=device;R2=unauthorized;"},
        {"R1\tdevice\n\nR2\tdevice\n", "R1=device;"},
        {"R1\tdevice", "R1=device;"},
        {"", ""},
        {"R1\tDEVICE\n", "R1=device;"},
        {"R1 device\n", "Regex parsing error: missing field"},
        {"R1\tweird\n", "Unknown device state weird"},
        {"\xFF\tdevice\n", "Regex parsing error: missing field"},
        // States the pattern cannot read keep the server's text.
        {"R1\tno device\n", "R1=no device;"},
        {"R1\tno permissions (user in plugdev group); see [http://x]\nR2\tdevice\n",
         "R1=no permissions (user in plugdev group); see [http://x];R2=device;"},
        {"R1\t\n", "Regex parsing error: missing field"},
        {"R1\tdevice\r", "R1=device;"},
        {"R1\tdevice\r\nR2\tno device\r\nR3\toffline\r\n", "R1=device;R2=no device;R3=offline;"},
        {"R1\t\r\n", "Regex parsing error: missing field"},
    };
    for (const auto& c : cases) {
        std::string got;
        try {
            // Flattens entries to "serial=state;" so that success and failure compare as one
            // string.
            for (const auto& e : parse_device_list(bytes_of(c.reply))) got += e.identifier + "=" + e.state_text + ";";
        } catch (const AdbClientError& e) {
            got = e.text();
        }
        EXPECT_EQ(got, c.expected) << c.reply;
    }
}

TEST(Replies, VersionsAndFeatures) {
    auto version = [](std::string reply) {
        try {
            auto v = parse_server_version(bytes_of(reply));
            return fmt::format("{}.{}.{}", v.major, v.minor, v.revision);
        } catch (const AdbClientError& e) {
            return e.text();
        }
    };
    // The reply is hex: "0029" is 41, giving 1.0.41, and "001f" is 31.
    EXPECT_EQ(version("0029"), "1.0.41");
    EXPECT_EQ(version("001f"), "1.0.31");
    // Characters after the first four are ignored; fewer than four fail with a conversion error.
    EXPECT_EQ(version("0029ab"), "1.0.41");
    EXPECT_EQ(version("00zz"), "invalid digit found in string");
    EXPECT_EQ(version("002"), "Conversion error");

    auto features = [](std::string reply) { return parse_host_features(bytes_of(reply)); };
    // Only exact lowercase known names are kept, so stat_v2 and "SHELL_V2" are dropped.
    EXPECT_EQ(features("shell_v2,cmd,stat_v2"), (std::vector{AdbHostFeature::ShellV2, AdbHostFeature::Cmd}));
    EXPECT_TRUE(features("").empty());
    EXPECT_TRUE(features("SHELL_V2").empty());
}

// The status word is read without regard to case, and the length is four hex digits in either
// case. A leading '+' is accepted but '-' or a space is not, and a short payload fails to fill the
// buffer.
TEST_F(Tarnbridge, StatusWordsAndLengths) {
    struct Case {
        std::string answer;
        const char* expected;  // reply text, or error text
    };
    const Case cases[] = {
        {"OKAY0003abc", "abc"},
        {"okay0000", ""},
        {"OKAX", "Unknown response type okax"},
        {"FAIL0000", "ADB request failed - "},
        {"FAIL0004busy", "ADB request failed - busy"},
        {"FAIL0001\xFF", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"OKAY00Ff" + std::string(255, 'x'), "<255 bytes>"},
        {"OKAY+0ff" + std::string(255, 'x'), "<255 bytes>"},
        {"OKAY-0ff", "invalid digit found in string"},
        {"OKAY00 f", "invalid digit found in string"},
        {"OKAY0010short", "failed to fill whole buffer"},
    };
    for (const auto& c : cases) {
        // Scripts own what they send: the server's threads may outlive this scope.
        fake.then([answer = c.answer](FakeConnection& conn) {
            conn.read_request();
            conn.send(answer);
        });
        // A fresh link per case, served by that case's script.
        AdbServerLink link(fake.address());
        link.connect();
        std::string got;
        try {
            auto reply = link.proxy_request(AdbHostCommand{host::Version{}}, true);
            // 255-byte replies are summarized to keep failure messages short.
            got = reply.size() == 255 ? "<255 bytes>" : std::string(reply.begin(), reply.end());
        } catch (const AdbClientError& e) {
            got = e.text();
        }
        EXPECT_EQ(got, c.expected) << c.answer;
    }
}

TEST_F(Tarnbridge, RequestWithoutReplyReadsOnlyTheStatus) {
    fake.then(script::answer("0005hello"));
    AdbServerLink link(fake.address());
    link.connect();
    // send_request writes the transport request; the reboot request that follows reads only its
    // status word.
    link.send_request(AdbHostCommand{host::Transport{"R1"}});
    EXPECT_TRUE(link.proxy_request(AdbLocalCommand{local::Reboot{AdbRebootKind::Bootloader}}, false).empty());
    EXPECT_EQ(link.read_hex_length(), 5u);  // what the request left unread is still there
    link.disconnect();
    // Both requests travel on one connection, so the fake records a single string holding both
    // frames.
    EXPECT_EQ(fake.received(), (std::vector<std::string>{framed("host:transport:R1") + framed("reboot:bootloader")}));
    // A link that never connected refuses to read.
    EXPECT_EQ(failure([&] { AdbServerLink(fake.address()).read_status(); }), "not connected");
}

TEST_F(Tarnbridge, ClientStartsLocalServersAndResolvesDevices) {
    for (auto [ip, local] : {std::pair{std::array<std::uint8_t, 4>{127, 1, 2, 3}, true},
                             std::pair{std::array<std::uint8_t, 4>{0, 0, 0, 0}, true},
                             std::pair{std::array<std::uint8_t, 4>{192, 168, 1, 5}, false}}) {
        EXPECT_EQ(is_local_address({ip, 5037}), local);
    }
    StubAdbProgram adb;
    // Four queued replies, one for each client call, in order.
    fake.then(script::reply("R1\tdevice\nR1\toffline\n"))
        .then(script::reply(""))
        .then(script::reply("R9\toffline\n"))
        .then(script::reply("0029"));
    AdbServerClient client(fake.address());
    client.set_adb_path(adb.path());
    EXPECT_EQ(failure([&] { client.find_device_by_serial("R1"); }), "Device not found: could not find device R1");
    EXPECT_EQ(failure([&] { client.find_single_device(); }), "Device not found: no device connected");
    // A single listed device is found even while it is offline.
    EXPECT_EQ(client.find_single_device().identifier(), "R9");
    EXPECT_EQ(client.get_server_version().revision, 41u);
    // The address is local, so each of the four calls first runs the stub's start-server.
    EXPECT_EQ(adb.runs(), std::vector<std::string>(4, "start-server"));
}

TEST_F(Tarnbridge, MissingProgramIsOnlyLoggedAndRefusalIsTheSystemText) {
    AdbServerClient client({{127, 0, 0, 1}, fake.port()});
    client.set_adb_path("/nonexistent/adb");
    fake.then(script::reply("0029"));
    // The missing program is only logged, and the version request still succeeds.
    EXPECT_EQ(client.get_server_version().minor, 0u);
    RefusingPort nobody;
    AdbServerClient refused(nobody.address());
    refused.set_adb_path("/nonexistent/adb");
    // A refused connection reports the system's text for ECONNREFUSED.
    EXPECT_EQ(failure([&] { refused.server_devices(); }), "Connection refused (os error 111)");
}

TEST_F(Tarnbridge, ShellWithoutV2ReadsOneRawStream) {
    // The features reply lacks shell_v2, so the plain shell request is used and no exit status
    // comes back.
    fake.then(script::features("cmd")).then(script::answer("line one\nline two\n"));
    RecordingSink out;
    EXPECT_EQ(session().shell_command("ls -l", &out, nullptr), std::nullopt);
    EXPECT_EQ(out.bytes, "line one\nline two\n");
    // Two connections are recorded: the feature query, then the shell.
    EXPECT_EQ(fake.received(), (std::vector<std::string>{framed("host:transport:R1") + framed("host:features"),
                                                         framed("host:transport:R1") + framed("shell:ls -l")}));
}

TEST_F(Tarnbridge, ShellWhoseFeatureQueryFailsUsesTheRawStream) {
    fake.then([](FakeConnection& c) {
            c.read_request();
            // A failed feature query is treated like a reply without shell_v2.
            c.fail("device offline");
        })
        .then(script::answer("x"));
    RecordingSink out;
    EXPECT_EQ(session().shell_command("id", &out, nullptr), std::nullopt);
    EXPECT_EQ(fake.received()[1], framed("host:transport:R1") + framed("shell:id"));
}

TEST_F(Tarnbridge, ShellV2Streams) {
    struct Case {
        const char* name;
        const char* term;  // nullptr: unset
        std::string stream;
        const char* request;
        const char* output;  // or the error text
        std::optional<std::uint8_t> exit_code;
    };
    // TERM is added to the request only when it is set and valid UTF-8. An empty exit packet is
    // skipped and the last exit wins, an exit packet must hold one byte, and channel 7 is
    // rejected. A stream cut inside a packet ends quietly with what arrived: packet(1,
    // "abcdef").substr(0, 8) keeps the 5 header bytes plus "abc", so the output is "abc" with no
    // exit status.
    const Case cases[] = {
        {"interleaved, exit 3", nullptr, packet(1, "out ") + packet(2, "err ") + packet(1, "more") + packet(3, "\x03"),
         "shell,v2,raw:cmd", "out err more", 3},
        {"TERM is passed", "xterm", packet(3, std::string(1, '\0')), "shell,v2,TERM=xterm,raw:cmd", "", 0},
        {"TERM not UTF-8", "\xFF", packet(1, "a"), "shell,v2,raw:cmd", "a", std::nullopt},
        {"empty exit skipped, later exit wins", nullptr, packet(3, "") + packet(3, "\x01") + packet(1, "") + packet(3, "\x02"),
         "shell,v2,raw:cmd", "", 2},
        {"spurious exit size", nullptr, packet(3, "ab"),
         "shell,v2,raw:cmd", "ADB shell v2 parsing error: Spurious exit status packet with size of 2 (should be 1)", std::nullopt},
        {"invalid channel", nullptr, packet(1, "a") + packet(7, "x"), "shell,v2,raw:cmd", "Invalid channel", std::nullopt},
        {"stream ends inside a payload", nullptr, packet(1, "abcdef").substr(0, 8), "shell,v2,raw:cmd", "abc",
         std::nullopt},
        {"stream ends inside a header", nullptr, packet(1, "a") + "\x01\x00", "shell,v2,raw:cmd", "a", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.term) {
            ::setenv("TERM", c.term, 1);
        } else {
            ::unsetenv("TERM");
        }
        // A fresh fake per case keeps each case's received list separate.
        FakeAdbServer server;
        server.then(script::features("shell_v2,cmd")).then(script::answer(c.stream));
        RecordingSink out;
        std::string got;
        std::optional<std::uint8_t> exit_code;
        try {
            exit_code = AdbDeviceSession("R1", AdbServerLink(server.address())).shell_command("cmd", &out, nullptr);
            got = out.bytes;
        } catch (const AdbClientError& e) {
            got = e.text();
        }
        EXPECT_EQ(got, c.output);
        EXPECT_EQ(exit_code, c.exit_code);
        // received()[1] is the shell connection; [0] is the feature query.
        EXPECT_EQ(server.received()[1], framed("host:transport:R1") + framed(c.request));
    }
}

TEST_F(Tarnbridge, ShellV2SeparatesStandardErrorAndPassesLargePayloadsInPieces) {
    std::string big(200000, 'z');
    // A repeating a..z pattern, so misordered or lost pieces would show.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    fake.then(script::features("shell_v2")).then(script::answer(packet(1, big) + packet(2, "warn") + packet(3, std::string(1, '\0'))));
    RecordingSink out, err;
    EXPECT_EQ(session().shell_command("cat big", &out, &err), 0);
    EXPECT_EQ(out.bytes, big);
    EXPECT_EQ(err.bytes, "warn");
    // Payloads are passed on in writes of at most 65535 bytes.
    for (auto n : out.writes) EXPECT_LE(n, 65535u);
}

TEST_F(Tarnbridge, RebootSendsOnlyTheRequestAndReadsTheStatus) {
    fake.then(script::on_device([](FakeConnection& c) {
        c.read_request();
        c.okay();
    }));
    session().reboot_device(AdbRebootKind::System);
    // "0007" is the hex length of "reboot:", which has seven characters.
    EXPECT_EQ(fake.received(), std::vector<std::string>{framed("host:transport:R1") + "0007reboot:"});
}

TEST_F(Tarnbridge, SessionWithoutSerialAsksForAnyTransport) {
    fake.then([](FakeConnection& c) {
        c.read_request();
        c.fail("more than one device");
    });
    // With no serial, the session asks for any transport, and the server's FAIL text becomes the
    // error.
    EXPECT_EQ(failure([&] { AdbDeviceSession(std::nullopt, AdbServerLink(fake.address())).reboot_device(AdbRebootKind::Recovery); }),
              "ADB request failed - more than one device");
    EXPECT_EQ(fake.received(), std::vector<std::string>{framed("host:transport-any")});
}

// The SEND argument is the path plus ",0777", so its length is the path's length plus 5:
// "/sdcard/a.txt" gives 18.
std::string send_header(std::string_view path) {
    return framed("host:transport:R1") + framed("sync:") + "SEND" + le32(static_cast<std::uint32_t>(path.size() + 5)) +
           std::string(path) + ",0777";
}

std::string data_frame(std::string_view payload) {
    return "DATA" + le32(static_cast<std::uint32_t>(payload.size())) + std::string(payload);
}

// The device side of a SEND: everything up to DONE and its time, then `status`.
FakeAdbServer::Script receive_push(std::string status) {
    return script::on_device([status](FakeConnection& c) {
        c.read_request();
        c.okay();
        // Reads the SEND id and its length, then the argument using only the length's low byte, so
        // paths must be shorter than 256 bytes.
        c.read(4);
        std::string length = c.read(4);
        c.read(static_cast<unsigned char>(length[0]));
        while (true) {
            std::string id = c.read(4);
            std::string n = c.read(4);
            // DONE's second word is the time; it is read here but not used as a length.
            if (id == "DONE") break;
            std::uint32_t size = 0;
            for (int i = 3; i >= 0; --i) size = size << 8 | static_cast<unsigned char>(n[static_cast<std::size_t>(i)]);
            c.read(size);
        }
        c.send(status);
    });
}

// The DONE frame's clock: std::time can read a coarser clock that lags a second boundary.
std::uint32_t seconds_now() {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

TEST_F(Tarnbridge, PushSendsFramesOfAtMost65535BytesThenDoneWithTheTime) {
    // Size 0 sends no DATA frame, 65536 sends 65535 then 1, and 131070 sends two full frames.
    for (std::size_t size : {std::size_t{0}, std::size_t{65536}, std::size_t{131070}}) {
        SCOPED_TRACE(size);
        FakeAdbServer server;
        server.then(receive_push("OkAy"));
        std::string data(size, 'd');
        auto before = seconds_now();
        {
            AdbDeviceSession s("R1", AdbServerLink(server.address()));
            StringSource source(data);
            s.push(source, "/sdcard/a.txt");
        }
        auto after = seconds_now();
        std::string expected = send_header("/sdcard/a.txt");
        for (std::size_t at = 0; at < size; at += 65535) expected += data_frame(std::string_view(data).substr(at, 65535));
        std::string got = server.received().at(0);
        // The extra 8 bytes are DONE and its time.
        ASSERT_EQ(got.size(), expected.size() + 8);
        EXPECT_EQ(got.substr(0, expected.size()), expected);
        EXPECT_EQ(got.substr(expected.size(), 4), "DONE");
        std::uint32_t time = 0;
        for (int i = 3; i >= 0; --i) time = time << 8 | static_cast<unsigned char>(got[expected.size() + 4 + static_cast<std::size_t>(i)]);
        // The time is read little-endian and must fall between the clock readings taken before and
        // after the push.
        EXPECT_GE(time, before);
        EXPECT_LE(time, after);
    }
}

TEST_F(Tarnbridge, PushFinalStatusFailures) {
    struct Case {
        std::string status;
        const char* text;
    };
    // A FAIL length over 65536 is refused before its text is read, and an unknown status word is
    // reported in lowercase.
    const Case cases[] = {
        {"FAIL" + le32(9) + "read-only", "ADB request failed - read-only"},
        {"FAIL" + le32(0), "ADB request failed - "},
        {"WHAT", "Unknown response type what"},
        {"FAIL" + le32(1u << 30), "failure message of 1073741824 bytes is longer than the limit of 65536"},
    };
    for (const auto& c : cases) {
        FakeAdbServer server;
        server.then(receive_push(c.status));
        AdbDeviceSession s("R1", AdbServerLink(server.address()));
        StringSource source("x");
        EXPECT_EQ(failure([&] { s.push(source, "/a"); }), c.text);
    }
}

TEST_F(Tarnbridge, PullReadsFramesInAnyPieces) {
    std::string big(65536, 'p');
    fake.then(script::on_device([big](FakeConnection& c) {
        c.read_request();
        c.okay();
        // Skips RECV, its length and the two-byte path.
        c.read(4 + 4 + 2);
        // The 65536-byte frame arrives in 4000-byte pieces.
        c.send_dribbled(data_frame(big), 4000);
        // An empty DATA frame is accepted and adds nothing.
        c.send(data_frame("") + data_frame("tail") + "DONE" + le32(0));
    }));
    RecordingSink sink;
    session().pull("/x", sink);
    EXPECT_EQ(sink.bytes, big + "tail");
    // Even the 65536-byte frame reaches the sink in writes of at most 65535 bytes.
    for (auto n : sink.writes) EXPECT_LE(n, 65535u);
    EXPECT_EQ(fake.received()[0], framed("host:transport:R1") + framed("sync:") + "RECV" + le32(2) + "/x");
}

TEST_F(Tarnbridge, PullFailures) {
    struct Case {
        std::string answer;
        const char* text;
        const char* kept;
    };
    // A FAIL text is decoded lossily, an unknown id ends the pull with its bytes listed, and a
    // short DATA frame keeps what arrived. kept is what reached the sink before the failure.
    const Case cases[] = {
        {"FAIL" + le32(14) + "No such file\xFF!", "ADB request failed: No such file\uFFFD!", ""},
        {data_frame("ab") + "QUIT", "Unknown response from device [\n    81,\n    85,\n    73,\n    84,\n]", "ab"},
        {"DATA" + le32(10) + "abc", "failed to fill whole buffer", "abc"},
        {"DATA" + le32(10), "failed to fill whole buffer", ""},
    };
    for (const auto& c : cases) {
        FakeAdbServer server;
        server.then(script::sync(c.answer));
        AdbDeviceSession s("R1", AdbServerLink(server.address()));
        RecordingSink sink;
        EXPECT_EQ(failure([&] { s.pull("/f", sink); }), c.text);
        EXPECT_EQ(sink.bytes, c.kept);
    }
}

std::string dent(std::uint32_t mode, std::uint32_t size, std::uint32_t mtime, std::string_view name) {
    return "DENT" + le32(mode) + le32(size) + le32(mtime) + le32(static_cast<std::uint32_t>(name.size())) + std::string(name);
}

TEST_F(Tarnbridge, ListGathersEntriesAndSkipsUnknownIds) {
    // ZZZZ is an unknown id; it is skipped on its own, with no length read.
    fake.then(script::sync(dent(040755, 4096, 7, ".") + "ZZZZ" + dent(0100644, 12, 1700000000, "a.txt") +
                           dent(0120777, 9, 3, "link") + "DONE"));
    auto entries = session().list("/sdcard");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].kind, 2u);
    EXPECT_EQ(entries[1].name, "a.txt");
    EXPECT_EQ(entries[1].kind, 4u);
    // Permissions are the mode's low bits: 0100644 gives 0644.
    EXPECT_EQ(entries[1].permissions, 0644u);
    EXPECT_EQ(entries[1].size, 12u);
    EXPECT_EQ(entries[1].mtime, 1700000000u);
    EXPECT_EQ(entries[2].kind, 5u);
    EXPECT_EQ(fake.received()[0], framed("host:transport:R1") + framed("sync:") + "LIST" + le32(7) + "/sdcard");
}

TEST_F(Tarnbridge, ListAndStatFailures) {
    struct Case {
        bool stat;
        std::string answer;
        const char* text;
    };
    // A name that is not valid UTF-8 fails, a name length over 65536 is refused before the name is
    // read, and STAT's reply id must be uppercase.
    const Case cases[] = {
        {false, dent(0, 0, 0, "\xC3"), "incomplete utf-8 byte sequence from index 0"},
        {false, "DENT" + le32(0) + le32(0) + le32(0) + le32(0xFFFFFFF0), "entry name of 4294967280 bytes is longer than the limit of 65536"},
        {false, "\xFF\xFF\xFF\xFF", "invalid utf-8 sequence of 1 bytes from index 0"},
        {true, "stat" + le32(1) + le32(2) + le32(3), "Unknown response type stat"},
        {true, "STAT" + le32(1), "failed to fill whole buffer"},
    };
    for (const auto& c : cases) {
        FakeAdbServer server;
        server.then(script::sync(c.answer));
        AdbDeviceSession s("R1", AdbServerLink(server.address()));
        EXPECT_EQ(failure([&] { c.stat ? (void)s.stat("/p") : (void)s.list("/p"); }), c.text);
    }
}

TEST_F(Tarnbridge, StatPassesZerosOnUnchecked) {
    fake.then(script::sync("STAT" + le32(0) + le32(0) + le32(0)));
    auto reply = session().stat("/missing");
    // An all-zero STAT is passed through without error, as the zero sum shows.
    EXPECT_EQ(reply.mode + reply.size + reply.mtime, 0u);
}

}  // namespace
}  // namespace quorvane::testing
