/*
 * Starts the process-wide USB watcher for the caller's app; answers null, or the error text when
 * starting fails.
 */
#include "hotplug/commands.hpp"

#include "hotplug/watcher.hpp"

namespace quorvane::hotplug {

bridge::Reply hotplug_start(const bridge::Invocation& inv) {
    (void)bridge::arg_app(inv);
    if (auto error = process_watcher().start(inv.app)) return bridge::Reply::error_text(*error);
    return bridge::Reply::null();
}

}  // namespace quorvane::hotplug
