// The managed ADB state: one lock around the ADB manager, which holds the selected
// serial (behind a lock of its own) and how to reach the ADB server.
//
// std::mutex cannot be poisoned: a command that throws releases both locks as it
// unwinds, and every change under them is a single assignment, so a failed
// command never leaves the state half-changed. There is therefore no "poisoned
// lock" answer.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tarnbridge/server.hpp>
#include <tarnbridge/server_device.hpp>

#include "bridge/invocation.hpp"
#include "bridge/records/adb.hpp"

namespace quorvane::adb {

// How to reach the ADB server; fixed when the state is made.
struct ServerSettings {
    tarnbridge::SocketAddressV4 address{};  // 127.0.0.1:5037
    std::string adb_program = "adb";        // found on PATH; run with "start-server"
    // Bounds connecting and each read or write of server and sync exchanges, so that a
    // server or device that accepts and never answers ends the command with a time-out.
    // The output of `adb_shell_command`, which may rightly run long, is not bounded.
    tarnbridge::IoTimeout io_timeout = std::chrono::seconds(60);
    // Bounds the whole output of the shell commands that a working device ends soon
    // (delete, make-directory, rename, root), however the device trickles it.
    std::chrono::milliseconds quick_shell_timeout = std::chrono::minutes(5);
};

// A client for the server that nothing else shares: no I/O happens yet.
tarnbridge::AdbServerClient new_server_client(const ServerSettings& settings);

// A failed ADB operation: its one plain text is the command's rejection.
class AdbFailure : public bridge::RejectText {
public:
    using RejectText::RejectText;
};

class AdbManager {
public:
    explicit AdbManager(ServerSettings settings = {}) : settings_(std::move(settings)) {}

    const ServerSettings& settings() const { return settings_; }

    void adb_set_selected_serial(std::string serial);
    std::optional<std::string> adb_selected_serial() const;
    void adb_clear_selected_serial();

    // The serial argument, else the selected serial, else the only listed device.
    tarnbridge::AdbDeviceSession resolve_device(tarnbridge::AdbServerClient& client,
                                                const std::optional<std::string>& serial) const;

    std::string adb_run_shell(const std::optional<std::string>& serial, const std::string& command) const;
    void adb_reboot_device(const std::optional<std::string>& serial, const std::string& reboot_type) const;
    std::string adb_root(const std::optional<std::string>& serial) const;

    bridge::AdbDirectoryListing adb_list_directory_entries(const std::optional<std::string>& serial,
                                                           const std::string& path) const;
    bridge::AdbFileEntry adb_stat_path(const std::optional<std::string>& serial, const std::string& path) const;
    void adb_push_from_file(const std::optional<std::string>& serial, const std::string& local_path,
                            const std::string& remote_path) const;
    void adb_pull_to_file(const std::optional<std::string>& serial, const std::string& remote_path,
                          const std::string& local_path) const;
    std::string adb_delete_path(const std::optional<std::string>& serial, const std::string& path) const;
    std::string adb_make_directory_path(const std::optional<std::string>& serial, const std::string& path) const;
    std::string adb_rename_path(const std::optional<std::string>& serial, const std::string& old_path,
                                const std::string& new_path) const;

    std::vector<bridge::AdbDevice> adb_list_devices_blocking() const;

private:
    struct ShellResult {
        std::string output;
        std::optional<std::uint8_t> exit_code;
    };

    ShellResult run_shell(const std::optional<std::string>& serial, const std::string& command,
                          tarnbridge::IoTimeout limit) const;
    // A shell-run file operation: fails with `prefix` and the device's output when
    // the device reports a non-zero exit status.
    std::string run_file_command(const std::optional<std::string>& serial, const std::string& command,
                                 std::string_view prefix) const;

    ServerSettings settings_;
    mutable std::mutex selection_lock_;
    std::optional<std::string> selected_;
};

class AdbState {
public:
    explicit AdbState(ServerSettings settings = {}) : manager(std::move(settings)) {}

    // Held to change or copy the selection and the settings, never across server or
    // device traffic: commands talk to devices on copies, so a device that stalls
    // holds up no command but its own.
    std::mutex lock;
    AdbManager manager;
};

// Asks the server for its version on a detached probe thread and waits at most
// `wait` for the answer; the probe may run on after that.
bridge::AdbServerStatus adb_check_server_with_timeout(const ServerSettings& settings,
                                                      std::chrono::milliseconds wait = std::chrono::seconds(5));

bridge::AdbDevice make_device_record(tarnbridge::AdbDeviceEntry entry);
bridge::AdbFileEntry make_file_entry(std::string_view directory, const tarnbridge::AdbListEntry& entry);
// Every single quote becomes '\'' so that the text is safe between single quotes.
std::string shell_quote(std::string_view text);

}  // namespace quorvane::adb
