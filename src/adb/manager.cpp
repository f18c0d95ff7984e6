// Selection, device resolution and the shell-based ADB operations.
#include "adb/manager.hpp"

#include <fmt/format.h>

#include <tarnbridge/utf8.hpp>

namespace quorvane::adb {

using tarnbridge::AdbClientError;

// The serial is stored as given, even when empty: an empty string still counts as a selection, and
// resolve_device then looks up that serial instead of falling back to the single device.
void AdbManager::adb_set_selected_serial(std::string serial) {
    std::lock_guard lock(selection_lock_);
    selected_ = std::move(serial);
}

// Returns a copy made under the lock, so the caller keeps a stable value even if another thread
// sets or clears the selection right after.
std::optional<std::string> AdbManager::adb_selected_serial() const {
    std::lock_guard lock(selection_lock_);
    return selected_;
}

void AdbManager::adb_clear_selected_serial() {
    std::lock_guard lock(selection_lock_);
    selected_.reset();
}

// Every command builds its own client from the settings, so no connection or client state carries
// over between commands.
tarnbridge::AdbServerClient new_server_client(const ServerSettings& settings) {
    tarnbridge::AdbServerClient client(settings.address);
    client.set_adb_path(settings.adb_program);
    client.set_io_timeout(settings.io_timeout);
    return client;
}

tarnbridge::AdbDeviceSession AdbManager::resolve_device(tarnbridge::AdbServerClient& client,
                                                        const std::optional<std::string>& serial) const {
    // An argument serial overrides the selection, and the selection is read only once, here; with
    // neither, control reaches the single-device search. Example: no argument and selection "abc"
    // give a lookup of "abc".
    std::optional<std::string> wanted = serial ? serial : adb_selected_serial();
    try {
        // A named serial that fails to resolve is reported as not found and never falls back to
        // another device.
        if (wanted) return client.find_device_by_serial(*wanted);
    } catch (const AdbClientError& e) {
        throw AdbFailure(fmt::format("Device not found: {}", e.text()));
    }
    try {
        return client.find_single_device();
    } catch (const AdbClientError& e) {
        throw AdbFailure(fmt::format("No device available: {}", e.text()));
    }
}

AdbManager::ShellResult AdbManager::run_shell(const std::optional<std::string>& serial, const std::string& command,
                                              tarnbridge::IoTimeout limit) const {
    auto client = new_server_client(settings_);
    auto session = resolve_device(client, serial);
    tarnbridge::BufferSink output;
    try {
        // Standard error goes into the same buffer, in arrival order.
        auto exit_code = session.shell_command(command, &output, nullptr, limit);
        return {tarnbridge::lossy_utf8(output.bytes()), exit_code};
    } catch (const AdbClientError& e) {
        throw AdbFailure(fmt::format("Shell command failed: {}", e.text()));
    }
}

std::string AdbManager::adb_run_shell(const std::optional<std::string>& serial, const std::string& command) const {
    // The exit status is dropped, so a failing command still returns its output as a success.
    return run_shell(serial, command, std::nullopt).output;
}

std::string AdbManager::run_file_command(const std::optional<std::string>& serial, const std::string& command,
                                         std::string_view prefix) const {
    auto result = run_shell(serial, command, settings_.quick_shell_timeout);
    // A missing exit code counts as success; only a reported non-zero status fails, which also
    // makes the dereference of exit_code below safe.
    if (result.exit_code.value_or(0) == 0) return result.output;
    std::string_view cause = result.output;
    while (!cause.empty() && (cause.back() == '\n' || cause.back() == '\r' || cause.back() == ' ')) cause.remove_suffix(1);
    if (cause.empty()) throw AdbFailure(fmt::format("{}exit status {}", prefix, *result.exit_code));
    throw AdbFailure(fmt::format("{}{}", prefix, cause));
}

void AdbManager::adb_reboot_device(const std::optional<std::string>& serial, const std::string& reboot_type) const {
    using tarnbridge::AdbRebootKind;
    auto client = new_server_client(settings_);
    auto session = resolve_device(client, serial);
    AdbRebootKind kind;
    // The device is resolved before the type is checked, so an unknown type still needs a
    // reachable device. Names match exactly and case-sensitively, and an empty type means a system
    // reboot.
    if (reboot_type.empty()) {
        kind = AdbRebootKind::System;
    } else if (reboot_type == "bootloader") {
        kind = AdbRebootKind::Bootloader;
    } else if (reboot_type == "recovery") {
        kind = AdbRebootKind::Recovery;
    } else if (reboot_type == "sideload") {
        kind = AdbRebootKind::Sideload;
    } else if (reboot_type == "sideload-auto-reboot") {
        kind = AdbRebootKind::SideloadAutoReboot;
    } else if (reboot_type == "fastboot") {
        kind = AdbRebootKind::Fastboot;
    } else {
        throw AdbFailure(fmt::format("Reboot failed: unknown reboot type \"{}\"", reboot_type));
    }
    try {
        session.reboot_device(kind);
    } catch (const AdbClientError& e) {
        throw AdbFailure(fmt::format("Reboot failed: {}", e.text()));
    }
}

std::string AdbManager::adb_root(const std::optional<std::string>& serial) const {
    // The shell command, not the daemon's restart request: the explorer asks this on
    // every device selection and rescan, and a restart drops the device each time.
    return run_shell(serial, "root", settings_.quick_shell_timeout).output;
}

}  // namespace quorvane::adb
