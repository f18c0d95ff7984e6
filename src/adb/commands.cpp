/*
 * Implements the adb commands that the bridge dispatches: each reads its arguments from the
 * invocation and returns a reply. The select, get and clear commands read or change the selected
 * serial on the shared state's manager while holding the state lock. The server check and device
 * listing copy the settings and run on the blocking pool through run_blocking_job, whose failure
 * texts use quoted_message from here. Device commands copy settings and serial with device_target,
 * then call a fresh manager on the calling thread with no lock held.
 */
#include "adb/commands.hpp"

#include "adb/blocking_job.hpp"
#include "adb/manager.hpp"

namespace quorvane::adb {

// Escapes byte by byte: quote, backslash, newline, carriage return, tab and NUL get short escapes,
// and the remaining control bytes and DEL become a hex escape. Bytes from 0x80 up are copied
// unchanged, so UTF-8 text passes through intact.
std::string quoted_message(std::string_view text) {
    std::string quoted = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': quoted += "\\\""; break;
            case '\\': quoted += "\\\\"; break;
            case '\n': quoted += "\\n"; break;
            case '\r': quoted += "\\r"; break;
            case '\t': quoted += "\\t"; break;
            case '\0': quoted += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    quoted += fmt::format("\\u{{{:x}}}", c);
                } else {
                    quoted += static_cast<char>(c);
                }
        }
    }
    return quoted + "\"";
}

namespace {

// The server settings, copied under the state lock, which is not held afterwards.
ServerSettings copy_settings(AdbState& state) {
    // The lock guards only the copy and is released on return, before the caller starts any slow
    // work.
    std::lock_guard lock(state.lock);
    return state.manager.settings();
}

// What a device command takes from the state: the server settings and the device it
// addresses (its serial argument, else the selected serial), copied under the state
// lock. The command then talks to the device on a manager of its own, with no lock
// held, so that a device that stalls holds up no command but its own.
struct DeviceTarget {
    ServerSettings settings;
    std::optional<std::string> serial;

    // Builds a new manager from the copied settings on every call, so device work never touches
    // the state's own manager.
    AdbManager manager() const { return AdbManager(settings); }
};

DeviceTarget device_target(const bridge::Invocation& inv) {
    auto& state = bridge::arg_state(inv);
    // The argument is read before the lock is taken, so the lock covers only the fallback and the
    // settings copy.
    auto serial = bridge::arg_opt_text(inv, "serial");
    std::lock_guard lock(state.lock);
    // With no serial argument and no selected device, serial stays empty and is passed on that
    // way.
    if (!serial) serial = state.manager.adb_selected_serial();
    return {state.manager.settings(), std::move(serial)};
}

}  // namespace

bridge::Reply adb_check_server(const bridge::Invocation& inv) {
    ServerSettings settings = copy_settings(bridge::arg_state(inv));
    // The lambda holds its own copy of the settings, so the pool job needs no lock; a job that
    // throws comes back as an AdbFailure naming its task number.
    return bridge::Reply::value(run_blocking_job([settings] { return adb_check_server_with_timeout(settings); }));
}

bridge::Reply adb_list_devices(const bridge::Invocation& inv) {
    ServerSettings settings = copy_settings(bridge::arg_state(inv));
    // The job lists with a manager of its own: it shares nothing with the state.
    return bridge::Reply::value(run_blocking_job([settings] { return AdbManager(settings).adb_list_devices_blocking(); }));
}

bridge::Reply adb_select_device(const bridge::Invocation& inv) {
    auto& state = bridge::arg_state(inv);
    auto serial = bridge::arg_text(inv, "serial");
    // Changed under the lock, so a device_target running at the same time sees either the old
    // serial or the new one.
    std::lock_guard lock(state.lock);
    state.manager.adb_set_selected_serial(std::move(serial));
    return bridge::Reply::null();
}

bridge::Reply adb_get_selected_device(const bridge::Invocation& inv) {
    auto& state = bridge::arg_state(inv);
    std::lock_guard lock(state.lock);
    return bridge::Reply::value(state.manager.adb_selected_serial());
}

bridge::Reply adb_clear_selected_device(const bridge::Invocation& inv) {
    auto& state = bridge::arg_state(inv);
    std::lock_guard lock(state.lock);
    state.manager.adb_clear_selected_serial();
    return bridge::Reply::null();
}

bridge::Reply adb_shell_command(const bridge::Invocation& inv) {
    auto target = device_target(inv);
    auto command = bridge::arg_text(inv, "command");
    // Unlike the server check and listing, device commands run on the calling thread rather than
    // the blocking pool, and their exceptions reach the caller unwrapped.
    return bridge::Reply::value(target.manager().adb_run_shell(target.serial, command));
}

bridge::Reply adb_list_directory(const bridge::Invocation& inv) {
    auto target = device_target(inv);
    auto path = bridge::arg_text(inv, "path");
    return bridge::Reply::value(target.manager().adb_list_directory_entries(target.serial, path));
}

bridge::Reply adb_push_file(const bridge::Invocation& inv) {
    auto target = device_target(inv);
    auto local_path = bridge::arg_text(inv, "localPath");
    auto remote_path = bridge::arg_text(inv, "remotePath");
    // Push, pull and reboot answer null once the manager call returns without throwing.
    target.manager().adb_push_from_file(target.serial, local_path, remote_path);
    return bridge::Reply::null();
}

bridge::Reply adb_pull_file(const bridge::Invocation& inv) {
    auto target = device_target(inv);
    auto remote_path = bridge::arg_text(inv, "remotePath");
    auto local_path = bridge::arg_text(inv, "localPath");
    target.manager().adb_pull_to_file(target.serial, remote_path, local_path);
    return bridge::Reply::null();
}

bridge::Reply adb_delete_file(const bridge::Invocation& inv) {
    auto target = device_target(inv);
    auto path = bridge::arg_text(inv, "path");
    return bridge::Reply::value(target.manager().adb_delete_path(target.serial, path));
}

bridge::Reply adb_make_directory(const bridge::Invocation& inv) {
    auto target = device_target(inv);
    auto path = bridge::arg_text(inv, "path");
    return bridge::Reply::value(target.manager().adb_make_directory_path(target.serial, path));
}

bridge::Reply adb_rename(const bridge::Invocation& inv) {
    auto target = device_target(inv);
    auto old_path = bridge::arg_text(inv, "oldPath");
    auto new_path = bridge::arg_text(inv, "newPath");
    return bridge::Reply::value(target.manager().adb_rename_path(target.serial, old_path, new_path));
}

bridge::Reply adb_stat(const bridge::Invocation& inv) {
    auto target = device_target(inv);
    auto path = bridge::arg_text(inv, "path");
    return bridge::Reply::value(target.manager().adb_stat_path(target.serial, path));
}

bridge::Reply adb_reboot(const bridge::Invocation& inv) {
    auto target = device_target(inv);
    auto reboot_type = bridge::arg_text(inv, "rebootType");
    target.manager().adb_reboot_device(target.serial, reboot_type);
    return bridge::Reply::null();
}

bridge::Reply adb_root(const bridge::Invocation& inv) {
    auto target = device_target(inv);
    return bridge::Reply::value(target.manager().adb_root(target.serial));
}

}  // namespace quorvane::adb
