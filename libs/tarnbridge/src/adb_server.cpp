#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "internal.hpp"
#include "tarnbridge/server.hpp"
#include "tarnbridge/server_device.hpp"

extern char** environ;

namespace tarnbridge {
namespace {

const std::string kTarget = "tarnbridge::server::adb_server";

void log_start_failure(int code) {
    detail::target_logger(kTarget)->error("error while starting adb server: {}", os_error_text(code));
}

}  // namespace

bool is_local_address(const SocketAddressV4& address) {
    return address.ip[0] == 127 || address.ip == std::array<std::uint8_t, 4>{0, 0, 0, 0};
}

void start_adb_server(const std::map<std::string, std::string>& envs, const std::optional<std::string>& adb_path) {
    std::string program = adb_path.value_or("adb");
    std::vector<std::string> environment;
    // An inherited entry is dropped when envs overrides its name, so each name appears once. An
    // entry without '=' uses its whole text as the name.
    for (char** e = environ; *e != nullptr; ++e) {
        std::string_view entry(*e);
        if (envs.count(std::string(entry.substr(0, entry.find('=')))) == 0) environment.emplace_back(entry);
    }
    for (const auto& [name, value] : envs) environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    // envp points into the strings in environment, so that vector must not change or go away
    // before the spawn.
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string argument = "start-server";
    char* argv[] = {program.data(), argument.data(), nullptr};

    pid_t pid = 0;
    // posix_spawnp searches PATH for a bare name such as "adb" and returns its error code rather
    // than setting errno.
    if (int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()); rc != 0) {
        log_start_failure(rc);
        return;
    }
    int status = 0;
    // Retries only on EINTR. The child's exit status is never inspected, so a start-server that
    // ran but failed logs nothing.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            log_start_failure(errno);
            return;
        }
    }
}

// Destructors must not throw, so a failed shutdown is ignored.
AdbServerClient::~AdbServerClient() {
    if (!link_) return;
    try {
        link_->disconnect();
    } catch (const AdbClientError&) {
    }
}

// The new link connects before it replaces link_, so if connect throws, the previous link stays in
// place.
AdbServerLink& AdbServerClient::connect_server() {
    if (is_local_address(address_)) start_adb_server(envs_, adb_path_);
    AdbServerLink link(address_, io_timeout_);
    link.connect();
    link_ = std::move(link);
    return *link_;
}

std::vector<AdbDeviceEntry> AdbServerClient::server_devices() {
    auto reply = connect_server().proxy_request(AdbHostCommand{host::Devices{}}, true);
    return parse_device_list(reply);
}

// The session's link is unconnected and no server is started here.
AdbDeviceSession AdbServerClient::make_session(std::string serial) const {
    return AdbDeviceSession(std::move(serial), AdbServerLink(address_, io_timeout_));
}

AdbDeviceSession AdbServerClient::find_single_device() {
    auto entries = server_devices();
    if (entries.empty()) throw AdbClientError::of(AdbErrorKind::DeviceNotFound, {"no device connected"});
    if (entries.size() > 1) throw AdbClientError::of(AdbErrorKind::DeviceNotFound, {"too many devices connected"});
    return make_session(std::move(entries.front().identifier));
}

AdbDeviceSession AdbServerClient::find_device_by_serial(std::string_view serial) {
    // Exactly one entry must match. Zero matches and duplicate serials both fail with the same
    // message.
    if (count_matching_entries(server_devices(), serial) != 1) {
        throw AdbClientError::of(AdbErrorKind::DeviceNotFound, {"could not find device " + std::string(serial)});
    }
    return make_session(std::string(serial));
}

AdbServerVersion AdbServerClient::get_server_version() {
    return parse_server_version(connect_server().proxy_request(AdbHostCommand{host::Version{}}, true));
}

}  // namespace tarnbridge
