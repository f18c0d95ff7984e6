// USB hot-plug command.
#pragma once

#include "bridge/invocation.hpp"
#include "bridge/reply.hpp"

namespace quorvane::hotplug {

bridge::Reply hotplug_start(const bridge::Invocation& inv);

}  // namespace quorvane::hotplug
