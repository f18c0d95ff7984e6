#include "hotplug/commands.hpp"

#include "bridge/not_implemented.hpp"

namespace quorvane::hotplug {

bridge::Reply hotplug_start(const bridge::Invocation& inv) {
    (void)bridge::arg_app(inv);
    return bridge::not_implemented("hotplug_start");
}


}  // namespace quorvane::hotplug
