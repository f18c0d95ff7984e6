/*
 * Converts ADB protocol values between wire text and library types. It decodes checked UTF-8 and
 * hexadecimal numbers, status words, device states, server versions and the host feature list. It
 * also builds the request text for each host and local command variant; send_request frames that
 * text with a four-hex-digit length. The state table serves both directions, so an enum value and
 * its name share one index.
 */
#include "tarnbridge/models.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "internal.hpp"
#include "tarnbridge/error.hpp"
#include "tarnbridge/utf8.hpp"

namespace tarnbridge {
namespace detail {

// Bytes are copied unchanged only after find_utf8_fault finds no fault; otherwise the fault's text
// becomes the error's value.
std::string strict_utf8(std::span<const std::uint8_t> bytes, AdbErrorKind kind) {
    if (auto fault = find_utf8_fault(bytes)) throw AdbClientError::of(kind, {utf8_fault_text(*fault)});
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// For example "+1A" gives 26. "" and "+" fail, as does any byte outside 0-9, a-f and A-F,
// including a second sign or "-".
std::uint32_t parse_hex_u32(std::string_view text) {
    if (text.empty()) throw AdbClientError::of(AdbErrorKind::IntegerParse, {"cannot parse integer from empty string"});
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty()) throw AdbClientError::of(AdbErrorKind::IntegerParse, {"invalid digit found in string"});
    }
    std::uint64_t value = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) throw AdbClientError::of(AdbErrorKind::IntegerParse, {"invalid digit found in string"});
        value = value * 16 + static_cast<std::uint64_t>(digit);
        // Checked after every digit, so the 64-bit accumulator never exceeds 0xFFFFFFFF * 16 + 15.
        // For example, "100000000" fails on its ninth digit.
        if (value > 0xFFFFFFFFu) {
            throw AdbClientError::of(AdbErrorKind::IntegerParse, {"number too large to fit in target type"});
        }
    }
    return static_cast<std::uint32_t>(value);
}

void check_peer_length(std::uint32_t length, std::string_view what) {
    // Runs before the caller allocates a buffer of this length, so a huge announced length cannot
    // force a large allocation.
    if (length > kMaxPeerLength) {
        throw AdbClientError::io(IoKind::InvalidData,
                                 fmt::format("{} of {} bytes is longer than the limit of {}", what, length, kMaxPeerLength));
    }
}

}  // namespace detail

namespace {

// Combines the lambdas into one visitor; std::visit then requires one matching overload per
// variant alternative, so adding a command without its lambda does not compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// The position of each name is its AdbDeviceState value, for example "device" is 1, so the order
// must match the enum.
constexpr std::array<std::string_view, 13> kStateTexts = {"offline",  "device",       "no device", "authorizing", "unauthorized",
                                                          "connecting", "noperm",     "detached",  "bootloader",  "host",
                                                          "recovery", "sideload",     "rescue"};

// Only A to Z are folded; every other byte, including UTF-8 sequences, is copied unchanged.
std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

}  // namespace

// Formats the four address bytes dotted, then a colon and the port.
std::string address_text(const SocketAddressV4& a) {
    return fmt::format("{}.{}.{}.{}:{}", a.ip[0], a.ip[1], a.ip[2], a.ip[3], a.port);
}

// Returns true on failure. Matching ignores case, so "Okay" gives false, while an unknown word
// throws and carries its lowercased text.
bool parse_status_word(std::string_view word) {
    std::string lower = ascii_lower(word);
    if (lower == "okay") return false;
    if (lower == "fail") return true;
    throw AdbClientError::of(AdbErrorKind::UnknownResponseType, {lower});
}

// Indexes the table directly, so the state must be one of its 13 entries.
std::string_view device_state_text(AdbDeviceState state) { return kStateTexts[static_cast<std::size_t>(state)]; }

// Matching ignores case, so "DEVICE" gives index 1; the error carries the lowercased text.
AdbDeviceState parse_device_state(std::string_view text) {
    std::string lower = ascii_lower(text);
    for (std::size_t i = 0; i < kStateTexts.size(); ++i) {
        if (lower == kStateTexts[i]) return static_cast<AdbDeviceState>(i);
    }
    throw AdbClientError::of(AdbErrorKind::UnknownDeviceState, {lower});
}

std::size_t count_matching_entries(const std::vector<AdbDeviceEntry>& entries, std::string_view serial) {
    std::size_t count = 0;
    // Compares exactly, so duplicate serials in the list are each counted.
    for (const auto& e : entries) count += e.identifier == serial;
    return count;
}

// Two hex digits give the minor number and the next two the revision; for example "0029" gives
// minor 0 and revision 41. Bytes after the fourth are ignored.
AdbServerVersion parse_server_version(std::span<const std::uint8_t> reply) {
    // A reply too short to hold two numbers cannot be a version.
    if (reply.size() < 4) throw AdbClientError::of(AdbErrorKind::Conversion);
    AdbServerVersion version;
    version.minor = detail::parse_hex_u32(detail::strict_utf8(reply.subspan(0, 2), AdbErrorKind::Utf8));
    version.revision = detail::parse_hex_u32(detail::strict_utf8(reply.subspan(2, 2), AdbErrorKind::Utf8));
    return version;
}

std::optional<AdbHostFeature> parse_host_feature(std::string_view text) {
    // Names other than these two give nullopt and are dropped by the caller.
    if (text == "shell_v2") return AdbHostFeature::ShellV2;
    if (text == "cmd") return AdbHostFeature::Cmd;
    return std::nullopt;
}

// Splits on commas, so "shell_v2,cmd,foo" gives ShellV2 and Cmd. An empty reply or a trailing
// comma yields an empty piece that matches nothing. A repeated name is kept once for each
// occurrence.
std::vector<AdbHostFeature> parse_host_features(std::span<const std::uint8_t> reply) {
    std::vector<AdbHostFeature> features;
    std::string_view text(reinterpret_cast<const char*>(reply.data()), reply.size());
    while (true) {
        std::size_t comma = text.find(',');
        if (auto feature = parse_host_feature(text.substr(0, comma))) features.push_back(*feature);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return features;
}

std::string_view reboot_kind_text(AdbRebootKind kind) {
    // Index 0 is empty, so that kind produces the bare request "reboot:".
    constexpr std::array<std::string_view, 6> texts = {"", "bootloader", "recovery", "sideload", "sideload-auto-reboot",
                                                       "fastboot"};
    return texts[static_cast<std::size_t>(kind)];
}

std::string_view wait_transport_text(AdbWaitTransport transport) {
    constexpr std::array<std::string_view, 3> texts = {"usb", "local", "any"};
    return texts[static_cast<std::size_t>(transport)];
}

std::string_view wait_state_text(AdbWaitState state) {
    constexpr std::array<std::string_view, 4> texts = {"device", "recovery", "sideload", "bootloader"};
    return texts[static_cast<std::size_t>(state)];
}

std::string host_command_text(const AdbHostCommand& command) {
    return std::visit(
        Overloaded{
            [](const host::Version&) -> std::string { return "host:version"; },
            [](const host::Kill&) -> std::string { return "host:kill"; },
            [](const host::Devices&) -> std::string { return "host:devices"; },
            [](const host::DevicesLong&) -> std::string { return "host:devices-l"; },
            [](const host::TrackDevices&) -> std::string { return "host:track-devices"; },
            [](const host::Features&) -> std::string { return "host:features"; },
            [](const host::Connect& c) { return "host:connect:" + address_text(c.address); },
            [](const host::Disconnect& c) { return "host:disconnect:" + address_text(c.address); },
            [](const host::Pair& c) { return fmt::format("host:pair:{}:{}", c.code, address_text(c.address)); },
            [](const host::TransportAny&) -> std::string { return "host:transport-any"; },
            [](const host::Transport& c) { return "host:transport:" + c.serial; },
            [](const host::MdnsCheck&) -> std::string { return "host:mdns:check"; },
            [](const host::MdnsServices&) -> std::string { return "host:mdns:services"; },
            [](const host::ServerStatus&) -> std::string { return "host:server-status"; },
            [](const host::ReconnectOffline&) -> std::string { return "host:reconnect-offline"; },
            [](const host::WaitFor& c) {
                // For example, transport "any" with state "device" gives
                // "host:wait-for-any-device".
                return fmt::format("host:wait-for-{}-{}", wait_transport_text(c.transport), wait_state_text(c.state));
            },
        },
        command);
}

std::string local_command_text(const AdbLocalCommand& command) {
    // An absent user adds nothing, while user "10" adds " --user 10" before the package or size.
    auto user_part = [](const std::optional<std::string>& user) { return user ? " --user " + *user : std::string(); };
    return std::visit(
        Overloaded{
            [](const local::Shell& c) {
                if (c.args.empty()) return "shell:" + c.command;
                // With arguments {"v2", "TERM=xterm"} and command "ls", this gives
                // "shell,v2,TERM=xterm,raw:ls".
                return fmt::format("shell,{},raw:{}", fmt::join(c.args, ","), c.command);
            },
            [](const local::ShellInteractive&) -> std::string {
                auto term = terminal_type();
                // Reads TERM each time the text is built, so it reflects the current environment.
                return term ? fmt::format("shell,TERM={},raw:", *term) : std::string("shell,raw:");
            },
            [](const local::Exec& c) { return "exec:" + c.command; },
            [](const local::Framebuffer&) -> std::string { return "framebuffer:"; },
            [](const local::Sync&) -> std::string { return "sync:"; },
            [](const local::Reboot& c) { return fmt::format("reboot:{}", reboot_kind_text(c.kind)); },
            [](const local::Forward& c) { return fmt::format("host:forward:{};{}", c.local, c.remote); },
            [](const local::KillForwardAll&) -> std::string { return "host:killforward-all"; },
            [](const local::Reverse& c) { return fmt::format("reverse:forward:{};{}", c.remote, c.local); },
            [](const local::ReverseKillForwardAll&) -> std::string { return "reverse:killforward-all"; },
            [](const local::Reconnect&) -> std::string { return "reconnect"; },
            [](const local::Remount&) -> std::string { return "remount:"; },
            [](const local::DisableVerity&) -> std::string { return "disable-verity:"; },
            [](const local::EnableVerity&) -> std::string { return "enable-verity:"; },
            [&](const local::Uninstall& c) {
                return fmt::format("exec:cmd package 'uninstall'{} {}", user_part(c.user), c.package);
            },
            [&](const local::Install& c) {
                return fmt::format("exec:cmd package 'install'{} -S {}", user_part(c.user), c.size);
            },
            [](const local::TcpIp& c) { return fmt::format("tcpip:{}", c.port); },
            [](const local::Usb&) -> std::string { return "usb:"; },
            [](const local::Root&) -> std::string { return "root:"; },
        },
        command);
}

std::string request_text(const AdbRequest& request) {
    // A request holds either a host command or a local command, so std::get cannot fail here.
    if (const auto* h = std::get_if<AdbHostCommand>(&request)) return host_command_text(*h);
    return local_command_text(std::get<AdbLocalCommand>(request));
}

// TERM that is unset or not valid UTF-8 gives nullopt, and callers then omit the TERM argument.
std::optional<std::string> terminal_type() {
    const char* term = std::getenv("TERM");
    if (term == nullptr) return std::nullopt;
    std::string_view value(term);
    if (find_utf8_fault(as_bytes(value))) return std::nullopt;
    return std::string(value);
}

}  // namespace tarnbridge
