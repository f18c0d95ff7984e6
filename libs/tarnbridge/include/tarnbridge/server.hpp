// The connection to the ADB server: the TCP link with its request framing, and the
// client that starts a local server and asks it for its devices and version.
//
// Everything is synchronous and blocking on the calling thread. No time-out is set
// unless the caller asks for one with `io_timeout`, which bounds connecting and
// every single read or write (not a whole exchange).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnbridge/error.hpp"
#include "tarnbridge/models.hpp"

namespace tarnbridge {

using IoTimeout = std::optional<std::chrono::milliseconds>;

class AdbServerLink {
public:
    explicit AdbServerLink(SocketAddressV4 address, IoTimeout io_timeout = std::nullopt);
    ~AdbServerLink();  // closes the socket without shutting it down
    AdbServerLink(AdbServerLink&& other) noexcept;
    AdbServerLink& operator=(AdbServerLink&& other) noexcept;
    AdbServerLink(const AdbServerLink&) = delete;
    AdbServerLink& operator=(const AdbServerLink&) = delete;

    const SocketAddressV4& address() const { return address_; }
    bool connected() const { return socket_ >= 0; }

    // Opens a new connection (shutting the old one down first).
    void connect();
    // Shuts the connection down in both directions; the socket stays until release.
    void disconnect();
    // The connected socket, or Io "not connected".
    int stream() const;

    // Frames the request ("{:04x}{}"), writes it and reads the status.
    void send_request(const AdbRequest& request);
    // OKAY, or FAIL with a hex-length message (RequestFailed).
    void read_status();
    std::uint32_t read_hex_length();
    // send_request, then the hex-length reply when `read_reply` is set.
    std::vector<std::uint8_t> proxy_request(const AdbRequest& request, bool read_reply);
    std::uint32_t read_u32_le();

    void write_all(std::span<const std::uint8_t> bytes);
    void read_exact(std::span<std::uint8_t> buffer);
    // One read of up to buffer.size() bytes; 0 at the end of the stream.
    std::size_t read_some(std::span<std::uint8_t> buffer);

    // Lifts the time-out from the open connection (the next connect sets it again),
    // for streams that may rightly stay silent, such as a shell command's output.
    void lift_io_timeout();
    // Bounds the rest of the open connection as a whole: once `limit` from now has
    // passed, every read or write fails with TimedOut, however the peer trickles its
    // bytes. The next connect lifts it.
    void limit_stream(std::chrono::milliseconds limit);

private:
    void close();
    // Waits until the socket is ready for `events` or the stream's limit has passed.
    void await_ready(int fd, short events) const;

    SocketAddressV4 address_;
    IoTimeout io_timeout_;
    int socket_ = -1;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    std::chrono::milliseconds limit_{};
};

class AdbDeviceSession;

// Whether connecting to this address first starts the server: 127.x.x.x and 0.0.0.0.
bool is_local_address(const SocketAddressV4& address);

// Runs `{adb_path or "adb"} start-server` with the process's environment plus
// `envs` and waits for it; failures are only logged.
void start_adb_server(const std::map<std::string, std::string>& envs, const std::optional<std::string>& adb_path);

class AdbServerClient {
public:
    AdbServerClient() = default;  // 127.0.0.1:5037
    explicit AdbServerClient(SocketAddressV4 address) : address_(address) {}
    ~AdbServerClient();
    AdbServerClient(AdbServerClient&&) noexcept = default;
    AdbServerClient(const AdbServerClient&) = delete;
    AdbServerClient& operator=(const AdbServerClient&) = delete;

    void set_adb_path(std::string path) { adb_path_ = std::move(path); }
    void set_env(std::string name, std::string value) { envs_[std::move(name)] = std::move(value); }
    void set_io_timeout(IoTimeout io_timeout) { io_timeout_ = io_timeout; }

    const SocketAddressV4& address() const { return address_; }

    // A new link to the server (started first when local); replaces the previous one.
    AdbServerLink& connect_server();
    std::vector<AdbDeviceEntry> server_devices();
    AdbDeviceSession find_single_device();
    AdbDeviceSession find_device_by_serial(std::string_view serial);
    AdbServerVersion get_server_version();

private:
    AdbDeviceSession make_session(std::string serial) const;

    SocketAddressV4 address_;
    std::optional<std::string> adb_path_;
    std::map<std::string, std::string> envs_;
    IoTimeout io_timeout_;
    std::optional<AdbServerLink> link_;
};

}  // namespace tarnbridge
