#include "adb/commands.hpp"

#include "adb/blocking_job.hpp"
#include "adb/manager.hpp"

namespace quorvane::adb {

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
    std::lock_guard lock(state.lock);
    return state.manager.settings();
}

}  // namespace

bridge::Reply adb_check_server(const bridge::Invocation& inv) {
    ServerSettings settings = copy_settings(bridge::arg_state(inv));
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
    auto& state = bridge::arg_state(inv);
    auto serial = bridge::arg_opt_text(inv, "serial");
    auto command = bridge::arg_text(inv, "command");
    std::lock_guard lock(state.lock);
    return bridge::Reply::value(state.manager.adb_run_shell(serial, command));
}

bridge::Reply adb_list_directory(const bridge::Invocation& inv) {
    auto& state = bridge::arg_state(inv);
    auto serial = bridge::arg_opt_text(inv, "serial");
    auto path = bridge::arg_text(inv, "path");
    std::lock_guard lock(state.lock);
    return bridge::Reply::value(state.manager.adb_list_directory_entries(serial, path));
}

bridge::Reply adb_push_file(const bridge::Invocation& inv) {
    auto& state = bridge::arg_state(inv);
    auto serial = bridge::arg_opt_text(inv, "serial");
    auto local_path = bridge::arg_text(inv, "localPath");
    auto remote_path = bridge::arg_text(inv, "remotePath");
    std::lock_guard lock(state.lock);
    state.manager.adb_push_from_file(serial, local_path, remote_path);
    return bridge::Reply::null();
}

bridge::Reply adb_pull_file(const bridge::Invocation& inv) {
    auto& state = bridge::arg_state(inv);
    auto serial = bridge::arg_opt_text(inv, "serial");
    auto remote_path = bridge::arg_text(inv, "remotePath");
    auto local_path = bridge::arg_text(inv, "localPath");
    std::lock_guard lock(state.lock);
    state.manager.adb_pull_to_file(serial, remote_path, local_path);
    return bridge::Reply::null();
}

bridge::Reply adb_delete_file(const bridge::Invocation& inv) {
    auto& state = bridge::arg_state(inv);
    auto serial = bridge::arg_opt_text(inv, "serial");
    auto path = bridge::arg_text(inv, "path");
    std::lock_guard lock(state.lock);
    return bridge::Reply::value(state.manager.adb_delete_path(serial, path));
}

bridge::Reply adb_make_directory(const bridge::Invocation& inv) {
    auto& state = bridge::arg_state(inv);
    auto serial = bridge::arg_opt_text(inv, "serial");
    auto path = bridge::arg_text(inv, "path");
    std::lock_guard lock(state.lock);
    return bridge::Reply::value(state.manager.adb_make_directory_path(serial, path));
}

bridge::Reply adb_rename(const bridge::Invocation& inv) {
    auto& state = bridge::arg_state(inv);
    auto serial = bridge::arg_opt_text(inv, "serial");
    auto old_path = bridge::arg_text(inv, "oldPath");
    auto new_path = bridge::arg_text(inv, "newPath");
    std::lock_guard lock(state.lock);
    return bridge::Reply::value(state.manager.adb_rename_path(serial, old_path, new_path));
}

bridge::Reply adb_stat(const bridge::Invocation& inv) {
    auto& state = bridge::arg_state(inv);
    auto serial = bridge::arg_opt_text(inv, "serial");
    auto path = bridge::arg_text(inv, "path");
    std::lock_guard lock(state.lock);
    return bridge::Reply::value(state.manager.adb_stat_path(serial, path));
}

bridge::Reply adb_reboot(const bridge::Invocation& inv) {
    auto& state = bridge::arg_state(inv);
    auto serial = bridge::arg_opt_text(inv, "serial");
    auto reboot_type = bridge::arg_text(inv, "rebootType");
    std::lock_guard lock(state.lock);
    state.manager.adb_reboot_device(serial, reboot_type);
    return bridge::Reply::null();
}

bridge::Reply adb_root(const bridge::Invocation& inv) {
    auto& state = bridge::arg_state(inv);
    auto serial = bridge::arg_opt_text(inv, "serial");
    std::lock_guard lock(state.lock);
    return bridge::Reply::value(state.manager.adb_root(serial));
}

}  // namespace quorvane::adb
