/*
 * Opens the developer tools of the invoking window and answers null.
 */
#include "bridge/shell_commands.hpp"

namespace quorvane::bridge {

Reply open_devtools(const Invocation& inv) {
    arg_window(inv).open_devtools();
    return Reply::null();
}

}  // namespace quorvane::bridge
