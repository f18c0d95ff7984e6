#include "adb/commands.hpp"

#include "bridge/not_implemented.hpp"
#include "adb/manager.hpp"

namespace quorvane::adb {

bridge::Reply adb_check_server(const bridge::Invocation& inv) {
    (void)bridge::arg_state(inv);
    return bridge::not_implemented("adb_check_server");
}

bridge::Reply adb_list_devices(const bridge::Invocation& inv) {
    (void)bridge::arg_state(inv);
    return bridge::not_implemented("adb_list_devices");
}

bridge::Reply adb_select_device(const bridge::Invocation& inv) {
    (void)bridge::arg_state(inv);
    (void)bridge::arg_text(inv, "serial");
    return bridge::not_implemented("adb_select_device");
}

bridge::Reply adb_get_selected_device(const bridge::Invocation& inv) {
    (void)bridge::arg_state(inv);
    return bridge::not_implemented("adb_get_selected_device");
}

bridge::Reply adb_clear_selected_device(const bridge::Invocation& inv) {
    (void)bridge::arg_state(inv);
    return bridge::not_implemented("adb_clear_selected_device");
}

bridge::Reply adb_shell_command(const bridge::Invocation& inv) {
    (void)bridge::arg_state(inv);
    (void)bridge::arg_opt_text(inv, "serial");
    (void)bridge::arg_text(inv, "command");
    return bridge::not_implemented("adb_shell_command");
}

bridge::Reply adb_list_directory(const bridge::Invocation& inv) {
    (void)bridge::arg_state(inv);
    (void)bridge::arg_opt_text(inv, "serial");
    (void)bridge::arg_text(inv, "path");
    return bridge::not_implemented("adb_list_directory");
}

bridge::Reply adb_push_file(const bridge::Invocation& inv) {
    (void)bridge::arg_state(inv);
    (void)bridge::arg_opt_text(inv, "serial");
    (void)bridge::arg_text(inv, "localPath");
    (void)bridge::arg_text(inv, "remotePath");
    return bridge::not_implemented("adb_push_file");
}

bridge::Reply adb_pull_file(const bridge::Invocation& inv) {
    (void)bridge::arg_state(inv);
    (void)bridge::arg_opt_text(inv, "serial");
    (void)bridge::arg_text(inv, "remotePath");
    (void)bridge::arg_text(inv, "localPath");
    return bridge::not_implemented("adb_pull_file");
}

bridge::Reply adb_delete_file(const bridge::Invocation& inv) {
    (void)bridge::arg_state(inv);
    (void)bridge::arg_opt_text(inv, "serial");
    (void)bridge::arg_text(inv, "path");
    return bridge::not_implemented("adb_delete_file");
}

bridge::Reply adb_make_directory(const bridge::Invocation& inv) {
    (void)bridge::arg_state(inv);
    (void)bridge::arg_opt_text(inv, "serial");
    (void)bridge::arg_text(inv, "path");
    return bridge::not_implemented("adb_make_directory");
}

bridge::Reply adb_rename(const bridge::Invocation& inv) {
    (void)bridge::arg_state(inv);
    (void)bridge::arg_opt_text(inv, "serial");
    (void)bridge::arg_text(inv, "oldPath");
    (void)bridge::arg_text(inv, "newPath");
    return bridge::not_implemented("adb_rename");
}

bridge::Reply adb_stat(const bridge::Invocation& inv) {
    (void)bridge::arg_state(inv);
    (void)bridge::arg_opt_text(inv, "serial");
    (void)bridge::arg_text(inv, "path");
    return bridge::not_implemented("adb_stat");
}

bridge::Reply adb_reboot(const bridge::Invocation& inv) {
    (void)bridge::arg_state(inv);
    (void)bridge::arg_opt_text(inv, "serial");
    (void)bridge::arg_text(inv, "rebootType");
    return bridge::not_implemented("adb_reboot");
}

bridge::Reply adb_root(const bridge::Invocation& inv) {
    (void)bridge::arg_state(inv);
    (void)bridge::arg_opt_text(inv, "serial");
    return bridge::not_implemented("adb_root");
}


}  // namespace quorvane::adb
