// ADB commands.
#pragma once

#include "bridge/invocation.hpp"
#include "bridge/reply.hpp"

namespace quorvane::adb {

// Each of these has the CommandBody signature and is entered in the command table under the same
// name; all run there as Task except the three selection commands.
bridge::Reply adb_check_server(const bridge::Invocation& inv);
bridge::Reply adb_list_devices(const bridge::Invocation& inv);
// Registered as Sync, with the get and clear commands below, so selection changes run one at a
// time in arrival order on the serial worker.
bridge::Reply adb_select_device(const bridge::Invocation& inv);
bridge::Reply adb_get_selected_device(const bridge::Invocation& inv);
bridge::Reply adb_clear_selected_device(const bridge::Invocation& inv);
bridge::Reply adb_shell_command(const bridge::Invocation& inv);
bridge::Reply adb_list_directory(const bridge::Invocation& inv);
bridge::Reply adb_push_file(const bridge::Invocation& inv);
bridge::Reply adb_pull_file(const bridge::Invocation& inv);
bridge::Reply adb_delete_file(const bridge::Invocation& inv);
bridge::Reply adb_make_directory(const bridge::Invocation& inv);
bridge::Reply adb_rename(const bridge::Invocation& inv);
bridge::Reply adb_stat(const bridge::Invocation& inv);
bridge::Reply adb_reboot(const bridge::Invocation& inv);
bridge::Reply adb_root(const bridge::Invocation& inv);

}  // namespace quorvane::adb
