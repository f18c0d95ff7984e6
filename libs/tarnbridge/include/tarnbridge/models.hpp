// Values of the host protocol: addresses, device states and list entries, the
// server version, host features, reboot targets and the texts of every request.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarnbridge {

struct SocketAddressV4 {
    std::array<std::uint8_t, 4> ip{127, 0, 0, 1};
    std::uint16_t port = 5037;

    bool operator==(const SocketAddressV4&) const = default;
};

// Four dotted decimal octets, a colon and the decimal port.
std::string address_text(const SocketAddressV4& address);

enum class AdbDeviceState : std::uint8_t {
    Offline,
    Device,
    NoDevice,
    Authorizing,
    Unauthorized,
    Connecting,
    NoPerm,
    Detached,
    Bootloader,
    Host,
    Recovery,
    Sideload,
    Rescue,
};

std::string_view device_state_text(AdbDeviceState state);
// ASCII case is ignored; UnknownDeviceState carries the lower-cased text.
AdbDeviceState parse_device_state(std::string_view text);

// One line of the server's device list.
struct AdbDeviceEntry {
    std::string identifier;
    // Absent when the server named a state this client does not know (a device
    // without USB permission, for example); `state_text` then holds the server's text.
    std::optional<AdbDeviceState> state;
    std::string state_text;
};

AdbDeviceEntry parse_device_line(std::span<const std::uint8_t> line);
std::vector<AdbDeviceEntry> parse_device_list(std::span<const std::uint8_t> reply);
std::size_t count_matching_entries(const std::vector<AdbDeviceEntry>& entries, std::string_view serial);

struct AdbServerVersion {
    std::uint32_t major = 1;
    std::uint32_t minor = 0;
    std::uint32_t revision = 0;
};

AdbServerVersion parse_server_version(std::span<const std::uint8_t> reply);

enum class AdbHostFeature : std::uint8_t { ShellV2, Cmd };

std::optional<AdbHostFeature> parse_host_feature(std::string_view text);
std::vector<AdbHostFeature> parse_host_features(std::span<const std::uint8_t> reply);

enum class AdbRebootKind : std::uint8_t { System, Bootloader, Recovery, Sideload, SideloadAutoReboot, Fastboot };
std::string_view reboot_kind_text(AdbRebootKind kind);

enum class AdbWaitTransport : std::uint8_t { Usb, Local, Any };
enum class AdbWaitState : std::uint8_t { Device, Recovery, Sideload, Bootloader };
std::string_view wait_transport_text(AdbWaitTransport transport);
std::string_view wait_state_text(AdbWaitState state);

// Requests the server answers itself.
namespace host {
struct Version {};
struct Kill {};
struct Devices {};
struct DevicesLong {};
struct TrackDevices {};
struct Features {};
struct Connect { SocketAddressV4 address; };
struct Disconnect { SocketAddressV4 address; };
struct Pair { std::string code; SocketAddressV4 address; };
struct TransportAny {};
struct Transport { std::string serial; };
struct MdnsCheck {};
struct MdnsServices {};
struct ServerStatus {};
struct ReconnectOffline {};
struct WaitFor { AdbWaitTransport transport; AdbWaitState state; };
}  // namespace host

using AdbHostCommand = std::variant<host::Version, host::Kill, host::Devices, host::DevicesLong, host::TrackDevices,
                                    host::Features, host::Connect, host::Disconnect, host::Pair, host::TransportAny,
                                    host::Transport, host::MdnsCheck, host::MdnsServices, host::ServerStatus,
                                    host::ReconnectOffline, host::WaitFor>;

// Requests the server passes to the selected device.
namespace local {
struct Shell { std::string command; std::vector<std::string> args; };
struct ShellInteractive {};
struct Exec { std::string command; };
struct Framebuffer {};
struct Sync {};
struct Reboot { AdbRebootKind kind; };
struct Forward { std::string local; std::string remote; };
struct KillForwardAll {};
struct Reverse { std::string remote; std::string local; };
struct ReverseKillForwardAll {};
struct Reconnect {};
struct Remount {};
struct DisableVerity {};
struct EnableVerity {};
struct Uninstall { std::string package; std::optional<std::string> user; };
struct Install { std::uint64_t size; std::optional<std::string> user; };
struct TcpIp { std::uint16_t port; };
struct Usb {};
struct Root {};
}  // namespace local

using AdbLocalCommand =
    std::variant<local::Shell, local::ShellInteractive, local::Exec, local::Framebuffer, local::Sync, local::Reboot,
                 local::Forward, local::KillForwardAll, local::Reverse, local::ReverseKillForwardAll, local::Reconnect,
                 local::Remount, local::DisableVerity, local::EnableVerity, local::Uninstall, local::Install,
                 local::TcpIp, local::Usb, local::Root>;

using AdbRequest = std::variant<AdbHostCommand, AdbLocalCommand>;

std::string host_command_text(const AdbHostCommand& command);
std::string local_command_text(const AdbLocalCommand& command);
std::string request_text(const AdbRequest& request);

// A status word: false for OKAY, true for FAIL (ASCII case ignored); any other word
// fails with UnknownResponseType carrying it lower-cased.
bool parse_status_word(std::string_view word);

// The process's TERM when it is set and valid UTF-8 (read at every call).
std::optional<std::string> terminal_type();

}  // namespace tarnbridge
